// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/auth_service.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace dadav::devstack {

// Answers the sign-in requests of a local backend: it issues one-time codes, turns a code into a
// user row and a session, and signs the access tokens. Sending stores a code under a contact key,
// "email:…" or "phone:…"; verifying consumes it, and only then is a user created or a new contact
// written. Codes, sessions, refresh tokens and PKCE flows are held in members, users in the
// auth.users table. A session must be stored before tokens are issued for it, and a refresh token
// points to its session, so ending the session ends refreshing too.
Q_LOGGING_CATEGORY(lcAuth, "dadav.devstack.auth")

namespace {

constexpr qint64 kAccessTokenSeconds = 3600;
constexpr qint64 kCodeSeconds = 3600;
// Wrong tries count against a waiting code; the fifth removes it, so even the right code is
// refused after that.
constexpr int kMaxCodeTries = 5;
// The hosted service allows one code per address a minute. Tests here sign the same member in
// again within seconds, so the local limit allows a burst before it answers the same refusal.
constexpr qint64 kSendWindowSeconds = 60;
constexpr int kSendsPerWindow = 5;

// Makes the key of an address for the code and send-time tables. Spellings that differ only in
// case or outer spaces share one code and one limit, and the text after the prefix is what goes
// into auth.users.
QString emailKey(const QString& email) {
    return QStringLiteral("email:") + email.trimmed().toLower();
}

// Phones are kept as their digits, without "+", as the hosted service stores them.
QString phoneDigits(const QString& phone) {
    // Drops everything that is not a digit, so "+49 (30) 12" becomes "493012". Text without digits
    // gives an empty string.
    QString digits;
    for (const QChar c : phone) {
        if (c.isDigit()) {
            digits += c;
        }
    }
    return digits;
}

// Gives an empty string for a missing member and for one that is not a string. A body of {"phone":
// 123} therefore reads as no digits, and sendCode refuses its format.
QString textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

Json textOrNull(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() ? *it : Json(nullptr);
}

// The stored timestamps come from row_to_json; the hosted service writes them the same way.
Json userObject(const Json& row) {
    const QString email = textMember(row, "email");
    const QString phone = textMember(row, "phone");
    // A row with an email counts as an email account even if it has a phone as well. Stored
    // metadata is kept; only provider and providers are overwritten.
    Json appMetadata = row.value("raw_app_meta_data", Json::object());
    const char* provider = email.isEmpty() ? "phone" : "email";
    appMetadata["provider"] = provider;
    appMetadata["providers"] = Json::array({provider});
    Json confirmed = textOrNull(row, "email_confirmed_at");
    if (confirmed.is_null()) {
        confirmed = textOrNull(row, "phone_confirmed_at");
    }
    return Json{{"id", row.value("id", std::string())},
                {"aud", row.value("aud", std::string("authenticated"))},
                {"role", row.value("role", std::string("authenticated"))},
                {"email", email.toStdString()},
                {"phone", phone.toStdString()},
                {"email_confirmed_at", textOrNull(row, "email_confirmed_at")},
                {"phone_confirmed_at", textOrNull(row, "phone_confirmed_at")},
                {"confirmed_at", confirmed},
                {"last_sign_in_at", textOrNull(row, "last_sign_in_at")},
                {"app_metadata", appMetadata},
                {"user_metadata", row.value("raw_user_meta_data", Json::object())},
                {"identities", Json::array()},
                {"created_at", textOrNull(row, "created_at")},
                {"updated_at", textOrNull(row, "updated_at")},
                {"is_anonymous", row.value("is_anonymous", false)}};
}

// Gives the PKCE challenge that belongs to a verifier: the SHA-256 digest in URL-safe Base64, 43
// characters. The padding must stay off, as token compares the result with the stored challenge as
// text.
QString s256(const QString& verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts the dadav scheme with any host, and http or https only when the host is exactly
// 127.0.0.1. So "localhost" is refused, and so is a missing address, since an empty QUrl is not
// valid.
bool allowedRedirect(const QString& target) {
    const QUrl url(target);
    return url.isValid() &&
           (url.scheme() == u"dadav" ||
            ((url.scheme() == u"http" || url.scheme() == u"https") && url.host() == u"127.0.0.1"));
}

} // namespace

HttpReply authError(int status, const char* errorCode, const QString& message) {
    return HttpReply::json(status,
                           Json{{"code", status}, {"error_code", errorCode}, {"msg", message.toStdString()}});
}

// Encodes random bytes without padding: 16 bytes give 22 characters and 24 give 32. The URL-safe
// alphabet lets a token stand in a query or fragment as it is.
QString randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

AuthService::AuthService(Database& db, const JwtSigner& signer, QString issuer)
    : m_db(db)
    , m_signer(signer)
    , m_issuer(std::move(issuer)) {}

// Chooses by exact path and method together, so verify serves a JSON form by POST and a link form
// by GET, and a known path with another method ends in the 404 below.
HttpReply AuthService::handle(const HttpRequest& request, const QString& subPath) {
    if (subPath == u"otp" && request.method == "POST") {
        return sendCode(request);
    }
    if (subPath == u"verify" && request.method == "POST") {
        return verify(request);
    }
    if (subPath == u"verify" && request.method == "GET") {
        return verifyLink(request);
    }
    if (subPath == u"token" && request.method == "POST") {
        return token(request);
    }
    if (subPath == u"user" && request.method == "GET") {
        return user(request);
    }
    if (subPath == u"user" && request.method == "PUT") {
        return updateUser(request);
    }
    if (subPath == u"logout" && request.method == "POST") {
        return logout(request);
    }
    if (subPath == u"settings" && request.method == "GET") {
        return HttpReply::json(200, Json{{"external", Json{{"email", true}, {"phone", true}}},
                                         {"disable_signup", false},
                                         {"mailer_autoconfirm", false},
                                         {"phone_autoconfirm", false}});
    }
    return authError(404, "not_found", QStringLiteral("Not found"));
}

// Checks the contact, the send limit and the options in that order, and stores a code only when
// all have passed. An email wins when both contacts are given. limitSends counts the send before
// the later checks, so a request refused for its challenge method still uses one of the five.
HttpReply AuthService::sendCode(const HttpRequest& request) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object()) {
        return authError(400, "validation_failed", QStringLiteral("Could not parse request body as JSON"));
    }
    const QString email = textMember(*body, "email").trimmed();
    const QString phone = phoneDigits(textMember(*body, "phone"));
    static const QRegularExpression emailRule(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    QString contact;
    if (!email.isEmpty()) {
        if (!emailRule.match(email).hasMatch()) {
            return authError(400, "validation_failed",
                             QStringLiteral("Unable to validate email address: invalid format"));
        }
        contact = emailKey(email);
    } else if (phone.size() >= 8 && phone.size() <= 15) {
        contact = QStringLiteral("phone:") + phone;
    } else if (body->contains("phone")) {
        return authError(400, "validation_failed",
                         QStringLiteral("Invalid phone number format (E.164 required)"));
    } else {
        return authError(400, "validation_failed",
                         QStringLiteral("An email address or phone number is required"));
    }
    if (const std::optional<HttpReply> refusal = limitSends(contact)) {
        return *refusal;
    }
    PendingCode pending;
    // Padding keeps the code at six digits: a draw of 42 becomes "000042".
    pending.code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    pending.expiresAt = nowSeconds() + kCodeSeconds;
    pending.createUser = body->value("create_user", true);
    if (const auto data = body->find("data"); data != body->end() && data->is_object()) {
        pending.userData = *data;
    }
    const QString challenge = textMember(*body, "code_challenge");
    if (!challenge.isEmpty()) {
        if (textMember(*body, "code_challenge_method").compare(u"s256", Qt::CaseInsensitive) != 0) {
            return authError(400, "validation_failed", QStringLiteral("Code challenge method must be S256"));
        }
        pending.codeChallenge = challenge;
    }
    // With create_user false the contact must already have a row, and a failed query refuses as
    // well. Leaving the member out allows a new account. The transaction only reads, so it is not
    // committed.
    if (!pending.createUser) {
        const bool byEmail = contact.startsWith(u"email:");
        Transaction tx(m_db, Caller::service());
        const DbResult found = tx.exec(byEmail ? "select 1 from auth.users where email = $1"
                                               : "select 1 from auth.users where phone = $1",
                                       {contact.section(u':', 1).toUtf8()});
        if (!found.ok() || found.rows.isEmpty()) {
            return authError(422, "otp_disabled", QStringLiteral("Signups not allowed for otp"));
        }
    }
    // A second code for the same contact replaces the first, along with its count of failed tries.
    m_codes.insert(contact, pending);
    // Kept apart from m_codes, so latestCode can still answer after the code was consumed or
    // removed.
    m_latestCodes.insert(contact, pending.code);
    // This local server's stand-in for the mail and text-message services.
    qCInfo(lcAuth).noquote() << "one-time code for" << contact << "is" << pending.code;
    return HttpReply::json(200, contact.startsWith(u"phone:")
                                    ? Json{{"message_id", randomToken(12).toStdString()}}
                                    : Json::object());
}

