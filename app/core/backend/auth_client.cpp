// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/auth_client.h"

#include "core/async/detached.h"
#include "core/backend/backend_errors.h"
#include "core/backend/backend_log.h"
#include "core/backend/pkce.h"
#include "core/backend/session_store.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/http/log_redaction.h"

#include <QUrlQuery>

// Signs a user in and out over HTTP and keeps one current session in memory, in the store and on
// an event stream. Requests are built by authRequest and sent by call, which turns a refusing
// status into an AuthException; an answer holding a session goes through takeSession to
// setSession, which updates memory, then the store, then the listeners. Renewals from the
// background loop, from start-up and from single requests meet in refreshSession and share one
// run. Since the session can change at any co_await, methods compare it with the token or user
// they began with before they replace it.
Q_LOGGING_CATEGORY(lcBackend, "dadav.backend")

namespace dadav {

namespace {

// The service's user object; an answer that is not one fails as the auth client's own error.
AuthUser userOfAnswer(const Json& answer) {
    // The client's own errors carry status 0, which sessionIsDead does not take for a refusal by
    // the service.
    try {
        return AuthUser::fromJson(answer);
    } catch (const JsonFormatError&) {
        throw AuthException(QStringLiteral("The user answer could not be read."), 0,
                            QStringLiteral("bad_user"));
    }
}

QString encodeQueryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString scopeText(SignOutScope scope) {
    switch (scope) {
    case SignOutScope::Local:
        return QStringLiteral("local");
    case SignOutScope::Global:
        return QStringLiteral("global");
    case SignOutScope::Others:
        return QStringLiteral("others");
    }
    return QStringLiteral("local");
}

// A refused refresh token: the session cannot be renewed any more. Rate limits and server faults are
// passing troubles.
bool sessionIsDead(const AuthException& e) {
    // A 400 or 401 counts as dead; 408, 429, 503 and the client's own status 0 do not. doRefresh
    // signs the user out on a true answer, so widening this range ends sessions that a later try
    // could renew.
    return e.status() >= 400 && e.status() < 500 && e.status() != 429 && e.status() != 408;
}

} // namespace

// The configuration is copied, but the HTTP client, the store and the clock are held by reference
// and must outlive this object.
AuthClient::AuthClient(const BackendConfig& config, HttpClient& http, SessionStore& store, Clock& clock)
    : m_config(config)
    , m_http(http)
    , m_store(store)
    , m_clock(clock) {}

// Detached coroutines hold their own share of this flag, so after a wait they can still read it
// and stop before touching members that are gone.
AuthClient::~AuthClient() {
    *m_alive = false;
}

ValueStream<bool> AuthClient::storeWaitingStream() const {
    return m_store.waitingStream();
}

std::optional<AuthUser> AuthClient::currentUser() const {
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

HttpRequest AuthClient::authRequest(QByteArray method, const QString& path, const QString& query) const {
    HttpRequest request;
    request.method = std::move(method);
    QUrl url;
    url.setPath(QStringLiteral("/auth/v1/") + path);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::TolerantMode);
    request.url = url;
    request.headers.set("apikey", m_config.anonKey.toUtf8());
    // The anonymous key is the default bearer. Calls made on behalf of a user set this header
    // again with an access token, while "apikey" stays as it is.
    request.headers.set("Authorization", "Bearer " + m_config.anonKey.toUtf8());
    // Every status is accepted here so that call gets the response with its body and can build the
    // AuthException from it. An HttpException therefore stands for trouble other than a refusing
    // status.
    request.acceptStatus = [](int) { return true; };
    return request;
}

QCoro::Task<Json> AuthClient::call(HttpRequest request) {
    const HttpResponse response = co_await m_http.send(std::move(request));
    if (!response.isSuccess())
        throw authErrorFromResponse(response.status, response.body);
    co_return response.json();
}

// Store operations of one key run in the order they were asked for, so that an older session never
// overwrites a newer one. The operation is a named local: a lambda made inside a co_await
// expression is miscompiled by the compiler we build with (its captures are destroyed twice).
QCoro::Task<std::optional<QByteArray>> AuthClient::storeRead(QString key) {
    auto op = [this, key]() { return m_store.read(key); };
    co_return co_await m_storeQueue.run(key, std::move(op));
}

QCoro::Task<void> AuthClient::storeWrite(QString key, QByteArray value) {
    auto op = [this, key, value]() { return m_store.write(key, value); };
    co_await m_storeQueue.run(key, std::move(op));
}

QCoro::Task<void> AuthClient::storeRemove(QString key) {
    auto op = [this, key]() { return m_store.remove(key); };
    co_await m_storeQueue.run(key, std::move(op));
}

QCoro::Task<void> AuthClient::initialize() {
    if (m_initialized)
        co_return;
    // Set before the first wait, so a second call made while the store is still being read returns
    // at once.
    m_initialized = true;
    auto alive = m_alive;
    // Stays empty when the store holds nothing, cannot be read or holds something unreadable; the
    // client then starts signed out instead of failing.
    std::optional<AuthSession> initial;
    try {
        if (const auto stored = co_await m_store.read(m_config.sessionKey()))
            initial = AuthSession::fromJson(parseJson(*stored), m_clock.nowUtc());
    } catch (const std::exception& e) {
        qCWarning(lcBackend).noquote()
            << "Error while setting initial session:" << redactForLog(QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return;
    m_session = initial;
    // Published for an empty session as well, so listeners learn that the start-up read is over
    // and nobody is signed in.
    m_events.add({AuthChangeEvent::InitialSession, m_session});
    // For a session near its expiry both this recovery and the loop started below ask for a
    // renewal; refreshSession merges the two into one request.
    if (m_session)
        runDetached(recoverStoredSession(alive), QStringLiteral("backend: session recovery"));
    if (m_config.autoRefreshToken)
        startAutoRefresh();
}

QCoro::Task<void> AuthClient::seedSession(Json session) {
    if (m_initialized)
        co_return;
    m_initialized = true;
    try {
        // Assigned directly and not through setSession, so seeding writes nothing to the store.
        m_session = AuthSession::fromJson(session, m_clock.nowUtc(), false);
    } catch (const JsonFormatError&) {
        throw AuthException(QStringLiteral("The seeded session could not be read."), 0,
                            QStringLiteral("no_session"));
    }
    m_events.add({AuthChangeEvent::InitialSession, m_session});
    if (m_config.autoRefreshToken && !m_session->refreshToken.isEmpty())
        startAutoRefresh();
}

// Runs detached with no caller to catch its failures, so both expected kinds end in a log line
// here. The flag is taken by value to stay readable after the client is gone.
QCoro::Task<void> AuthClient::recoverStoredSession(std::shared_ptr<bool> alive) {
    if (!m_session || !m_session->expiresWithin(m_clock.nowUtc(), m_config.refreshMargin))
        co_return;
    try {
        co_await refreshSession();
    } catch (const AuthException& e) {
        // A dead refresh token already ended the session inside the renewal.
        if (*alive)
            qCInfo(lcBackend) << "Stored session could not be renewed, status" << e.status();
    } catch (const HttpException& e) {
        // Offline at start-up: the session stays and the automatic renewal tries again.
        if (*alive)
            qCInfo(lcBackend).noquote()
                << "Stored session not renewed yet:" << redactForLog(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> AuthClient::signInWithEmailOtp(QString email, EmailOtpOptions options) {
    const QByteArray verifier = pkce::makeVerifier();
    // Stored before the request goes out: if the store fails, no mail is asked for whose link this
    // device could not redeem. The key does not depend on the address, so a newer request replaces
    // the verifier of an older one.
    co_await storeWrite(m_config.codeVerifierKey(), verifier);
    QString query;
    if (options.emailRedirectTo)
        query = QStringLiteral("redirect_to=") +
                encodeQueryValue(options.emailRedirectTo->toString(QUrl::FullyEncoded));
    HttpRequest request = authRequest("POST", QStringLiteral("otp"), query);
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["data"] = options.data;
    body["create_user"] = options.shouldCreateUser;
    // Only the challenge derived from the verifier is sent now. The verifier itself follows in
    // exchangeCodeForSession, which ties the link to the device that asked for it.
    body["code_challenge"] = pkce::challengeOf(verifier).toStdString();
    body["code_challenge_method"] = "s256";
    request.body = std::move(body);
    co_await call(std::move(request));
    qCInfo(lcBackend) << "One-time code sent by e-mail";
}

// Uses no PKCE verifier, since the code is typed in and goes to verifyPhoneOtp; nothing is stored
// before the request.
QCoro::Task<void> AuthClient::signInWithPhoneOtp(QString phone, PhoneOtpOptions options) {
    HttpRequest request = authRequest("POST", QStringLiteral("otp"));
    Json body = Json::object();
    body["phone"] = phone.toStdString();
    body["data"] = options.data;
    body["create_user"] = options.shouldCreateUser;
    body["channel"] = options.channel.toStdString();
    request.body = std::move(body);
    co_await call(std::move(request));
    qCInfo(lcBackend) << "One-time code sent by text message";
}

QCoro::Task<AuthSession> AuthClient::verifyEmailOtp(QString email, QString token, QString type) {
    HttpRequest request = authRequest("POST", QStringLiteral("verify"));
    request.body =
        Json{{"email", email.toStdString()}, {"token", token.toStdString()}, {"type", type.toStdString()}};
    const Json answer = co_await call(std::move(request));
    co_return co_await takeSession(answer, AuthChangeEvent::SignedIn);
}

QCoro::Task<AuthSession> AuthClient::verifyPhoneOtp(QString phone, QString token, QString type) {
    HttpRequest request = authRequest("POST", QStringLiteral("verify"));
    request.body =
        Json{{"phone", phone.toStdString()}, {"token", token.toStdString()}, {"type", type.toStdString()}};
    const Json answer = co_await call(std::move(request));
    co_return co_await takeSession(answer, AuthChangeEvent::SignedIn);
}

QCoro::Task<AuthSession> AuthClient::exchangeCodeForSession(QString authCode) {
    const QString key = m_config.codeVerifierKey();
    const auto verifier = co_await storeRead(key);
    if (!verifier || verifier->isEmpty())
        throw AuthException(QStringLiteral("No sign-in on this device is waiting for this link."), 0,
                            QStringLiteral("pkce_verifier_missing"));
    HttpRequest request = authRequest("POST", QStringLiteral("token"), QStringLiteral("grant_type=pkce"));
    request.body = Json{{"auth_code", authCode.toStdString()}, {"code_verifier", verifier->toStdString()}};
    const Json answer = co_await call(std::move(request));
    // Reached only after the service accepted the code. A failed exchange throws above and leaves
    // the verifier in place for another try.
    co_await storeRemove(key);
    co_return co_await takeSession(answer, AuthChangeEvent::SignedIn);
}

QCoro::Task<bool> AuthClient::handleSignInLink(QUrl link) {
    const QString code = QUrlQuery(link).queryItemValue(QStringLiteral("code"));
    if (code.isEmpty() || m_session)
        co_return false;
    const QString key = m_config.codeVerifierKey();
    const auto verifier = co_await storeRead(key);
    // The session is checked a second time because another sign-in may have finished while the
    // store was being read.
    if (!verifier || verifier->isEmpty() || m_session)
        co_return false;
    // Reads the verifier again by itself. A refused code or a network failure leaves as an
    // exception, so false means only that the link was ignored.
    co_await exchangeCodeForSession(code);
    co_return true;
}

// `answer` is a reference into the caller's frame, so callers must await this directly while their
// Json is alive.
QCoro::Task<AuthSession> AuthClient::takeSession(const Json& answer, AuthChangeEvent event) {
    AuthSession session;
    try {
        session = AuthSession::fromJson(answer, m_clock.nowUtc());
    } catch (const JsonFormatError&) {
        throw AuthException(QStringLiteral("The sign-in answer held no session."), 0,
                            QStringLiteral("no_session"));
    }
    co_await setSession(session, event);
    co_return session;
}

// Memory changes before the store is written, so requests made during the write already use the
// new session. The event follows the write and carries the session as it is by then, which may be
// newer than the argument.
QCoro::Task<void> AuthClient::setSession(std::optional<AuthSession> session, AuthChangeEvent event) {
    const bool wasSignedOut = !m_session;
    m_session = session;
    auto alive = m_alive;
    co_await persist(session);
    if (!*alive)
        co_return;
    m_events.add({event, m_session});
    // Only the step from signed out to signed in starts a loop. A renewal or a user update finds a
    // session already there and leaves the running loop alone.
    if (wasSignedOut && m_session && m_config.autoRefreshToken)
        startAutoRefresh();
}

QCoro::Task<void> AuthClient::persist(std::optional<AuthSession> session) {
    const QString key = m_config.sessionKey();
    try {
        if (session) {
            const QByteArray value = dumpJson(session->toJson());
            co_await storeWrite(key, value);
        } else {
            co_await storeRemove(key);
        }
    } catch (const SessionStoreError&) {
        // A store failure is not passed on: the sign-in or sign-out still takes effect for the
        // running app.
        qCWarning(lcBackend) << "The session could not be stored; it is kept in memory only";
    }
}

QCoro::Task<AuthSession> AuthClient::refreshSession() {
    // The constant key puts all callers into the same flight: three requests that find the token
    // expiring at once cause one renewal and get the same session.
    co_return co_await m_refresh.run(0, [this] { return doRefresh(); });
}

QCoro::Task<AuthSession> AuthClient::doRefresh() {
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), 0, QStringLiteral("session_missing"));
    // Remembered so that, after the wait, the answer can be matched to the session it was asked
    // for.
    const QString refreshToken = m_session->refreshToken;
    if (refreshToken.isEmpty())
        throw AuthException(QStringLiteral("This session cannot be renewed."), 0,
                            QStringLiteral("refresh_token_missing"));
    auto alive = m_alive;
    HttpRequest request =
        authRequest("POST", QStringLiteral("token"), QStringLiteral("grant_type=refresh_token"));
    request.body = Json{{"refresh_token", refreshToken.toStdString()}};
    Json answer;
    // The refusal is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and signing out has to wait for the store. An HttpException is not caught, so it
    // reaches the caller with the session kept.
    std::exception_ptr refused;
    bool dead = false;
    try {
        answer = co_await call(std::move(request));
    } catch (const AuthException& e) {
        refused = std::current_exception();
        dead = sessionIsDead(e);
    }
    if (refused) {
        // If token A is refused after the user has signed in anew with token B, the tokens differ
        // and the new session stays. The flag is read first because m_session is gone once the
        // client is.
        if (*alive && dead && m_session && m_session->refreshToken == refreshToken) {
            qCInfo(lcBackend) << "Refresh token refused; signing out";
            co_await setSession(std::nullopt, AuthChangeEvent::SignedOut);
        }
        std::rethrow_exception(refused);
    }
    if (!*alive)
        throw AuthException(QStringLiteral("The client was closed."), 0, QStringLiteral("closed"));
    // A sign-out or another sign-in while the renewal ran wins over its late answer.
    if (!m_session || m_session->refreshToken != refreshToken)
        throw AuthException(QStringLiteral("The session changed during the renewal."), 0,
                            QStringLiteral("session_changed"));
    co_return co_await takeSession(answer, AuthChangeEvent::TokenRefreshed);
}

QCoro::Task<AuthUser> AuthClient::fetchUser() {
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), 0, QStringLiteral("session_missing"));
    const QString token = co_await accessTokenForRequest();
    co_return co_await fetchUser(token);
}

QCoro::Task<AuthUser> AuthClient::fetchUser(QString accessToken) {
    HttpRequest request = authRequest("GET", QStringLiteral("user"));
    request.headers.set("Authorization", "Bearer " + accessToken.toUtf8());
    const Json answer = co_await call(std::move(request));
    co_return userOfAnswer(answer);
}

QCoro::Task<AuthUser> AuthClient::updateUserMetadata(Json data) {
    Json body = Json::object();
    body["data"] = std::move(data);
    co_return co_await putUser(QString(), std::move(body));
}

QCoro::Task<AuthUser> AuthClient::updateUser(AuthUserChanges changes) {
    Json body = Json::object();
    // Only members that are set enter the body. A phone set to the empty text is therefore sent as
    // "", while an unset one is left out.
    if (changes.email)
        body["email"] = changes.email->toStdString();
    if (changes.phone)
        body["phone"] = changes.phone->toStdString();
    QString query;
    if (changes.emailRedirectTo)
        query = QStringLiteral("redirect_to=") +
                encodeQueryValue(changes.emailRedirectTo->toString(QUrl::FullyEncoded));
    co_return co_await putUser(std::move(query), std::move(body));
}

QCoro::Task<AuthUser> AuthClient::putUser(QString query, Json body) {
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing!"), 0, QStringLiteral("session_missing"));
    // The user is compared by id and not by token, because the token may be renewed on the way to
    // the answer.
    const QString userId = m_session->user.id;
    HttpRequest request = authRequest("PUT", QStringLiteral("user"), query);
    request.headers.set("Authorization", "Bearer " + (co_await accessTokenForRequest()).toUtf8());
    request.body = std::move(body);
    const Json answer = co_await call(std::move(request));
    const AuthUser user = userOfAnswer(answer);
    if (m_session && m_session->user.id == userId) {
        // Starts from the session as it is now, not as it was before the request, so tokens
        // renewed meanwhile are kept and only the user changes.
        AuthSession updated = *m_session;
        updated.user = user;
        co_await setSession(updated, AuthChangeEvent::UserUpdated);
    }
    co_return user;
}

QCoro::Task<void> AuthClient::signOut(SignOutScope scope) {
    if (!m_session)
        co_return;
    // Kept to tell, once the service has answered, whether the session in place is still the one
    // being signed out.
    const QString token = m_session->accessToken;
    HttpRequest request =
        authRequest("POST", QStringLiteral("logout"), QStringLiteral("scope=") + scopeText(scope));
    request.headers.set("Authorization", "Bearer " + token.toUtf8());
    std::exception_ptr failure;
    try {
        co_await call(std::move(request));
    } catch (const AuthException& e) {
        // An expired or already revoked session is signed out all the same.
        if (e.status() != 401 && e.status() != 403 && e.status() != 404)
            failure = std::current_exception();
    } catch (const HttpException&) {
        failure = std::current_exception();
    }
    if (scope != SignOutScope::Others && m_session && m_session->accessToken == token) {
        // Without its verifier, a sign-in link requested earlier can no longer sign this device in
        // after the sign-out.
        co_await storeRemove(m_config.codeVerifierKey());
        co_await setSession(std::nullopt, AuthChangeEvent::SignedOut);
    }
    // A failed Local sign-out stays silent, since this device's session is what it was about. For
    // Global and Others the caller must know that sessions elsewhere may live on.
    if (failure && scope != SignOutScope::Local)
        std::rethrow_exception(failure);
}

// Suppose two requests are refused with token A. The first renews it to B; the second still names
// A, finds B in place and answers true without another renewal.
QCoro::Task<bool> AuthClient::renewRefusedToken(QString accessToken) {
    if (!m_session || accessToken.isEmpty())
        co_return false;
    if (m_session->accessToken != accessToken)
        co_return true; // another caller renewed it meanwhile
    if (m_session->refreshToken.isEmpty()) {
        co_await endRefusedSession(accessToken);
        co_return false;
    }
    try {
        co_await refreshSession();
    } catch (const std::exception&) {
        co_return false;
    }
    // Checked again instead of answering a plain true, because the session may have ended between
    // the renewal and this point.
    co_return m_session && m_session->accessToken != accessToken;
}

QCoro::Task<void> AuthClient::endRefusedSession(QString accessToken) {
    // A late refusal of an older token must not end the session that has replaced it.
    if (!m_session || m_session->accessToken != accessToken)
        co_return;
    qCInfo(lcBackend) << "The service refused the session's token; signing out on this device";
    // Sends no logout request, so the user's sessions on other devices are left alone.
    co_await setSession(std::nullopt, AuthChangeEvent::SignedOut);
}

QCoro::Task<QString> AuthClient::accessTokenForRequest() {
    if (!m_session)
        co_return QString();
    // Ten seconds is enough for a request to reach the service with a token that is still valid.
    if (m_session->expiresWithin(m_clock.nowUtc(), std::chrono::seconds(10))) {
        try {
            co_await refreshSession();
        } catch (const std::exception&) {
            // The service answers the stale token itself; a dead session has ended meanwhile.
        }
    }
    // Read again after the renewal: this is the new token, the old one after a passing failure, or
    // empty if the session has ended.
    co_return m_session ? m_session->accessToken : QString();
}

void AuthClient::startAutoRefresh() {
    // Each start retires the loop before it. If loop 3 is asleep when this makes the number 4, it
    // wakes, sees the mismatch and ends, while loop 4 checks the token straight away.
    ++m_refreshGeneration;
    runDetached(autoRefreshLoop(m_alive, m_refreshGeneration), QStringLiteral("backend: token renewal"));
}

void AuthClient::stopAutoRefresh() {
    // Does not interrupt a sleep or a renewal under way; the loop notices the new number at its
    // next check and ends there.
    ++m_refreshGeneration;
}

QCoro::Task<void> AuthClient::autoRefreshLoop(std::shared_ptr<bool> alive, int generation) {
    // The order matters: the flag lives apart from the client, while the other two conditions read
    // members and may be evaluated only while it is true.
    while (*alive && generation == m_refreshGeneration && m_session) {
        // With a margin of 60 seconds and an expiry at 12:00:00, renewal is due at 11:59:00; at
        // 11:50:00 the wait is nine minutes.
        const Timestamp renewAt =
            m_session->expiresAt - std::chrono::duration_cast<Timestamp::Micros>(m_config.refreshMargin);
        const auto wait = renewAt - m_clock.nowUtc();
        if (wait.count() > 0) {
            co_await m_clock.sleep(wait);
            // Goes back to the top instead of renewing, because during the sleep the session may
            // have ended or been renewed by a request, which moves the due time.
            continue;
        }
        try {
            co_await refreshSession();
            continue;
        } catch (const AuthException&) {
            if (!*alive || !m_session)
                co_return; // the session ended
        } catch (const HttpException&) {
        }
        if (!*alive)
            co_return;
        // Reached when the renewal failed but the session remains, as after a 429 or while
        // offline. The due time has already passed, so without this pause the loop would ask again
        // at once.
        co_await m_clock.sleep(std::chrono::duration_cast<Clock::Duration>(m_config.refreshRetry));
    }
}

} // namespace dadav
