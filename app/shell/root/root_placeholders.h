// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stand-in of later work that the root view already calls: the CAD session of a drawing link,
// until the sketch-to-CAD workspace brings its own session source. It keeps the call's shape, so
// that the real one replaces it without a change to the root view.

#include "core/backend/auth_session.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

// What the sketch-to-CAD workspace needs of a member's session to bind a drawing link to it.
struct CadSession {
    QString memberId;
    QString accessToken;
    QString sessionIdentity;
};

// The CAD session of `session`: for a member who is not anonymous, with the identity the access
// token names ("session_id"); none otherwise.
[[nodiscard]] std::optional<CadSession> cadSessionOf(const std::optional<AuthSession>& session);

} // namespace dadav
