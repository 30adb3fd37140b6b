// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/auth_repository.h"

#include "core/async/timeout.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/http/log_redaction.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_refresh_gate.h"
#include "core/offline/offline_user_data.h"

#include <QLoggingCategory>

#include <exception>

namespace dadav {

namespace {

// Turns typed addresses, phone numbers and codes into calls on the backend's auth client, and ends
// sessions together with the data they left on this device. The public sign-outs differ in whom
// they accept and whether queued writes go, then meet in signOutAs, which awaits removeOfflineData
// before it ends the local session. The member's id travels as a value and is compared with
// currentMember() again after a wait, because the session can change while a coroutine is
// suspended. Errors of the auth client pass through to the caller; standard exceptions of the
// cleanup are caught and logged.
Q_LOGGING_CATEGORY(lcAuth, "dadav.auth")

QString asciiDigits(QStringView text) {
    QString digits;
    // A plain range test rather than QChar::isDigit, which also accepts the digits of other
    // scripts; those are dropped like letters and separators.
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

} // namespace

QString toE164(const QString& typed) {
    const QString text = typed.trimmed();
    // Tested after trimming, so " +33 (0)1" counts as international and gives "+3301". A second
    // plus is not a digit and falls out.
    if (text.startsWith(u'+'))
        return u'+' + asciiDigits(QStringView(text).mid(1));
    const QString digits = asciiDigits(text);
    // "555.123.4567" has ten digits and becomes "+15551234567". Text without a digit gives a lone
    // "+": nothing here rejects a number, that is left to the backend.
    return (digits.size() == 10 ? QStringLiteral("+1") : QStringLiteral("+")) + digits;
}

AuthRepository::AuthRepository(std::shared_ptr<BackendClient> backend,
                               std::shared_ptr<OfflineCacheStore> cache, ClearMemberOutbox clearOutbox,
                               std::shared_ptr<OfflineRefreshGate> gate, Clock& clock,
                               std::shared_ptr<Preferences> preferences,
                               std::shared_ptr<OfflineImageCacheManager> images)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache))
    , m_clearOutbox(std::move(clearOutbox))
    , m_gate(std::move(gate))
    , m_clock(clock)
    , m_preferences(std::move(preferences))
    , m_images(std::move(images)) {}

std::optional<AuthUser> AuthRepository::user() const {
    return m_backend->auth().currentUser();
}

ValueStream<bool> AuthRepository::sessionStoreWaitingStream() const {
    return m_backend->auth().storeWaitingStream();
}

std::optional<QString> AuthRepository::currentMember() const {
    return signedInUserId(*m_backend);
}

// Every argument is given, none defaulted: a default argument inside a co_await expression is
// destroyed twice by the compiler we build with.
QCoro::Task<void> AuthRepository::sendEmailOtp(QString email) {
    const QString address = email.trimmed();
    EmailOtpOptions options;
    options.emailRedirectTo = QUrl(kLoginCallbackUrl);
    co_await m_backend->auth().signInWithEmailOtp(address, std::move(options));
}

QCoro::Task<void> AuthRepository::sendSmsOtp(QString phone) {
    const QString number = toE164(phone);
    PhoneOtpOptions options;
    co_await m_backend->auth().signInWithPhoneOtp(number, std::move(options));
}

QCoro::Task<void> AuthRepository::verifyEmailOtp(QString email, QString code) {
    const QString address = email.trimmed();
    const QString token = code.trimmed();
    const QString type = QStringLiteral("email");
    (void)co_await m_backend->auth().verifyEmailOtp(address, token, type);
}

QCoro::Task<void> AuthRepository::verifySmsOtp(QString phone, QString code) {
    const QString number = toE164(phone);
    const QString token = code.trimmed();
    const QString type = QStringLiteral("sms");
    (void)co_await m_backend->auth().verifyPhoneOtp(number, token, type);
}

QCoro::Task<void> AuthRepository::signOut() {
    co_await signOutAs(currentMember(), false);
}

QCoro::Task<void> AuthRepository::signOutOwner(QString member) {
    // With nobody signed in the optional is empty and differs from every string, even an empty
    // one, so this returns as well.
    if (currentMember() != member)
        co_return;
    co_await signOutAs(member, false);
}

QCoro::Task<void> AuthRepository::signOutAfterAccountDeletion(QString member) {
    // No check of who is signed in: the data of the deleted account goes even if its session has
    // already ended. signOutAs decides about the session separately.
    co_await signOutAs(member, true);
}

QCoro::Task<void> AuthRepository::signOutEverywhere(QString member) {
    const auto& session = m_backend->auth().currentSession();
    // Zero seconds means "expired by now", not "about to expire". The reference into the auth
    // client is read only before the first co_await.
    if (!session || session->user.id != member ||
        session->expiresWithin(m_clock.nowUtc(), std::chrono::seconds(0)))
        throw AuthException(QStringLiteral("Refresh your sign-in before ending all sessions."));
    // Awaited before any local removal: if it throws, the coroutine ends here and the member's
    // offline data stays.
    co_await m_backend->auth().signOut(SignOutScope::Global);
    // Ending every session ends this device's too, so "still this member" reads "nobody else
    // signed in meanwhile" here; the member's offline data goes either way.
    const auto current = currentMember();
    if (!current || *current == member)
        co_await signOutAs(member, false);
}

QCoro::Task<void> AuthRepository::signOutAs(std::optional<QString> member, bool discardOutbox) {
    if (member)
        co_await removeOfflineData(*member, discardOutbox);
    // Read again after the cleanup, which may have been suspended for seconds.
    if (currentMember() == member)
        co_await m_backend->auth().signOut(SignOutScope::Local);
}

QCoro::Task<void> AuthRepository::removeOfflineData(QString member, bool discardOutbox) {
    // The job holds its stores itself: after a time-out it runs on without this repository.
    auto job = [cache = m_cache, clearOutbox = m_clearOutbox, gate = m_gate, preferences = m_preferences,
                images = m_images, member, discardOutbox](GateContext) -> QCoro::Task<void> {
        // With neither store given the call leaves the last argument out. Otherwise one of the two
        // pointers may still be null; the captured shared pointers keep both targets alive.
        // Captures live in the lambda object, not in the coroutine's frame, so that object has to
        // exist until the job ends.
        if (!preferences && !images)
            co_return co_await clearOfflineUserData(*cache, clearOutbox, member, discardOutbox);
        co_await clearOfflineUserData(*cache, clearOutbox, member, discardOutbox,
                                      OfflineDataStores{preferences.get(), images.get()});
    };
    try {
        auto cleanup = m_gate->run(std::move(job));
        // Measured on the injected clock, so a test can reach the limit by advancing it. A
        // time-out arrives as an exception and takes the same path as a failed removal.
        co_await withTimeout(m_clock, std::move(cleanup),
                             std::chrono::duration_cast<Clock::Duration>(kCleanupLimit));
    } catch (const std::exception& e) {
        qCDebug(lcAuth).noquote() << "Offline cache cleanup during sign-out failed:"
                                  << redactForLog(QString::fromUtf8(e.what()));
    }
}

} // namespace dadav
