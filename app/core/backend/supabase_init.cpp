// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/supabase_init.h"

#include "core/backend/session_store.h"

namespace dadav {

namespace {

// The client refers to its store; both live and go together.
struct ClientWithStore {
    ClientWithStore(BackendConfig config, std::shared_ptr<SessionStore> s, Clock& clock)
        : store(std::move(s))
        , client(std::move(config), *store, clock) {}
    std::shared_ptr<SessionStore> store;
    BackendClient client;
};

} // namespace

bool isBackendConfigured(const BackendConfig& config) {
    const QString scheme = config.url.scheme();
    return config.url.isValid() && (scheme == u"http" || scheme == u"https") &&
           !config.url.host().isEmpty() && !config.anonKey.trimmed().isEmpty();
}

QCoro::Task<std::shared_ptr<BackendClient>> initSupabase(BackendConfig config,
                                                         std::shared_ptr<SessionStore> store, Clock& clock) {
    if (!isBackendConfigured(config))
        throw BackendNotConfiguredError();
    if (!store)
        throw std::invalid_argument("initSupabase: no session store");
    config.autoRefreshToken = true;
    auto holder = std::make_shared<ClientWithStore>(std::move(config), std::move(store), clock);
    std::shared_ptr<BackendClient> client(holder, &holder->client);
    co_await initSupabase(*client);
    co_return client;
}

QCoro::Task<void> initSupabase(BackendClient& client) {
    co_await client.auth().initialize();
}

void onAppResumed(BackendClient& client) {
    if (client.config().autoRefreshToken)
        client.auth().resumeAutoRefresh();
}

} // namespace dadav
