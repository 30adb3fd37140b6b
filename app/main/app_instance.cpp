// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/app_instance.h"

#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_store.h"
#include "core/backend/supabase_init.h"
#include "core/crash/crash_providers.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "desktop/cad/cad_recovery_gate.h"
#include "desktop/channels/host_channels.h"
#include "desktop/close/desktop_close_handler.h"
#include "desktop/presentation/ui/desktop_presentation_app.h"
#include "engine/engine_handle.h"
#include "main/startup_views.h"
#include "main/window_overrides.h"
#include "routes/app_routes.h"
#include "session/session_overrides.h"
#include "shell/root/dadav_app.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace dadav {

Q_LOGGING_CATEGORY(lcStartup, "dadav.startup")

AppInstance::AppInstance(engine::EngineHandle& engine, AppConfig config, std::optional<StartupSteps> steps)
    : m_engine(engine)
    , m_launchArguments(engine.arguments())
    , m_config(std::move(config))
    , m_network(new QNetworkAccessManager(this))
    , m_steps(steps ? std::move(*steps) : defaultStartupSteps(m_config, *m_network)) {}

// The failure handler is set through a free function and would stay behind when this object goes.
// It is installed right after the reporter is stored, so a set m_crashReporter tells that there is
// one to take back; an instance that was never started leaves the handler alone.
AppInstance::~AppInstance() {
    if (m_crashReporter)
        setDetachedFailureHandler({});
}

// The root is made first, so that a failure in any later step has a page to appear on. What the
// steps in the try block throw does not reach the caller, who gets the root with the error view
// instead.
std::unique_ptr<QWidget> AppInstance::start() {
    auto root = createStartupRoot(m_engine.viewParent());
    // The caller owns the root; this QPointer turns null when it is deleted, which is why later
    // steps test it before they touch the page.
    m_root = root.get();
    try {
        initializeCadRecoveryProcessGate();
        // Registered ahead of the backend, so that the window can be closed while start-up still
        // waits. The lambda shares the registry instead of holding `this`, so the registry lives
        // as long as the handler does.
        registerDesktopCloseHandler(m_engine.messenger(),
                                    [vetoes = m_closeVetoes] { return vetoes->requestExit(); });
        m_crashReporter = m_steps.startCrashReporting(crashReporterOptions(m_config));
        // From now on failures that nobody awaits leave through the privacy filter too.
        std::weak_ptr<crash::CrashReporter> reporter = m_crashReporter;
        // The reporter is held weakly, so that the handler does not keep it alive beyond this
        // instance.
        setDetachedFailureHandler([reporter](std::exception_ptr error, const QString&) {
            crash::reportInBackground(reporter.lock(), error);
        });
    } catch (...) {
        // Here startupFinished() is emitted before start() returns, so a listener has to be
        // connected before the call. A failure ahead of the reporter's creation is shown but not
        // sent.
        fail(std::current_exception());
        return root;
    }
    // Subscribed before the coroutine starts, since its first step may already read the store.
    if (m_steps.sessionStore)
        m_storeWaiting = m_steps.sessionStore->waitingStream().subscribe(
            [this](bool waiting) { showKeyringWait(waiting); });
    // A QCoro task runs at once up to its first suspension, so initBackend is called inside
    // start(). When nothing suspends, the whole start-up can be over before the root is returned.
    runDetached(runStartup(), QStringLiteral("start-up"));
    return root;
}

