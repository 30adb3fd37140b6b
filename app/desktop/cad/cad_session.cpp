// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_session.h"

#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "core/json/json.h"
#include "desktop/cad/cad_project_link.h"

#include <QByteArray>

namespace dadav {

namespace {

// Turns a backend sign-in into the CAD session that tells one sign-in from another. The account id
// and access token go through nativeSessionIdentity, which reads the session id out of the token's
// payload and fails alike for every defect; `of` turns that failure into no session. The source
// applies `of` to the current session, to each auth event and to a renewed session, so all three
// paths accept the same tokens. It keeps no session itself and asks the client each time.
constexpr qsizetype kMaxTokenLength = 65'536;
constexpr qsizetype kMaxPayloadLength = 43'700;
// Still needed beside the text limit: 43,700 characters can decode to 32,775 bytes.
constexpr qsizetype kMaxPayloadBytes = 32'768;

[[noreturn]] void unavailable() {
    throw FormatError("CAD account session is unavailable.");
}

// True for empty text, so the caller tests for that itself. Padding signs are refused.
bool isBase64UrlText(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                        u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool CadSession::expired(const Clock& clock) const {
    // Cut to whole seconds to match the unit of `expiresAt`.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.nowUtc().sinceEpoch()).count();
    return now >= expiresAt;
}

// Looks only at the form of the two ids, not at the token or the expiry.
bool CadSession::hasSessionIdentity() const {
    return isCadDrawingId(userId) && isCadDrawingId(sessionId);
}

QString CadSession::nativeSessionIdentity(const QString& userId, const QString& accessToken) {
    if (!isCadDrawingId(userId) || accessToken.size() > kMaxTokenLength)
        unavailable();
    // Empty parts are kept, so "a..b" has three parts and is caught by the empty payload.
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        unavailable();
    const QString& payload = parts[1];
    // A length of 1 modulo 4 is no base64 at all.
    if (payload.isEmpty() || payload.size() > kMaxPayloadLength || !isBase64UrlText(payload) ||
        payload.size() % 4 == 1)
        unavailable();
    QByteArray padded = payload.toLatin1();
    // The outer modulo keeps a full group unpadded: remainder 2 adds two signs, 3 adds one, 0 adds
    // none.
    padded.append(QByteArray((4 - padded.size() % 4) % 4, '='));
    const auto decoded = QByteArray::fromBase64Encoding(padded, QByteArray::Base64UrlEncoding |
                                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > kMaxPayloadBytes)
        unavailable();
    Json claims;
    try {
        // The parser refuses malformed UTF-8 as it refuses malformed JSON.
        claims = parseJson(decoded.decoded);
    } catch (const FormatError&) {
        unavailable();
    }
    if (!claims.is_object())
        unavailable();
    const auto sub = claims.find("sub");
    const auto sid = claims.find("session_id");
    // Compared exactly, so an account id that differs only in letter case is refused.
    if (sub == claims.end() || !sub->is_string() || QString::fromStdString(sub->get<std::string>()) != userId)
        unavailable();
    if (sid == claims.end() || !sid->is_string())
        unavailable();
    const QString sessionId = QString::fromStdString(sid->get<std::string>());
    if (!isCadDrawingId(sessionId))
        unavailable();
    // One spelling for each id, so that callers can compare sessions as plain text.
    return sessionId.toLower();
}

std::optional<CadSession> CadSession::of(const std::optional<AuthSession>& session) {
    // Every auth session states its expiry (the client fills one in when the service gives none).
    if (!session || session->user.isAnonymous)
        return std::nullopt;
    QString sessionId;
    try {
        sessionId = nativeSessionIdentity(session->user.id, session->accessToken);
    } catch (const FormatError&) {
        return std::nullopt;
    }
    const auto expiresAt =
        std::chrono::duration_cast<std::chrono::seconds>(session->expiresAt.sinceEpoch()).count();
    return CadSession{session->user.id, session->accessToken, sessionId, expiresAt};
}

// Held weakly, so a source does not keep the client alive.
SupabaseCadSessionSource::SupabaseCadSessionSource(const std::shared_ptr<BackendClient>& client)
    : m_client(client) {}

std::optional<CadSession> SupabaseCadSessionSource::current() const {
    const auto client = m_client.lock();
    return client ? CadSession::of(client->auth().currentSession()) : std::nullopt;
}

ValueStream<std::optional<CadSession>> SupabaseCadSessionSource::changes() const {
    const auto client = m_client.lock();
    if (!client)
        return {};
    return mapStream(client->auth().authStateStream(),
                     [](const AuthStateEvent& event) { return CadSession::of(event.session); });
}

QCoro::Task<std::optional<CadSession>> SupabaseCadSessionSource::refresh() {
    // This strong reference lives in the coroutine, so the client outlasts the wait for the
    // renewal.
    const auto client = m_client.lock();
    if (!client)
        co_return std::nullopt;
    const AuthSession renewed = co_await client->auth().refreshSession();
    co_return CadSession::of(renewed);
}

} // namespace dadav
