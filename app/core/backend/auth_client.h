// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/serial_queue.h"
#include "core/async/single_flight.h"
#include "core/async/value_stream.h"
#include "core/backend/auth_session.h"
#include "core/backend/backend_config.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>

namespace dadav {

class HttpClient;
struct HttpRequest;
class SessionStore;

struct EmailOtpOptions {
    // Where the link in the e-mail leads ("dadav://login-callback").
    std::optional<QUrl> emailRedirectTo;
    bool shouldCreateUser = true;
    Json data = Json::object(); // metadata for a new user
};

struct PhoneOtpOptions {
    bool shouldCreateUser = true;
    Json data = Json::object();
    QString channel = QStringLiteral("sms");
};

enum class SignOutScope { Local, Global, Others };

// What an update of the auth user changes; members left unset stay as they are.
struct AuthUserChanges {
    std::optional<QString> email;
    // Where the confirmation mail of a new e-mail leads ("dadav://login-callback").
    std::optional<QUrl> emailRedirectTo;
    // The empty text removes the phone login.
    std::optional<QString> phone;
};

// The sign-in endpoints (/auth/v1): one-time codes, verification, the PKCE exchange, token renewal,
// the user and sign-out. Keeps the current session, persists it through the SessionStore and
// publishes every change on the auth-state stream.
class AuthClient final {
public:
    AuthClient(const BackendConfig& config, HttpClient& http, SessionStore& store, Clock& clock);
    ~AuthClient();
    AuthClient(const AuthClient&) = delete;
    AuthClient& operator=(const AuthClient&) = delete;

    // Puts the stored session in place without a network round trip and publishes the initial
    // event; then, in the background, renews an expired session (or signs out when it cannot be
    // renewed) and starts the automatic renewal. A second call does nothing.
    [[nodiscard]] QCoro::Task<void> initialize();
    // Instead of initialize, for a throw-away client acting for a member: starts from `session` (a
    // session's serialised form, whose refresh token may be null), read from no store. A session
    // without a refresh token is never renewed.
    [[nodiscard]] QCoro::Task<void> seedSession(Json session);

    [[nodiscard]] const std::optional<AuthSession>& currentSession() const { return m_session; }
    [[nodiscard]] std::optional<AuthUser> currentUser() const;
    // A new listener first receives the latest event.
    [[nodiscard]] ValueStream<AuthStateEvent> authStateStream() const { return m_events.stream(); }
    // Whether the session store has been slow to answer (SessionStore::waitingStream): a sign-in
    // that writes to it may be held up by the desktop keyring's prompt.
    [[nodiscard]] ValueStream<bool> storeWaitingStream() const;

    // Sends a one-time code (and a sign-in link using the PKCE flow) to the address.
    [[nodiscard]] QCoro::Task<void> signInWithEmailOtp(QString email, EmailOtpOptions options = {});
    [[nodiscard]] QCoro::Task<void> signInWithPhoneOtp(QString phone, PhoneOtpOptions options = {});
    // `type` is the service's verification type: "email" (or "magiclink", "signup") for e-mail,
    // "sms" for a phone.
    [[nodiscard]] QCoro::Task<AuthSession> verifyEmailOtp(QString email, QString token,
                                                          QString type = QStringLiteral("email"));
    [[nodiscard]] QCoro::Task<AuthSession> verifyPhoneOtp(QString phone, QString token,
                                                          QString type = QStringLiteral("sms"));
    // Exchanges the code of a sign-in link for a session, with the verifier this device stored when
    // it asked for the link. Throws AuthException "pkce_verifier_missing" when it holds none.
    [[nodiscard]] QCoro::Task<AuthSession> exchangeCodeForSession(QString authCode);
    // Completes a sign-in from an incoming link ("dadav://login-callback?code=..."). Only a code for
    // which this device holds a verifier counts; tokens carried by a link are ignored, and a link
    // never replaces a signed-in session. Answers whether the link signed the member in.
    [[nodiscard]] QCoro::Task<bool> handleSignInLink(QUrl link);

    // Renews the access token (one renewal at a time; concurrent callers share it). A refused
    // refresh token ends the session.
    [[nodiscard]] QCoro::Task<AuthSession> refreshSession();
    [[nodiscard]] QCoro::Task<AuthUser> fetchUser();
    // The user that `accessToken` belongs to, as the service tells it; the session is not touched.
    [[nodiscard]] QCoro::Task<AuthUser> fetchUser(QString accessToken);
    // E-mail and phone changes: the service mails or texts its confirmation to the new address.
    [[nodiscard]] QCoro::Task<AuthUser> updateUser(AuthUserChanges changes);
    // Replaces the user's metadata members named in `data`.
    [[nodiscard]] QCoro::Task<AuthUser> updateUserMetadata(Json data);
    // Local: this device's session ends (the service revokes its refresh token). Global: every
    // session of the member ends. Others: every other session. The local session is removed in every
    // outcome of Local and Global; a transport failure of Global is rethrown after that.
    [[nodiscard]] QCoro::Task<void> signOut(SignOutScope scope = SignOutScope::Local);

    // The service refused `accessToken` (a 401 of the tables or storage): renews the session it
    // belongs to (one renewal for all callers). A session without a refresh token ends here, and one
    // whose renewal is refused ends inside the renewal; a passing trouble keeps it. Answers whether
    // a new token is there to send the request again with.
    [[nodiscard]] QCoro::Task<bool> renewRefusedToken(QString accessToken);
    // The service refused even the renewed `accessToken`: the session ends, on this device only, as
    // one that cannot be renewed does (the stored session is removed; the router shows sign-in).
    [[nodiscard]] QCoro::Task<void> endRefusedSession(QString accessToken);

    // The access token for a request, renewed first when it is about to expire; empty when signed out.
    [[nodiscard]] QCoro::Task<QString> accessTokenForRequest();

    void startAutoRefresh();
    void stopAutoRefresh();
    // The app came back to the foreground: check the token at once and keep renewing it.
    void resumeAutoRefresh() { startAutoRefresh(); }

private:
    [[nodiscard]] HttpRequest authRequest(QByteArray method, const QString& path,
                                          const QString& query = {}) const;
    [[nodiscard]] QCoro::Task<Json> call(HttpRequest request);
    [[nodiscard]] QCoro::Task<AuthSession> doRefresh();
    [[nodiscard]] QCoro::Task<AuthUser> putUser(QString query, Json body);
    [[nodiscard]] QCoro::Task<AuthSession> takeSession(const Json& answer, AuthChangeEvent event);
    [[nodiscard]] QCoro::Task<void> setSession(std::optional<AuthSession> session, AuthChangeEvent event);
    [[nodiscard]] QCoro::Task<void> recoverStoredSession(std::shared_ptr<bool> alive);
    [[nodiscard]] QCoro::Task<void> autoRefreshLoop(std::shared_ptr<bool> alive, int generation);
    [[nodiscard]] QCoro::Task<void> persist(std::optional<AuthSession> session);
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> storeRead(QString key);
    [[nodiscard]] QCoro::Task<void> storeWrite(QString key, QByteArray value);
    [[nodiscard]] QCoro::Task<void> storeRemove(QString key);

    BackendConfig m_config;
    HttpClient& m_http;
    SessionStore& m_store;
    Clock& m_clock;
    std::optional<AuthSession> m_session;
    ValueStreamSource<AuthStateEvent> m_events;
    SingleFlight<int, AuthSession> m_refresh;
    SerialQueue<QString> m_storeQueue;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_refreshGeneration = 0;
    bool m_autoRefreshRunning = false;
    bool m_initialized = false;
};

} // namespace dadav
