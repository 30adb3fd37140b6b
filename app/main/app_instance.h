// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/value_stream.h"
#include "core/config/app_config.h"
#include "desktop/close/close_veto_registry.h"
#include "main/startup_steps.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace dadav {

namespace engine {
class EngineHandle;
}

class BackendClient;
class ProviderContainer;

enum class StartupState { Starting, Running, Failed };

// Everything of one main-window engine: its launch arguments, crash reporting, backend client,
// provider container and channel handlers. Nothing of it is shared with another engine.
class AppInstance final : public QObject {
    Q_OBJECT
public:
    // Keeps the engine's arguments as they are. Without `steps` the real ones for `config` are used.
    AppInstance(engine::EngineHandle& engine, AppConfig config,
                std::optional<StartupSteps> steps = std::nullopt);
    ~AppInstance() override;

    // Runs start-up in its order and answers the root widget at once: an empty near-black page that
    // the root view fills once the backend is ready (or a one-line error view when start-up fails).
    // While the session store is slow to answer meanwhile, the page says that the keyring is waited
    // for.
    [[nodiscard]] std::unique_ptr<QWidget> start();

    // The launch arguments, unchanged and in order (empty when none were given); read-only.
    [[nodiscard]] const QStringList& launchArguments() const { return m_launchArguments; }
    [[nodiscard]] StartupState state() const { return m_state; }
    // False when the build's backend configuration cannot be used: the app runs signed out.
    [[nodiscard]] bool backendConfigured() const { return m_backendConfigured; }
    [[nodiscard]] const std::shared_ptr<BackendClient>& backend() const { return m_backend; }
    [[nodiscard]] ProviderContainer* container() const { return m_container.get(); }
    [[nodiscard]] crash::CrashReporter* crashReporter() const { return m_crashReporter.get(); }
    [[nodiscard]] CloseVetoRegistry& closeVetoes() { return *m_closeVetoes; }

Q_SIGNALS:
    // Start-up reached Running or Failed.
    void startupFinished();

private:
    QCoro::Task<void> runStartup();
    void fail(std::exception_ptr error);
    // Shows or takes away the keyring line of the start-up page while start-up runs.
    void showKeyringWait(bool waiting);
    // The window's provider container over its services: backend client, preferences, folders.
    [[nodiscard]] std::unique_ptr<ProviderContainer> makeContainer() const;

    engine::EngineHandle& m_engine;
    const QStringList m_launchArguments;
    AppConfig m_config;
    QNetworkAccessManager* m_network;
    StartupSteps m_steps;
    std::shared_ptr<CloseVetoRegistry> m_closeVetoes = std::make_shared<CloseVetoRegistry>();
    std::shared_ptr<crash::CrashReporter> m_crashReporter;
    std::shared_ptr<BackendClient> m_backend;
    std::unique_ptr<ProviderContainer> m_container;
    QPointer<QWidget> m_root;
    ValueStream<bool>::Subscription m_storeWaiting;
    StartupState m_state = StartupState::Starting;
    bool m_backendConfigured = true;
    bool m_keyringWaitShown = false;
};

// The root widget of a presentation window: DesktopPresentationApp with the arguments as given and
// the build's backend configuration. Starts none of the main window's services.
[[nodiscard]] std::unique_ptr<QWidget> createPresentationRoot(const QStringList& arguments,
                                                              const AppConfig& config);

} // namespace dadav