// Stores a code that moves a contact instead of signing in: changeFor makes consumeCode write the
// contact to that user's row. It shares m_codes with the sign-in codes, so it replaces one waiting
// at the same contact.
void AuthService::issueChangeCode(const QString& contact, const QString& userId) {
    PendingCode pending;
    pending.code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    pending.expiresAt = nowSeconds() + kCodeSeconds;
    pending.changeFor = userId;
    m_codes.insert(contact, pending);
    m_latestCodes.insert(contact, pending.code);
    qCInfo(lcAuth).noquote() << "change code for" << contact << "is" << pending.code;
}

// Turns a contact and code into a user id, or fills *refusal and returns nullopt. Both forms of
// verification go through it, so the same rules hold for signing in, creating a user and changing
// a contact. Only codeChallenge may be null.
std::optional<QString> AuthService::consumeCode(const QString& contact, const QString& code,
                                                HttpReply* refusal, QString* codeChallenge) {
    auto it = m_codes.find(contact);
    // The end test comes first because the rest reads the entry. Expiry is strict: a code whose
    // expiresAt equals the present second no longer matches.
    const bool matches =
        it != m_codes.end() && it->expiresAt > nowSeconds() && !code.isEmpty() && it->code == code.trimmed();
    if (!matches) {
        // Unknown, expired and wrong codes get the same answer. A try at an expired code counts
        // too.
        if (it != m_codes.end() && ++it->failedTries >= kMaxCodeTries) {
            m_codes.erase(it);
        }
        *refusal = authError(403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
        return std::nullopt;
    }
    // Copied before the erase, which invalidates the iterator. The erase comes before the database
    // work, so a code is spent even if that work fails.
    const PendingCode pending = *it;
    m_codes.erase(it);
    if (codeChallenge != nullptr) {
        *codeChallenge = pending.codeChallenge;
    }
    const bool byEmail = contact.startsWith(u"email:");
    const QByteArray value = contact.section(u':', 1).toUtf8();
    if (!pending.changeFor.isEmpty()) {
        Transaction change(m_db, Caller::service());
        // An update that matches no row still succeeds, so "returning id" is what shows that the
        // user exists. A failed statement, no row and a failed commit all give the refusal below.
        const DbResult moved = change.exec(
            byEmail ? "update auth.users set email = $2, email_confirmed_at = now(), updated_at = now() "
                      "where id::text = $1 returning id"
                    : "update auth.users set phone = $2, phone_confirmed_at = now(), updated_at = now() "
                      "where id::text = $1 returning id",
            {pending.changeFor.toUtf8(), value});
        if (!moved.ok() || moved.rows.isEmpty() || change.commit()) {
            *refusal = authError(422, "identity_already_exists",
                                 QStringLiteral("That address is already used by another account"));
            return std::nullopt;
        }
        return pending.changeFor;
    }
    // One statement covers both new and returning members. On conflict the stored metadata is left
    // alone, so the data sent with the code matters only for a new user, and coalesce keeps the
    // first confirmation time.
    const QByteArray sql =
        byEmail ? "insert into auth.users (email, raw_user_meta_data, email_confirmed_at, last_sign_in_at) "
                  "values ($1, $2::jsonb, now(), now()) on conflict (email) do update set last_sign_in_at = "
                  "now(), "
                  "email_confirmed_at = coalesce(auth.users.email_confirmed_at, now()), updated_at = now() "
                  "returning id"
                : "insert into auth.users (phone, raw_user_meta_data, phone_confirmed_at, last_sign_in_at) "
                  "values ($1, $2::jsonb, now(), now()) on conflict (phone) do update set last_sign_in_at = "
                  "now(), "
                  "phone_confirmed_at = coalesce(auth.users.phone_confirmed_at, now()), updated_at = now() "
                  "returning id";
    Transaction tx(m_db, Caller::service());
    const DbResult result = tx.exec(sql, {value, dumpJson(pending.userData)});
    // commit gives a value when it fails, so a true result here means an error. The statement's
    // own message is used only if the statement was what failed.
    if (!result.ok() || tx.commit()) {
        *refusal =
            authError(500, "unexpected_failure",
                      result.ok() ? QStringLiteral("Database error saving new user") : result.error->message);
        return std::nullopt;
    }
    return QString::fromUtf8(result.value(0, 0).value_or(QByteArray()));
}

// Exchanges a contact and code for a session. The type chooses which contact member is read, and
// it is normalized as in sendCode, or the stored key would not be found.
HttpReply AuthService::verify(const HttpRequest& request) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object()) {
        return authError(400, "validation_failed", QStringLiteral("Could not parse request body as JSON"));
    }
    const QString type = textMember(*body, "type");
    static const QStringList emailTypes = {QStringLiteral("email"), QStringLiteral("magiclink"),
                                           QStringLiteral("signup"), QStringLiteral("invite")};
    static const QStringList phoneTypes = {QStringLiteral("sms"), QStringLiteral("phone_change")};
    QString contact;
    if (emailTypes.contains(type)) {
        contact = emailKey(textMember(*body, "email"));
    } else if (phoneTypes.contains(type)) {
        contact = QStringLiteral("phone:") + phoneDigits(textMember(*body, "phone"));
    } else {
        return authError(400, "validation_failed", QStringLiteral("Verify requires a verification type"));
    }
    HttpReply refusal;
    const std::optional<QString> userId = consumeCode(contact, textMember(*body, "token"), &refusal, nullptr);
    if (!userId) {
        return refusal;
    }
    return HttpReply::json(200, startSession(*userId));
}

