// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/auth_session.h"
#include "core/backend/backend_client.h"

#include <QCoroTask>

#include <memory>

namespace dadav {

// A throw-away client of the same project as `main`, for one operation on a member's behalf: no
// automatic renewal, its session in memory only (nothing is persisted), seeded by the caller.
[[nodiscard]] std::shared_ptr<BackendClient> makeScopedBackendClient(const BackendConfig& main, Clock& clock);

// Seeds `scoped` with a copy of `session` whose refresh token is removed, so that the scoped client
// acts with the member's access token but can never renew or rotate the member's own session.
[[nodiscard]] QCoro::Task<void> seedWithoutRefreshToken(BackendClient& scoped, const AuthSession& session);

} // namespace dadav
