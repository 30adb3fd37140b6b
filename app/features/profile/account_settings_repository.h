// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/api/api_client.h"
#include "core/backend/auth_session.h"
#include "core/time/timestamp.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace dadav {

class BackendClient;
class Preferences;
class VaultOutboxStore;

// A refusal or failure of an account operation, with one full sentence for the member.
class AccountSettingsException : public std::runtime_error {
public:
    explicit AccountSettingsException(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The merge may or may not have happened: merging stays blocked for the member on this device.
class AccountMergeUncertain final : public AccountSettingsException {
public:
    AccountMergeUncertain();
};

// What "Account & security" shows of the member.
struct AccountSettingsData {
    AuthUser user;
    std::optional<QString> profilePhone;
    bool profilePhoneVerified = false;
    std::optional<Timestamp> supportAccessUntil;
    bool mergeNeedsReview = false;

    [[nodiscard]] bool emailConfirmed() const;
    [[nodiscard]] bool phoneConfirmed() const;
    // The auth user's confirmed phone in E.164 form, or none.
    [[nodiscard]] std::optional<QString> verifiedPhone() const;
    [[nodiscard]] bool canRemovePhone() const;
    // Whether the profile's phone display disagrees with the confirmed phone login.
    [[nodiscard]] bool phoneNeedsSync() const;
};

struct AccountMergeRequest {
    QString userId;
    QString requestId;
    QString emailMasked;
    QString phoneMasked;
};

struct AccountMergeResult {
    bool signedOut = false;
};

// "+" and the digits when 8 to 15 remain of the text, else none.
[[nodiscard]] std::optional<QString> canonicalAccountPhone(const QString& text);
// canonicalAccountPhone, with "+1" put in front of ten digits typed without "+".
[[nodiscard]] std::optional<QString> accountPhone(const QString& text);
[[nodiscard]] bool validAccountEmail(const QString& text);

// The preferences key of a member's uncertain-merge marker.
[[nodiscard]] QString accountMergeMarkerKey(const QString& userId);

// The security operations of the account screen. Each runs on a throw-away backend client seeded
// with the member's session minus its refresh token, so the main session is never renewed, rotated
// or replaced here; each names the member it was prepared for and refuses to finish for another.
class AccountSettingsRepository final {
public:
    using BackendClientFactory = std::function<std::shared_ptr<BackendClient>()>;

    // `makeClient` defaults to a scoped client of `main`'s project; `postOptions` are those of the
    // web-API client made for each merge call.
    AccountSettingsRepository(std::shared_ptr<BackendClient> main, std::shared_ptr<VaultOutboxStore> outbox,
                              std::shared_ptr<Preferences> prefs, QString apiSite,
                              BackendClientFactory makeClient = {},
                              ApiClientOptions postOptions = defaultPostOptions());

    [[nodiscard]] static ApiClientOptions defaultPostOptions();

    [[nodiscard]] QCoro::Task<AccountSettingsData> load(QString userId);
    [[nodiscard]] QCoro::Task<void> changeEmail(QString userId, QString email);
    // The E.164 number the code was sent to.
    [[nodiscard]] QCoro::Task<QString> sendPhoneCode(QString userId, QString phone);
    [[nodiscard]] QCoro::Task<void> verifyPhone(QString userId, QString challengedPhone, QString code);
    [[nodiscard]] QCoro::Task<void> syncPhone(QString userId);
    [[nodiscard]] QCoro::Task<void> removePhone(QString userId);
    // The stored expiry when enabling; none when revoking.
    [[nodiscard]] QCoro::Task<std::optional<Timestamp>> setSupportAccess(QString userId, bool enabled);
    [[nodiscard]] QCoro::Task<AccountMergeRequest> startMerge(QString userId, QString other);
    [[nodiscard]] QCoro::Task<AccountMergeResult> confirmMerge(AccountMergeRequest request, QString emailCode,
                                                               QString phoneCode);

private:
    struct Scope;
    template <typename T, typename Action>
    QCoro::Task<T> run(QString userId, Action action);
    QCoro::Task<void> cleanUp(Scope& scope);
    void check(const QString& userId) const;
    QCoro::Task<AuthUser> user(Scope& scope);
    QCoro::Task<Json> post(Scope& scope, QString path, Json body);
    QCoro::Task<void> mirrorPhone(Scope& scope, std::optional<QString> number);
    void markMerge(const QString& userId, bool set);
    [[nodiscard]] bool mergeNeedsReview(const QString& userId) const;

    std::shared_ptr<BackendClient> m_main;
    std::shared_ptr<VaultOutboxStore> m_outbox;
    std::shared_ptr<Preferences> m_prefs;
    QString m_apiSite;
    BackendClientFactory m_makeClient;
    ApiClientOptions m_postOptions;
};

} // namespace dadav