// The link form of a code ("?token=…&type=…&email=…&redirect_to=…"): with a PKCE challenge on
// the code, the redirect carries an auth code for /token?grant_type=pkce; otherwise the tokens.
HttpReply AuthService::verifyLink(const HttpRequest& request) {
    const QString type = request.queryValue(QStringLiteral("type")).value_or(QString());
    const QString contact =
        type == u"sms" ? QStringLiteral("phone:") +
                             phoneDigits(request.queryValue(QStringLiteral("phone")).value_or(QString()))
                       : emailKey(request.queryValue(QStringLiteral("email")).value_or(QString()));
    const QString redirect = request.queryValue(QStringLiteral("redirect_to")).value_or(QString());
    // Tested before consumeCode, so a refused redirect does not use up the code.
    if (!allowedRedirect(redirect)) {
        return authError(400, "validation_failed", QStringLiteral("Redirect address is not allowed"));
    }
    HttpReply refusal;
    QString challenge;
    const std::optional<QString> userId = consumeCode(
        contact, request.queryValue(QStringLiteral("token")).value_or(QString()), &refusal, &challenge);
    if (!userId) {
        return refusal;
    }
    QUrl target(redirect);
    if (!challenge.isEmpty()) {
        const QString authCode = randomToken(24);
        // Ties the user to the challenge for 300 seconds. No session exists yet; token starts it
        // when the matching verifier arrives.
        m_flows.insert(authCode, {*userId, challenge, nowSeconds() + 300});
        QUrlQuery query(target);
        query.addQueryItem(QStringLiteral("code"), authCode);
        target.setQuery(query);
    } else {
        const Json session = startSession(*userId);
        QUrlQuery fragment;
        fragment.addQueryItem(QStringLiteral("access_token"),
                              QString::fromStdString(session["access_token"]));
        fragment.addQueryItem(QStringLiteral("refresh_token"),
                              QString::fromStdString(session["refresh_token"]));
        fragment.addQueryItem(QStringLiteral("expires_in"), QString::number(kAccessTokenSeconds));
        fragment.addQueryItem(QStringLiteral("token_type"), QStringLiteral("bearer"));
        fragment.addQueryItem(QStringLiteral("type"), QStringLiteral("magiclink"));
        target.setFragment(fragment.toString(QUrl::FullyEncoded));
    }
    return HttpReply::empty(303).with("Location", target.toEncoded());
}

