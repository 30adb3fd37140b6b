// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/startup_steps.h"

#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/keychain_session_store.h"
#include "core/backend/supabase_init.h"
#include "core/prefs/preferences.h"
#include "main/app_version.h"

#include <QStandardPaths>

namespace dadav {

namespace {

// The session store keeps its secrets in the desktop secret store and only a marker in the
// preferences, which must therefore live as long as the store does.
struct SessionStorage {
    explicit SessionStorage(std::shared_ptr<Preferences> prefs)
        : preferences(std::move(prefs))
        , store(*preferences) {}
    std::shared_ptr<Preferences> preferences;
    KeychainSessionStore store;
};

QCoro::Task<std::shared_ptr<BackendClient>> initBackendFromConfig(AppConfig config,
                                                                  std::shared_ptr<SessionStore> store) {
    BackendConfig backend = config.backendConfig(); // throws BackendNotConfiguredError
    co_return co_await initSupabase(std::move(backend), std::move(store), Clock::system());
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
    std::shared_ptr<Preferences> preferences =
        std::make_shared<JsonFilePreferences>(JsonFilePreferences::defaultFile());
    auto storage = std::make_shared<SessionStorage>(preferences);
    std::shared_ptr<SessionStore> store(storage, &storage->store);
    return {
        .startCrashReporting =
            [&network](crash::CrashReporterOptions options) {
                return crash::CrashReporter::create(std::move(options), network, Clock::system());
            },
        .initBackend = [config, store] { return initBackendFromConfig(config, store); },
        .sessionStore = store,
        .preferences = preferences,
        .appSupportDir = std::filesystem::path(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()),
    };
}

} // namespace dadav
