// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/root/root_placeholders.h"

#include "core/json/json.h"

#include <QByteArray>

namespace dadav {

namespace {

// The "session_id" claim of a JWT's payload, or empty.
QString sessionIdOfToken(const QString& token) {
    // A JWT is header.payload.signature, so any other number of parts is not a token.
    const auto parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    // JWT parts are base64url without padding, which the default decoding options do not cover.
    const QByteArray payload = QByteArray::fromBase64(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // A payload that is not JSON ends as an empty result, the same as a missing claim.
    try {
        const Json claims = Json::parse(payload.toStdString());
        const auto it = claims.find("session_id");
        if (it != claims.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

// Gives a session only when the member id, access token and identity are all non-empty, so callers
// need not check the fields again.
std::optional<CadSession> cadSessionOf(const std::optional<AuthSession>& session) {
    if (!session || session->user.isAnonymous || session->user.id.isEmpty() || session->accessToken.isEmpty())
        return std::nullopt;
    const QString identity = sessionIdOfToken(session->accessToken);
    if (identity.isEmpty())
        return std::nullopt;
    return CadSession{session->user.id, session->accessToken, identity};
}

} // namespace dadav