HttpReply AuthService::token(const HttpRequest& request) {
    const QString grant = request.queryValue(QStringLiteral("grant_type")).value_or(QString());
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object()) {
        return authError(400, "validation_failed", QStringLiteral("Could not parse request body as JSON"));
    }
    if (grant == u"pkce") {
        const auto it = m_flows.find(textMember(*body, "auth_code"));
        if (it == m_flows.end() || it->expiresAt <= nowSeconds()) {
            return authError(404, "flow_state_not_found",
                             QStringLiteral("invalid flow state, no valid flow state found"));
        }
        // Copied because the entry is erased before the session starts, which makes an auth code
        // good for one exchange. A wrong verifier returns earlier and leaves the entry.
        const FlowState flow = *it;
        if (s256(textMember(*body, "code_verifier")) != flow.codeChallenge) {
            return authError(403, "bad_code_verifier",
                             QStringLiteral("code challenge does not match previously saved code verifier"));
        }
        m_flows.erase(it);
        return HttpReply::json(200, startSession(flow.userId));
    }
    if (grant == u"refresh_token") {
        const QString presented = textMember(*body, "refresh_token");
        // Spent tokens are looked up first, as they are no longer in m_refreshTokens and would
        // otherwise be reported as not found.
        if (m_usedRefreshTokens.contains(presented)) {
            return authError(400, "refresh_token_already_used",
                             QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        const auto it = m_refreshTokens.find(presented);
        if (it == m_refreshTokens.end() || !m_sessions.contains(*it)) {
            return authError(400, "refresh_token_not_found",
                             QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        }
        // Copied before the erase that ends the iterator. Moving the old token to the used ones
        // makes each refresh token good once: R1 returns a new pair with R2, and R1 again is
        // refused as already used.
        const QString sessionId = *it;
        m_refreshTokens.erase(it);
        m_usedRefreshTokens.insert(presented, sessionId);
        const std::optional<Json> session = issueTokens(sessionId);
        return session ? HttpReply::json(200, *session)
                       : authError(403, "user_not_found",
                                   QStringLiteral("User from sub claim in JWT does not exist"));
    }
    return authError(400, "validation_failed", QStringLiteral("unsupported_grant_type"));
}

// Reads the row as one JSON text, so userObject works on column names. The id is compared as text,
// so a malformed id finds no row instead of failing a cast. A failed query and no row both give
// nullopt.
std::optional<Json> AuthService::loadUser(const QString& userId) {
    Transaction tx(m_db, Caller::service());
    const DbResult result =
        tx.exec("select row_to_json(u)::text from auth.users u where id::text = $1", {userId.toUtf8()});
    if (!result.ok() || result.rows.isEmpty()) {
        return std::nullopt;
    }
    return userObject(parseJson(result.value(0, 0).value_or("{}")));
}

// Stores the session first because issueTokens finds the user through it. If that user has no row,
// the result is an empty object.
Json AuthService::startSession(const QString& userId) {
    const QString sessionId = randomToken(16);
    m_sessions.insert(sessionId, userId);
    return issueTokens(sessionId).value_or(Json::object());
}

// Signs an access token and adds a refresh token for a stored session. The user is read anew each
// time, so a refresh picks up a changed email, phone or metadata.
std::optional<Json> AuthService::issueTokens(const QString& sessionId) {
    const QString userId = m_sessions.value(sessionId);
    const std::optional<Json> found = loadUser(userId);
    if (!found) {
        return std::nullopt;
    }
    const Json& user = *found;
    const QString refresh = randomToken(24);
    m_refreshTokens.insert(refresh, sessionId);
    // One reading of the clock serves iat, exp and expires_at: at 1000 the token ends at 4600 in
    // both the claim and the reply.
    const qint64 now = nowSeconds();
    const Json claims{{"aud", "authenticated"},
                      {"exp", now + kAccessTokenSeconds},
                      {"iat", now},
                      {"iss", m_issuer.toStdString()},
                      {"sub", userId.toStdString()},
                      {"email", user["email"]},
                      {"phone", user["phone"]},
                      {"app_metadata", user["app_metadata"]},
                      {"user_metadata", user["user_metadata"]},
                      {"role", "authenticated"},
                      {"aal", "aal1"},
                      {"amr", Json::array({Json{{"method", "otp"}, {"timestamp", now}}})},
                      {"session_id", sessionId.toStdString()},
                      {"is_anonymous", false}};
    return Json{{"access_token", m_signer.sign(claims).toStdString()},
                {"token_type", "bearer"},
                {"expires_in", kAccessTokenSeconds},
                {"expires_at", now + kAccessTokenSeconds},
                {"refresh_token", refresh.toStdString()},
                {"user", user}};
}

// Finds the user behind a bearer token for the calls that need a live session. Signed claims are
// not enough: their session_id must still be in m_sessions, so a logout stops a token here before
// its exp. On failure *refusal is filled; sessionId may be null.
std::optional<QString> AuthService::sessionUser(const HttpRequest& request, HttpReply* refusal,
                                                QString* sessionId) const {
    const std::optional<Json> claims = m_signer.verify(request.bearerToken());
    if (!claims) {
        *refusal =
            authError(401, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature"));
        return std::nullopt;
    }
    const QString sub = textMember(*claims, "sub");
    const QString session = textMember(*claims, "session_id");
    if (sub.isEmpty()) {
        *refusal = authError(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
        return std::nullopt;
    }
    if (!m_sessions.contains(session)) {
        *refusal = authError(403, "session_not_found",
                             QStringLiteral("Session from session_id claim in JWT does not exist"));
        return std::nullopt;
    }
    if (sessionId != nullptr) {
        *sessionId = session;
    }
    return sub;
}

HttpReply AuthService::user(const HttpRequest& request) {
    HttpReply refusal;
    const std::optional<QString> userId = sessionUser(request, &refusal, nullptr);
    if (!userId) {
        return refusal;
    }
    const std::optional<Json> row = loadUser(*userId);
    return row ? HttpReply::json(200, *row)
               : authError(403, "user_not_found",
                           QStringLiteral("User from sub claim in JWT does not exist"));
}

// Applies email, phone and data in turn, each on its own: a refused data member does not undo a
// change code issued before it. New contacts are not written here, only given a code, so the reply
// still shows the old ones.
HttpReply AuthService::updateUser(const HttpRequest& request) {
    HttpReply refusal;
    const std::optional<QString> userId = sessionUser(request, &refusal, nullptr);
    if (!userId) {
        return refusal;
    }
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object()) {
        return authError(400, "validation_failed", QStringLiteral("Could not parse request body as JSON"));
    }
    if (body->contains("password")) {
        return authError(422, "feature_not_supported",
                         QStringLiteral("Changing the password is not available on the local backend"));
    }
    // A new e-mail or phone is confirmed by the code sent to it; removing the phone is at once.
    if (const auto email = body->find("email"); email != body->end()) {
        static const QRegularExpression emailRule(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        const QString address =
            email->is_string() ? QString::fromStdString(email->get<std::string>()).trimmed() : QString();
        if (!emailRule.match(address).hasMatch()) {
            return authError(400, "validation_failed",
                             QStringLiteral("Unable to validate email address: invalid format"));
        }
        issueChangeCode(emailKey(address), *userId);
    }
    if (const auto phone = body->find("phone"); phone != body->end()) {
        // A null or other non-string phone reads as no digits, like an empty string, and so means
        // removal.
        const QString digits =
            phoneDigits(phone->is_string() ? QString::fromStdString(phone->get<std::string>()) : QString());
        if (digits.isEmpty()) {
            Transaction tx(m_db, Caller::service());
            const DbResult removed = tx.exec("update auth.users set phone = null, phone_confirmed_at = null, "
                                             "updated_at = now() where id::text = $1",
                                             {userId->toUtf8()});
            if (!removed.ok() || tx.commit()) {
                return authError(500, "unexpected_failure", QStringLiteral("Database error updating user"));
            }
        } else if (digits.size() < 8 || digits.size() > 15) {
            return authError(400, "validation_failed",
                             QStringLiteral("Invalid phone number format (E.164 required)"));
        } else {
            issueChangeCode(QStringLiteral("phone:") + digits, *userId);
        }
    }
    if (const auto data = body->find("data"); data != body->end()) {
        if (!data->is_object()) {
            return authError(400, "validation_failed", QStringLiteral("data must be an object"));
        }
        Transaction tx(m_db, Caller::service());
        // The || merges top-level keys: {"a":1,"b":2} with {"b":3} becomes {"a":1,"b":3}. A nested
        // object is replaced whole.
        const DbResult result = tx.exec(
            "update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, updated_at = now() "
            "where id::text = $1",
            {userId->toUtf8(), dumpJson(*data)});
        if (!result.ok() || tx.commit()) {
            return authError(500, "unexpected_failure", QStringLiteral("Database error updating user"));
        }
    }
    return user(request);
}

// Ends sessions by scope, where a missing or unknown scope counts as global. With sessions A and B
// of one member and a request from A, local ends A, others ends B and global ends both.
HttpReply AuthService::logout(const HttpRequest& request) {
    HttpReply refusal;
    QString sessionId;
    const std::optional<QString> userId = sessionUser(request, &refusal, &sessionId);
    if (!userId) {
        return refusal;
    }
    const QString scope = request.queryValue(QStringLiteral("scope")).value_or(QStringLiteral("global"));
    QStringList ended;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        const bool mine = it.value() == *userId;
        if ((scope == u"local" && it.key() == sessionId) ||
            (scope == u"others" && mine && it.key() != sessionId) ||
            (scope != u"local" && scope != u"others" && mine)) {
            ended.append(it.key());
        }
    }
    for (const QString& id : ended) {
        m_sessions.remove(id);
    }
    // Refresh tokens of the ended sessions go as well. erase returns the next entry, so the loop
    // steps on by itself only where nothing was erased.
    for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end();) {
        it = ended.contains(it.value()) ? m_refreshTokens.erase(it) : std::next(it);
    }
    return HttpReply::empty(204);
}

// Allows five sends to a contact within 60 seconds and returns a refusal beyond that. With sends
// at 0, 10, 20, 30 and 40 and a request at 45, the oldest leaves at 60, so the answer is to wait
// 15 seconds.
std::optional<HttpReply> AuthService::limitSends(const QString& contact) {
    const qint64 now = nowSeconds();
    QList<qint64>& sends = m_sendTimes[contact];
    // A send exactly 60 seconds old no longer counts. Times are appended as they come, so first()
    // below is the earliest one kept.
    sends.removeIf([now](qint64 at) { return at <= now - kSendWindowSeconds; });
    if (sends.size() >= kSendsPerWindow) {
        const qint64 wait = std::max<qint64>(1, sends.first() + kSendWindowSeconds - now);
        const bool byEmail = contact.startsWith(u"email:");
        return authError(
            429, byEmail ? "over_email_send_rate_limit" : "over_sms_send_rate_limit",
            QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(wait));
    }
    // Only allowed sends are recorded, so repeated refused requests do not lengthen the wait.
    sends.append(now);
    return std::nullopt;
}

QString AuthService::contactOfQuery(const HttpRequest& request) {
    if (const auto email = request.queryValue(QStringLiteral("email"))) {
        return emailKey(*email);
    }
    if (const auto phone = request.queryValue(QStringLiteral("phone"))) {
        return QStringLiteral("phone:") + phoneDigits(*phone);
    }
    return {};
}

// Makes a waiting code expire at once. The entry stays in m_codes with a time that consumeCode no
// longer accepts, so the next try takes its ordinary mismatch path.
HttpReply AuthService::expireCode(const HttpRequest& request) {
    const auto it = m_codes.find(contactOfQuery(request));
    if (it == m_codes.end()) {
        return HttpReply::json(
            404, Json{{"error", "not_found"}, {"message", "No code is waiting at that contact."}});
    }
    it->expiresAt = nowSeconds() - 1;
    return HttpReply::json(200, Json{{"expired", true}});
}

HttpReply AuthService::latestCode(const HttpRequest& request) const {
    const QString contact = contactOfQuery(request);
    const auto it = m_latestCodes.constFind(contact);
    if (contact.isEmpty() || it == m_latestCodes.constEnd()) {
        return HttpReply::json(
            404, Json{{"error", "not_found"}, {"message", "No code was sent to that contact."}});
    }
    return HttpReply::json(200, Json{{"code", it->toStdString()}});
}

// Works out the role and claims a request runs with. The bearer token decides when there is one,
// otherwise the API key. Without requireApiKey the key is not verified, so a request with no
// bearer token is refused. Sessions are not looked up, so claims without a session_id can pass.
std::optional<Caller> AuthService::callerFor(const HttpRequest& request, bool requireApiKey,
                                             HttpReply* refusal) const {
    QByteArray apiKey = request.header("apikey");
    if (apiKey.isEmpty()) {
        apiKey = request.queryValue(QStringLiteral("apikey")).value_or(QString()).toUtf8();
    }
    std::optional<Json> keyClaims;
    if (requireApiKey) {
        keyClaims = m_signer.verify(apiKey);
        if (!keyClaims) {
            *refusal = HttpReply::json(
                401, Json{{"message", apiKey.isEmpty() ? "No API key found in request" : "Invalid API key"},
                          {"hint", "Send the anonymous key in the apikey header."}});
            return std::nullopt;
        }
    }
    const QByteArray bearer = request.bearerToken();
    // A bearer token that fails verification is refused, not replaced by the key's claims.
    std::optional<Json> claims = bearer.isEmpty() ? keyClaims : m_signer.verify(bearer);
    if (!claims) {
        *refusal = HttpReply::json(401, Json{{"code", "PGRST301"},
                                             {"details", nullptr},
                                             {"hint", nullptr},
                                             {"message", bearer.isEmpty() ? "No authorization token was sent"
                                                                          : "JWT expired or invalid"}});
        return std::nullopt;
    }
    const QString role = textMember(*claims, "role");
    if (role != u"anon" && role != u"authenticated" && role != u"service_role") {
        *refusal = HttpReply::json(401, Json{{"code", "PGRST301"},
                                             {"details", nullptr},
                                             {"hint", nullptr},
                                             {"message", "JWT role is not allowed"}});
        return std::nullopt;
    }
    return Caller{role.toLatin1(), *claims};
}

} // namespace dadav::devstack
