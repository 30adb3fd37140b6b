// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/value_stream.h"
#include "core/backend/auth_session.h"
#include "core/offline/offline_user_data.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace dadav {

class BackendClient;
class OfflineCacheStore;
class OfflineImageCacheManager;
class Preferences;
class OfflineRefreshGate;

// The sign-in link's address; the backend sends it with an e-mail code.
inline const QString kLoginCallbackUrl = QStringLiteral("dadav://login-callback");

// The international form of a phone number as typed: a leading "+" keeps every digit after it; ten
// digits without one are a North American number ("+1" in front); any other count gets a bare "+".
[[nodiscard]] QString toE164(const QString& typed);

// The one road to the backend's sign-in: sending and verifying one-time codes by e-mail and text
// message, and every kind of sign-out. Failures of the backend reach the caller as the backend
// client threw them.
//
// Sign-out removes the member's offline data first, as a job of the offline refresh gate, so that
// it waits for running refreshes and flushes; a removal that fails or takes longer than
// kCleanupLimit is logged and sign-out goes on. It then signs out only when the member it started
// for is still the signed-in one, so that it never ends a session another member opened meanwhile.
class AuthRepository final {
public:
    static constexpr std::chrono::seconds kCleanupLimit{5};

    AuthRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<OfflineCacheStore> cache,
                   ClearMemberOutbox clearOutbox, std::shared_ptr<OfflineRefreshGate> gate,
                   Clock& clock = Clock::system(), std::shared_ptr<Preferences> preferences = nullptr,
                   std::shared_ptr<OfflineImageCacheManager> images = nullptr);

    // The user of the current session, or none.
    [[nodiscard]] std::optional<AuthUser> user() const;
    // True while the session store has been slow to answer (the desktop keyring may be showing its
    // own prompt): a send or verify waits for it.
    [[nodiscard]] ValueStream<bool> sessionStoreWaitingStream() const;

    // The e-mail is sent trimmed, with kLoginCallbackUrl as the link's address.
    [[nodiscard]] QCoro::Task<void> sendEmailOtp(QString email);
    // The number is toE164 of the text, here and in verifySmsOtp, so both name the same number.
    [[nodiscard]] QCoro::Task<void> sendSmsOtp(QString phone);
    // The code is sent trimmed and otherwise as typed. Success makes the session.
    [[nodiscard]] QCoro::Task<void> verifyEmailOtp(QString email, QString code);
    [[nodiscard]] QCoro::Task<void> verifySmsOtp(QString phone, QString code);

    // Whoever is signed in, queued writes kept. Without a session nothing is removed.
    [[nodiscard]] QCoro::Task<void> signOut();
    // Only while `member` is the signed-in one; otherwise nothing at all happens.
    [[nodiscard]] QCoro::Task<void> signOutOwner(QString member);
    // Ends every session of the account on the backend, then removes this member's offline data.
    // Refuses (AuthException "Refresh your sign-in before ending all sessions.") unless `member`
    // holds the current session and it has not expired; nothing is signed out then.
    [[nodiscard]] QCoro::Task<void> signOutEverywhere(QString member);
    // The member's queued writes are discarded too.
    [[nodiscard]] QCoro::Task<void> signOutAfterAccountDeletion(QString member);

private:
    [[nodiscard]] std::optional<QString> currentMember() const;
    // Removes `member`'s offline data (when given) through the gate, then signs this device out if
    // `member` is still the signed-in one (no member and nobody signed in count as the same).
    [[nodiscard]] QCoro::Task<void> signOutAs(std::optional<QString> member, bool discardOutbox);
    [[nodiscard]] QCoro::Task<void> removeOfflineData(QString member, bool discardOutbox);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<OfflineCacheStore> m_cache;
    // Empties the member's queued writes (the features' outboxes), for sign-out after deletion.
    ClearMemberOutbox m_clearOutbox;
    std::shared_ptr<OfflineRefreshGate> m_gate;
    Clock& m_clock;
    // Given, sign-out clears the member's Offline access preferences and the picture store too.
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<OfflineImageCacheManager> m_images;
};

} // namespace dadav
