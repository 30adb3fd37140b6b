// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/startup_steps.h"

#include "core/async/clock.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/keychain_session_store.h"
#include "core/prefs/preferences.h"
#include "main/app_version.h"

namespace dadav {

namespace {

// What a backend client needs to outlive it: its session store and the preferences behind that.
struct BackendOwner {
    std::unique_ptr<JsonFilePreferences> preferences;
    std::unique_ptr<KeychainSessionStore> store;
    std::unique_ptr<BackendClient> client;
};

QCoro::Task<std::shared_ptr<BackendClient>> initBackendFromConfig(AppConfig config) {
    BackendConfig backend = config.backendConfig(); // throws BackendNotConfiguredError
    auto owner = std::make_shared<BackendOwner>();
    owner->preferences = std::make_unique<JsonFilePreferences>(JsonFilePreferences::defaultFile());
    owner->store = std::make_unique<KeychainSessionStore>(*owner->preferences);
    owner->client = std::make_unique<BackendClient>(std::move(backend), *owner->store);
    std::shared_ptr<BackendClient> client(owner, owner->client.get());
    // Puts a stored session in place without a round trip; an expired one renews in the background.
    co_await client->auth().initialize();
    co_return client;
}

} // namespace

crash::CrashReporterOptions crashReporterOptions(const AppConfig& config) {
    return {
        .dsn = config.sentryDsn,
        .release = QString::fromLatin1(kAppRelease),
        .dist = QString::fromLatin1(kAppBuild),
        .environment = QStringLiteral("production"),
    };
}

StartupSteps defaultStartupSteps(const AppConfig& config, QNetworkAccessManager& network) {
    return {
        .startCrashReporting =
            [&network](crash::CrashReporterOptions options) {
                return crash::CrashReporter::create(std::move(options), network, Clock::system());
            },
        .initBackend = [config] { return initBackendFromConfig(config); },
    };
}

} // namespace dadav
