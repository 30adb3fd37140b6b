// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/window_overrides.h"

#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/http/http_client.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"

namespace dadav {

// Collects the services a window starts with through chained setters and turns them into the list
// of overrides its provider container is built from. The setters only store what they get, so
// calls of different setters may come in any order, except that overrides added through with()
// keep the order they came in. overrides() makes a new list from the stored members on each call,
// services first and additions last, and container() passes such a list to a new container.
WindowOverrides::WindowOverrides()
    : m_preferences(std::make_shared<InMemoryPreferences>()) {}

WindowOverrides& WindowOverrides::preferences(std::shared_ptr<Preferences> preferences) {
    // A null store becomes a fresh in-memory one, so m_preferences is never null and overrides()
    // can pass it on unchecked.
    m_preferences = preferences ? std::move(preferences) : std::make_shared<InMemoryPreferences>();
    return *this;
}

WindowOverrides& WindowOverrides::appSupportDir(std::filesystem::path dir) {
    m_appSupportDir = std::move(dir);
    return *this;
}

WindowOverrides& WindowOverrides::apiSiteUrl(QString url) {
    m_apiSiteUrl = std::move(url);
    return *this;
}

WindowOverrides& WindowOverrides::backend(std::shared_ptr<BackendClient> client) {
    m_backend = std::move(client);
    return *this;
}

WindowOverrides& WindowOverrides::with(Override override) {
    m_more.push_back(std::move(override));
    return *this;
}

WindowOverrides& WindowOverrides::with(std::vector<Override> overrides) {
    for (Override& override : overrides)
        m_more.push_back(std::move(override));
    return *this;
}

std::vector<Override> WindowOverrides::overrides() const {
    std::vector<Override> out{overrideWithValue(preferencesProvider, m_preferences)};
    if (m_appSupportDir)
        out.push_back(overrideWithValue(appSupportDirProvider, *m_appSupportDir));
    if (m_apiSiteUrl)
        out.push_back(overrideWithValue(apiSiteUrlProvider, *m_apiSiteUrl));
    if (m_backend) {
        out.push_back(overrideWithValue(supabaseProvider, m_backend));
        // The window is offline while its backend gives no answer; the auth service's health path
        // is the probe (any answer counts).
        const std::shared_ptr<HttpClient> http(m_backend, &m_backend->http());
        // The http pointer shares ownership of the whole backend client while pointing at the
        // HttpClient inside it, so whoever keeps it keeps the client alive too.
        out.push_back(overrideWithValue(
            backendReachabilityProvider,
            watchBackendTraffic(http, http->resolve(QUrl(QStringLiteral("/auth/v1/health"))),
                                m_backend->clock())));
    }
    // Copied, not moved: overrides() is const and may be called again for another container.
    out.insert(out.end(), m_more.begin(), m_more.end());
    return out;
}

std::unique_ptr<ProviderContainer> WindowOverrides::container() const {
    return std::make_unique<ProviderContainer>(overrides());
}

} // namespace dadav
