// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/scoped_client.h"

#include "core/backend/session_store.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// The client and the store it keeps its session in, dropped together.
struct ScopedClientParts {
    ScopedClientParts(BackendConfig config, Clock& clock)
        : store(clock)
        , client(std::move(config), store, clock) {}
    InMemorySessionStore store;
    BackendClient client;
};

} // namespace

std::shared_ptr<BackendClient> makeScopedBackendClient(const BackendConfig& main, Clock& clock) {
    BackendConfig config;
    config.url = main.url;
    config.anonKey = main.anonKey;
    config.autoRefreshToken = false;
    auto parts = std::make_shared<ScopedClientParts>(std::move(config), clock);
    return std::shared_ptr<BackendClient>(parts, &parts->client);
}

QCoro::Task<void> seedWithoutRefreshToken(BackendClient& scoped, const AuthSession& session) {
    Json seeded = session.toJson();
    seeded["refresh_token"] = nullptr;
    co_await scoped.auth().seedSession(std::move(seeded));
}

} // namespace dadav