QCoro::Task<void> AppInstance::runStartup() {
    // The instance may be destroyed while initBackend is suspended. Results are therefore
    // collected in locals, which live in the coroutine's frame, and no member is touched after the
    // wait until `self` has been checked.
    const QPointer<AppInstance> self(this);
    std::shared_ptr<BackendClient> backend;
    bool configured = true;
    std::exception_ptr failure;
    try {
        backend = co_await m_steps.initBackend();
    } catch (const BackendNotConfiguredError& error) {
        // Not a fault of this run: the app goes on signed out and says so where the member signs in.
        qCWarning(lcStartup).noquote() << error.what();
        configured = false;
    } catch (...) {
        // Only kept here: fail() works on members, which may be gone until the check below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // From here on a late notice from the store must not replace the content set below.
    m_storeWaiting.close();
    if (failure) {
        fail(failure);
        co_return;
    }
    try {
        // The order counts: makeContainer() hands m_backend to the container, and both views are
        // built from m_container.
        m_backend = std::move(backend);
        // False only after a BackendNotConfiguredError. A null client that came without an error
        // leaves it true, though the view is still chosen by m_backend.
        m_backendConfigured = configured;
        m_container = makeContainer();
        if (m_backend) {
            // Back in the foreground, the session's token is checked at once and renewal goes on.
            std::weak_ptr<BackendClient> weak = m_backend;
            // With `this` as context the connection ends with the instance, and the weak pointer
            // keeps it from prolonging the client's life.
            connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                    [weak](Qt::ApplicationState state) {
                        if (state == Qt::ApplicationActive)
                            if (auto client = weak.lock())
                                onAppResumed(*client);
                    });
        }
        // Without a root, because its owner has deleted it, start-up still ends in Running.
        if (m_root) {
            // Without a backend client nothing of the root view can run; the sign-in screen says why.
            // Either view is built in its place, so that its widgets are styled once.
            setStartupContent(
                *m_root, m_backend ? static_cast<QWidget*>(new DadavApp(*m_container, std::nullopt, m_root))
                                   : createUnconfiguredView(m_container->read(hapticsProvider), m_root));
        }
        m_state = StartupState::Running;
        Q_EMIT startupFinished();
    } catch (...) {
        fail(std::current_exception());
    }
}

std::unique_ptr<ProviderContainer> AppInstance::makeContainer() const {
    const std::filesystem::path supportDir = m_steps.appSupportDir.value_or(std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()));
    // m_backend is null when the configuration cannot be used, and the container is made all the
    // same, because the unconfigured view reads its haptics from it. The API address is apiBase,
    // or siteUrl when that is empty.
    return WindowOverrides()
        .preferences(m_steps.preferences)
        .appSupportDir(supportDir)
        .apiSiteUrl(m_config.apiBase.isEmpty() ? m_config.siteUrl : m_config.apiBase)
        .backend(m_backend)
        .with(overrideWithValue(launchArgumentsProvider, m_launchArguments))
        .with(overrideWithValue(crash::crashReporterProvider, m_crashReporter))
        .with(overrideWithValue(hostMessengerProvider, &m_engine.messenger()))
        .with(sessionOverrides())
        .with(appRouterOverride())
        .with(appScreenSlotsOverride())
        .container();
}

// Acts only on a change during Starting: later notices must not cover the app or the error view,
// and a repeated value would rebuild the same page. A first `false` does nothing, as the flag
// starts out false.
void AppInstance::showKeyringWait(bool waiting) {
    if (!m_root || m_state != StartupState::Starting || waiting == m_keyringWaitShown)
        return;
    m_keyringWaitShown = waiting;
    setStartupContent(*m_root, waiting ? createKeyringWaitView(m_root) : new QWidget(m_root));
}

// Page, state and signal come before the report, so that neither the member nor a listener waits
// for the send.
void AppInstance::fail(std::exception_ptr error) {
    // Lower case: the reason ends the sentence "DADAV could not start: …".
    const QString reason = describeUiError(error, QStringLiteral("unknown error"));
    qCCritical(lcStartup).noquote() << "start-up failed:" << reason;
    if (m_root)
        setStartupContent(*m_root, createStartupErrorView(reason, m_root));
    m_state = StartupState::Failed;
    Q_EMIT startupFinished();
    // The coroutine lambda takes parameters instead of captures: parameters are copied into the
    // coroutine's frame, while captures would go with the temporary lambda at the end of the
    // statement.
    if (const auto reporter = m_crashReporter) {
        // The reporter filters the event; it is kept alive here for as long as the send runs.
        runDetached(
            [](std::shared_ptr<crash::CrashReporter> reporter, std::exception_ptr error)
                -> QCoro::Task<void> { (void)co_await reporter->captureException(error); }(reporter, error),
            QStringLiteral("start-up crash report"));
    }
}

std::unique_ptr<QWidget> createPresentationRoot(const QStringList& arguments, const AppConfig& config) {
    std::optional<BackendConfig> backend;
    // A problem is logged, not thrown: the window still opens, without a backend, and shows its
    // fallback line.
    if (const auto problem = config.backendProblem())
        qCWarning(lcStartup).noquote() << "presentation without backend:" << *problem;
    else
        backend = config.backendConfig();
    return std::make_unique<DesktopPresentationApp>(arguments, std::move(backend));
}

} // namespace dadav
