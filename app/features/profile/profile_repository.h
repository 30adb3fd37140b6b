// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/profile_records.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class ApiClient;
class BackendClient;

// What a profile save writes; texts as the member typed them.
struct ProfileEdit {
    QString avatarSource = QStringLiteral("gravatar");
    std::optional<QString> avatarUrl;
    QString bio;
    QString displayName;
    QString handle;
    bool isPublic = false;
    QString publicShowcase = QStringLiteral("favorites");
};

// The one road to the signed-in member's profile row and account settings. The member is the one
// signed in at the moment of each call.
class ProfileRepository final {
public:
    // `profileChanged` runs after a write the server took, so that readers of the row read it again.
    ProfileRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                      std::function<void()> profileChanged = {});

    // The signed-in member's row; none when signed out (no request) or when the member has no row.
    [[nodiscard]] QCoro::Task<std::optional<Me>> me();
    // Validates, then writes the profile fields. Member-fixable refusals fail with
    // ProfileUpdateException; other failures pass unchanged.
    [[nodiscard]] QCoro::Task<void> updateProfile(ProfileEdit edit);
    // Stores the image in "user-avatars" and points the row at it at once; answers its public URL.
    [[nodiscard]] QCoro::Task<QString> uploadAvatar(QByteArray bytes, QByteArray contentType,
                                                    QString extension);
    [[nodiscard]] QCoro::Task<void> setSharePhotosForIdentification(bool enabled);
    [[nodiscard]] QCoro::Task<void> setShowPortfolioValue(bool enabled);
    // True when signed out or when the member never chose.
    [[nodiscard]] QCoro::Task<bool> creatorVideoAlerts();
    [[nodiscard]] QCoro::Task<void> setCreatorVideoAlerts(bool enabled);
    [[nodiscard]] QCoro::Task<bool> newsletterSubscription();
    [[nodiscard]] QCoro::Task<void> setNewsletterSubscription(bool subscribed);
    // Turns the account-level e-mail and text alerts on or off. Fails with ApiException.
    [[nodiscard]] QCoro::Task<void> setNotificationChannels(bool enabled);
    [[nodiscard]] QCoro::Task<void> sendSupport(QString subject, QString message);
    // The server records the current terms version and the acceptance time on the row.
    [[nodiscard]] QCoro::Task<void> acceptTerms();
    [[nodiscard]] QCoro::Task<void> acceptCaseTerms();
    // False when signed out (no request).
    [[nodiscard]] QCoro::Task<bool> caseTermsAccepted();

private:
    [[nodiscard]] QCoro::Task<void> updateOwnRow(Json values);
    [[nodiscard]] QCoro::Task<Json> callApi(QByteArray method, QString path, std::optional<Json> body);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    std::function<void()> m_profileChanged;
};

} // namespace dadav
