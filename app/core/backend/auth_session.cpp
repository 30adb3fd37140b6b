// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/auth_session.h"

#include "core/backend/backend_config.h"

namespace dadav {

// Turns the service's JSON into sessions and users and back, and names the key a session is stored
// under. AuthSession::fromJson() reads the tokens, settles the expiry and passes the `user` member
// to AuthUser::fromJson(); toJson() writes a form that fromJson() can read again. The key uses the
// host's first label, so `abc.example.com` gives `sb-abc-auth-token`.
QString BackendConfig::sessionKey() const {
    const QString host = url.host();
    const QString label = host.section(u'.', 0, 0);
    return QStringLiteral("sb-") + label + QStringLiteral("-auth-token");
}

namespace {

// Missing and null both become an empty object, so callers can look up metadata without a null
// check; another type is an error.
Json objectOrEmpty(const Json& json, std::string_view key) {
    const Json* value = json::member(json, key);
    if (!value || value->is_null())
        return Json::object();
    if (!value->is_object())
        throw JsonFormatError(std::string(key), "expected an object");
    return *value;
}

} // namespace

AuthUser AuthUser::fromJson(const Json& json) {
    AuthUser user;
    user.id = json::text(json, "id");
    if (user.id.isEmpty())
        throw JsonFormatError("id", "empty user id");
    user.isAnonymous = json::flag(json, "is_anonymous");
    user.email = json::textOrNull(json, "email");
    user.phone = json::textOrNull(json, "phone");
    user.userMetadata = objectOrEmpty(json, "user_metadata");
    user.appMetadata = objectOrEmpty(json, "app_metadata");
    // Kept whole because toJson() writes this object back, including members that have no field
    // here.
    user.raw = json;
    return user;
}

AuthSession AuthSession::fromJson(const Json& json, Timestamp now, bool refreshable) {
    AuthSession session;
    session.accessToken = json::text(json, "access_token");
    session.refreshToken = refreshable ? json::text(json, "refresh_token")
                                       : json::textOrNull(json, "refresh_token").value_or(QString());
    // A refreshable session needs both tokens. Otherwise an empty refresh token is allowed, but
    // never an empty access token.
    if (session.accessToken.isEmpty() || (refreshable && session.refreshToken.isEmpty()))
        throw JsonFormatError("access_token", "the answer holds no session");
    session.tokenType = json::textOrNull(json, "token_type").value_or(QStringLiteral("bearer"));
    // The absolute time wins. A stored session has to keep its original expiry, which a lifetime
    // counted from `now` would push back at each load.
    if (const auto at = json::wholeOrNull(json, "expires_at")) {
        session.expiresAt = Timestamp(std::chrono::seconds(*at));
    } else {
        session.expiresAt = now + std::chrono::seconds(json::wholeOrNull(json, "expires_in").value_or(3600));
    }
    const Json* user = json::member(json, "user");
    if (!user || !user->is_object())
        throw JsonFormatError("user", "expected an object");
    session.user = AuthUser::fromJson(*user);
    return session;
}

Json AuthSession::toJson() const {
    Json out = Json::object();
    out["access_token"] = accessToken.toStdString();
    out["token_type"] = tokenType.toStdString();
    // Cut to whole seconds, the unit in which fromJson() reads it.
    out["expires_at"] = std::chrono::duration_cast<std::chrono::seconds>(expiresAt.sinceEpoch()).count();
    out["refresh_token"] = refreshToken.isEmpty() ? Json(nullptr) : Json(refreshToken.toStdString());
    out["user"] = user.raw;
    return out;
}

} // namespace dadav
