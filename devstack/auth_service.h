// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/database.h"
#include "devstack/http_exchange.h"
#include "devstack/jwt.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QString>

#include <optional>

namespace dadav::devstack {

// "/auth/v1": one-time codes by e-mail and phone, verification, PKCE exchange, refresh, the user and
// sign-out, issuing HS256 access tokens with the hosted service's claims. Codes and sessions live in
// memory: a fresh `up` starts without them.
class AuthService final {
public:
    AuthService(Database& db, const JwtSigner& signer, QString issuer);

    [[nodiscard]] HttpReply handle(const HttpRequest& request, const QString& subPath);
    // "<backend>/auth/v1": the backend's own address, under which its storage answers too.
    [[nodiscard]] const QString& issuer() const { return m_issuer; }
    // The dev-only "/__dev/otp?email=…" or "?phone=…": the latest code sent there.
    [[nodiscard]] HttpReply latestCode(const HttpRequest& request) const;
    // The dev-only "POST /__dev/otp/expire?email=…" or "?phone=…": the code waiting there expires
    // now, so that tests see the refusal of an expired code without waiting for it.
    [[nodiscard]] HttpReply expireCode(const HttpRequest& request);
    // Issues the code of an e-mail or phone change ("email:…" or "phone:…") for `userId`.
    void issueChangeCode(const QString& contact, const QString& userId);

    // Who sent a request: the bearer token's claims, else the API key's. `requireApiKey` asks for the
    // "apikey" header (or query parameter) as the hosted gateway does. On refusal answers nullopt and
    // fills `refusal`.
    [[nodiscard]] std::optional<Caller> callerFor(const HttpRequest& request, bool requireApiKey,
                                                  HttpReply* refusal) const;

private:
    struct PendingCode {
        QString code;
        qint64 expiresAt = 0;
        int failedTries = 0;
        QString codeChallenge;
        Json userData = Json::object();
        bool createUser = true;
        // A code that confirms a new e-mail or phone for this existing user, not a sign-in.
        QString changeFor;
    };
    struct FlowState {
        QString userId;
        QString codeChallenge;
        qint64 expiresAt = 0;
    };

    HttpReply sendCode(const HttpRequest& request);
    HttpReply verify(const HttpRequest& request);
    HttpReply verifyLink(const HttpRequest& request);
    HttpReply token(const HttpRequest& request);
    HttpReply user(const HttpRequest& request);
    HttpReply updateUser(const HttpRequest& request);
    HttpReply logout(const HttpRequest& request);
    // The contact key ("email:…" or "phone:…") named by the query of a dev-only request; empty
    // when it names none.
    [[nodiscard]] static QString contactOfQuery(const HttpRequest& request);
    // A refusal when the contact had too many codes sent within the last minute; else records this one.
    std::optional<HttpReply> limitSends(const QString& contact);

    // Checks a code for a contact key ("email:…" or "phone:…") and signs the user in or up.
    std::optional<QString> consumeCode(const QString& contact, const QString& code, HttpReply* refusal,
                                       QString* codeChallenge);
    std::optional<Json> loadUser(const QString& userId);
    Json startSession(const QString& userId);
    std::optional<Json> issueTokens(const QString& sessionId);
    std::optional<QString> sessionUser(const HttpRequest& request, HttpReply* refusal,
                                       QString* sessionId) const;

    Database& m_db;
    const JwtSigner& m_signer;
    QString m_issuer;
    QHash<QString, PendingCode> m_codes;         // by contact key
    QHash<QString, QString> m_latestCodes;       // by contact key, kept after use for the dev endpoint
    QHash<QString, QList<qint64>> m_sendTimes;   // by contact key, the sends of the last minute
    QHash<QString, QString> m_sessions;          // session id -> user id
    QHash<QString, QString> m_refreshTokens;     // live refresh token -> session id
    QHash<QString, QString> m_usedRefreshTokens; // rotated refresh token -> session id
    QHash<QString, FlowState> m_flows;           // PKCE auth code -> flow
};

// {"code": status, "error_code": ..., "msg": ...}, the auth service's error form.
[[nodiscard]] HttpReply authError(int status, const char* errorCode, const QString& message);
[[nodiscard]] QString randomToken(int bytes);

} // namespace dadav::devstack
