// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_config.h"
#include "core/backend/backend_errors.h"

#include <QCoroTask>

#include <memory>

namespace dadav {

class SessionStore;

[[nodiscard]] bool isBackendConfigured(const BackendConfig& config);

// Creates the window's one backend client (PKCE sign-in, automatic token renewal on) and puts the
// stored session in place without a network round trip: a stored session that cannot be read is
// logged ("Error while setting initial session") and the client starts signed out; with none stored
// the client publishes an initial-session event without a session. An expired stored session is
// renewed in the background (or ends signed out when it cannot be); such failures are only logged.
// The client keeps `store` alive. Throws BackendNotConfiguredError.
[[nodiscard]] QCoro::Task<std::shared_ptr<BackendClient>>
initSupabase(BackendConfig config, std::shared_ptr<SessionStore> store, Clock& clock = Clock::system());

// The same steps for a client the caller already holds; a second call does nothing.
[[nodiscard]] QCoro::Task<void> initSupabase(BackendClient& client);

// The app came back to the foreground: the client checks its token at once and keeps renewing it.
void onAppResumed(BackendClient& client);

} // namespace dadav
