// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/auth_session.h"
#include "core/backend/backend_client.h"
#include "core/state/provider.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

// The window's backend client. Start-up overrides this in the window's container with the client
// initSupabase() made; a read without that override throws StateError.
extern const Provider<std::shared_ptr<BackendClient>> supabaseProvider;

// The client's auth-state events; a new listener first receives the latest one.
extern const StreamProvider<AuthStateEvent> authStateProvider;

// The user of the client's current session, or none; recomputed after every auth-state event.
extern const Provider<std::optional<AuthUser>> currentUserProvider;

// The signed-in member's id, or none. Watch this rather than currentUserProvider where only the
// member matters: a token renewal for the same member stops here.
extern const Provider<std::optional<QString>> currentUserIdProvider;

extern const Provider<bool> isSignedInProvider;

// The id of the member signed in on `client` at this moment; none when signed out.
[[nodiscard]] std::optional<QString> signedInUserId(BackendClient& client);
// The same id for the repositories that act only for a signed-in member; throws StateError
// "No member is signed in." when signed out.
[[nodiscard]] QString requireSignedInUserId(BackendClient& client);
// Whether a member id is the one signed in on `client` at the moment of the call; false once the
// client is gone. Holds the client weakly, for stores that must not keep it alive.
[[nodiscard]] std::function<bool(const QString&)> signedInMemberCheck(std::weak_ptr<BackendClient> client);

} // namespace dadav
