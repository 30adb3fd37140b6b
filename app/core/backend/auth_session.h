// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace dadav {

struct AuthUser {
    QString id;
    bool isAnonymous = false;
    std::optional<QString> email;
    std::optional<QString> phone;
    Json userMetadata = Json::object();
    Json appMetadata = Json::object();
    Json raw = Json::object(); // the service's whole user object

    // Throws JsonFormatError when `id` is missing or a member has the wrong type.
    [[nodiscard]] static AuthUser fromJson(const Json& json);
};

struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    Timestamp expiresAt;
    AuthUser user;

    // The service's session object. `now` fills `expires_at` when only `expires_in` is given. A
    // session handed to a throw-away client may hold a null refresh token (`refreshable` false).
    [[nodiscard]] static AuthSession fromJson(const Json& json, Timestamp now, bool refreshable = true);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] bool expiresWithin(Timestamp now, std::chrono::seconds margin) const {
        return expiresAt - now <= std::chrono::duration_cast<Timestamp::Micros>(margin);
    }
};

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };

struct AuthStateEvent {
    AuthChangeEvent event = AuthChangeEvent::InitialSession;
    std::optional<AuthSession> session; // the session after the event
};

} // namespace dadav
