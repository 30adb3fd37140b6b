// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/config/app_config.h"
#include "core/crash/crash_reporter.h"

#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace dadav {

class BackendClient;
class Preferences;
class SessionStore;

// The parts of a main window's start-up that reach outside the process, as functions so that
// tests can stand in for them. The order they run in is AppInstance's.
struct StartupSteps {
    // Starts the crash-report client with the privacy settings.
    std::function<std::unique_ptr<crash::CrashReporter>(crash::CrashReporterOptions)> startCrashReporting;
    // The backend client with a stored session put in place. Throws BackendNotConfiguredError when
    // the configuration cannot be used; any other failure ends start-up.
    std::function<QCoro::Task<std::shared_ptr<BackendClient>>()> initBackend;
    // The store initBackend reads the stored session from; while it is slow to answer, the start-up
    // page says that the keyring is waited for. None: nothing is watched.
    std::shared_ptr<SessionStore> sessionStore;
    // The window's preferences store, shared with the session store; in memory when not given.
    std::shared_ptr<Preferences> preferences;
    // The application-support folder; the platform's when not given.
    std::optional<std::filesystem::path> appSupportDir;
};

// The real steps: crash reports to the configured DSN (an empty one sends nowhere) over `network`,
// and the backend client of `config` with its session in the desktop secret store.
[[nodiscard]] StartupSteps defaultStartupSteps(const AppConfig& config, QNetworkAccessManager& network);

// The crash-report settings of the main window.
[[nodiscard]] crash::CrashReporterOptions crashReporterOptions(const AppConfig& config);

} // namespace dadav
