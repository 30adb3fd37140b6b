// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class ApiClient;

// The longest personal note an invite carries, counted on the trimmed text.
inline constexpr int kInviteNoteMaxLength = 280;

inline const QString kInviteNoteTooLong =
    QStringLiteral("The personal note is too long. Shorten it and try again.");
inline const QString kInviteUnconfirmed =
    QStringLiteral("The invite could not be confirmed. Please try again.");

// What creating an invite answered: the link as answered (never blank) and whether the web API
// could not confirm the e-mail it was asked to send.
struct InviteCreateResult {
    QString url;
    bool warning = false;
};

// The web API's invites: making one (optionally mailed, optionally with a note) and accepting one.
// Both calls name the member they were prepared for, so a call that would run under another
// account is refused before anything is sent.
class InviteRepository final {
public:
    explicit InviteRepository(std::shared_ptr<ApiClient> api);

    // ApiException 400 "invite_message_too_long" (nothing sent) for a message past the limit;
    // 502 "invite_unconfirmed" when the answer holds no usable link.
    [[nodiscard]] QCoro::Task<InviteCreateResult>
    createInviteResult(std::optional<QString> email, QString expectedUserId, std::optional<QString> message);
    // The token is sent as it came in the link.
    [[nodiscard]] QCoro::Task<void> acceptInvite(QString token, QString userId);

private:
    std::shared_ptr<ApiClient> m_api;
};

inline const QString kInviteAccepting = QStringLiteral("Accepting invite\u2026");
inline const QString kInviteSignInFirst = QStringLiteral("Sign in and reopen this invite.");
inline const QString kInviteAccountChanged = QStringLiteral("Your account changed. Reopen this invite.");
inline const QString kInviteNotAccepted =
    QStringLiteral("This invite link couldn't be accepted. It may have expired or already been used.");

// How opening an invite link ended: accepted, or the sentence the accept screen shows.
struct AcceptInviteOutcome {
    bool accepted = false;
    QString message;
};

// Accepts `token` for the member signed in when it starts; refuses without a call when nobody is,
// and reports an account that changed while the call ran.
[[nodiscard]] QCoro::Task<AcceptInviteOutcome>
acceptInviteLink(std::shared_ptr<InviteRepository> repository, QString token,
                 std::function<std::optional<QString>()> currentMember);

// A recipient address as the editor sends it: trimmed and lower-cased.
[[nodiscard]] QString normalizeInviteEmail(const QString& text);
// One "@" between non-blank parts, a dot in the part after it.
[[nodiscard]] bool isValidInviteEmail(const QString& email);

} // namespace dadav
