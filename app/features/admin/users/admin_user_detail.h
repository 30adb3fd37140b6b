// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One member as staff see it, without its widgets: which sections show for which roles, the
// account actions one at a time, the credit lock after an uncertain adjustment, the dialogs'
// bodies and the support-window vault.

#include "core/json/json.h"
#include "features/admin/admin_records.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace dadav {

// A member id the detail may ask for: a UUID in its usual text form.
[[nodiscard]] bool isAdminMemberId(const QString& text);

// Whether a failed credit adjustment certainly did not apply: an ApiException of status 400–499,
// not 408, whose error is not "credit_adjustment_failed".
[[nodiscard]] bool isDefiniteCreditFailure(const std::exception_ptr& failure);
// The sentence that locks adjustments after an uncertain one.
[[nodiscard]] QString adminCreditLockSentence(const std::exception_ptr& failure);

// The credits dialog's body, or none when the text is not an integer.
[[nodiscard]] std::optional<Json> adminCompBody(const QString& action, const QString& credits);
// The message dialog's body, or none when the trimmed body is empty.
[[nodiscard]] std::optional<Json> adminMessageBody(const QString& subject, const QString& body,
                                                   bool emailToo);
// A ledger delta: "+25", "0", "-5".
[[nodiscard]] QString adminDeltaText(std::int64_t delta);

// What the detail offers for a member's role and the viewer's.
struct AdminUserSections {
    QString moderationAction; // "ban" or "unban"
    bool showsRole = false;
    std::optional<QString> roleAction; // "promote", "demote" or none
    bool showsAdminActions = false;    // the credits, e-mail, message and delete entries and the ledger
};
[[nodiscard]] AdminUserSections adminUserSections(const QString& memberRole, bool viewerIsAdmin);

struct AdminUserDetailState {
    bool busy = false;
    std::optional<QString> creditLock;
    std::optional<std::vector<AdminKnife>> vault;
    bool vaultLoading = false;
    std::optional<QString> vaultError;
    bool vaultRequested = false;
};

class AdminUserDetail final : public QObject {
    Q_OBJECT
public:
    struct Calls {
        // Sends one action: the plain account actions with an empty `extra`, "_comp", "_email" and
        // "_message" with the dialog's body.
        std::function<QCoro::Task<void>(QString action, Json extra)> send;
        std::function<void()> requireAdmin;
        // After success: the medium impact and the refetch (`credits` too after an adjustment).
        std::function<void(bool credits)> succeeded;
        // After any failure, shown or not.
        std::function<void()> errorHaptic;
        // After a failed action while the screen is shown: the snack bar with `text`, and the member
        // and ledger read again when `refetch`.
        std::function<void(const QString& text, bool refetch)> failed;
        std::function<QCoro::Task<bool>()> supportOpen;
        std::function<QCoro::Task<std::vector<AdminKnife>>()> knives;
    };
    explicit AdminUserDetail(Calls calls, QObject* parent = nullptr);

    [[nodiscard]] const AdminUserDetailState& state() const { return m_state; }
    // Ignored while busy, and for "_comp" while the lock is set.
    void act(const QString& action, Json extra = Json::object());
    void loadVault();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> run(QString action, Json extra);
    QCoro::Task<void> vault();

    Calls m_calls;
    AdminUserDetailState m_state;
};

inline const QString kAdminNoVault = QStringLiteral("No active support window \u2014 vault not accessible.");

} // namespace dadav
