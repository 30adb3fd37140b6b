// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/desktop_system.h"

#include "host/host_window.h"

#include <stdexcept>
#include <system_error>
#include <thread>

namespace dadav::host {

namespace {

using platform::PackageServices;
using platform::RunAtLogin;

const QString kStartupTaskId = QStringLiteral("DADAVStartup");
const QString kFailedCode = QStringLiteral("system_settings_failed");
const QString kFailedMessage = QStringLiteral("Windows could not complete this request. Try again.");

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

} // namespace

QString startupTaskStateText(PackageServices::StartupTaskState state) {
    switch (state) {
    case PackageServices::StartupTaskState::DisabledByUser:
        return QStringLiteral("requiresApproval");
    case PackageServices::StartupTaskState::Enabled:
    case PackageServices::StartupTaskState::EnabledByPolicy:
        return QStringLiteral("enabled");
    case PackageServices::StartupTaskState::DisabledByPolicy:
        return QStringLiteral("unavailable");
    case PackageServices::StartupTaskState::Disabled:
    case PackageServices::StartupTaskState::Other:
        break;
    }
    return QStringLiteral("disabled");
}

bool hasPackageIdentity(PackageServices& packages) {
    const std::int32_t result = packages.currentPackageFullNameResult();
    if (result == 15700)
        return false;
    if (result == 122)
        return true;
    fail("package identity");
}

QString applyLaunchAtLogin(const DesktopSystemServices& services, const QString& method, bool enable) {
    const bool set = method == QLatin1String("setLaunchAtLogin");
    if (hasPackageIdentity(*services.packages)) {
        if (set && enable)
            return startupTaskStateText(services.packages->requestEnableStartupTask(kStartupTaskId));
        if (set)
            services.packages->disableStartupTask(kStartupTaskId);
        return startupTaskStateText(services.packages->startupTaskState(kStartupTaskId));
    }

    const auto path = services.process->executablePath();
    if (!path)
        fail("executable path");
    const QString command = services.runAtLogin->commandFor(*path);
    const RunAtLogin::Read stored = services.runAtLogin->read();
    if (stored.result == RunAtLogin::Result::Failed)
        fail("read login entry");
    const bool registered = stored.result == RunAtLogin::Result::Success && stored.command == command;
    if (set && enable) {
        if (services.runAtLogin->write(command) != RunAtLogin::Result::Success)
            fail("write login entry");
        return QStringLiteral("registered");
    }
    if (set) {
        // An entry that starts another copy of the program is not ours to remove.
        if (registered && services.runAtLogin->remove() == RunAtLogin::Result::Failed)
            fail("remove login entry");
        return QStringLiteral("disabled");
    }
    return registered ? QStringLiteral("registered") : QStringLiteral("disabled");
}

QString queryUpdateStatus(const DesktopSystemServices& services, const QString& method) {
    const bool check = method == QLatin1String("checkForUpdates");
    if (hasPackageIdentity(*services.packages)) {
        if (services.packages->hasAppInstallerInfo()) {
            if (!check)
                return QStringLiteral("appInstaller");
            switch (services.packages->checkUpdateAvailability()) {
            case PackageServices::UpdateAvailability::NoUpdates:
                return QStringLiteral("upToDate");
            case PackageServices::UpdateAvailability::Available:
            case PackageServices::UpdateAvailability::Required:
                return QStringLiteral("available");
            case PackageServices::UpdateAvailability::Unknown:
            case PackageServices::UpdateAvailability::Error:
                break;
            }
            return QStringLiteral("unavailable");
        }
        return services.packages->signedByStore() ? QStringLiteral("store") : QStringLiteral("manual");
    }
    if (!services.updates->active())
        return QStringLiteral("manual");
    if (!check)
        return QStringLiteral("direct");
    services.updates->checkForUpdatesWithUi();
    return QStringLiteral("checking");
}

void DesktopSystem::Completion::run() const {
    if (failed)
        result->error(kFailedCode, kFailedMessage);
    else
        result->success(engine::EncodableValue(text));
}

DesktopSystem::DesktopSystem(QObject* window, platform::MessagePoster& poster, DesktopSystemServices services)
    : m_state(std::make_shared<State>())
    , m_services(services) {
    m_state->window = window;
    m_state->poster = &poster;
}

DesktopSystem::~DesktopSystem() {
    stop();
}

void DesktopSystem::submit(const QString& method, bool argument,
                           std::unique_ptr<engine::MethodResult> result) {
    if (!m_state)
        return;
    Request request{m_state, std::shared_ptr<engine::MethodResult>(std::move(result)), method, argument,
                    m_services};
    try {
        std::thread([request] { runRequest(request); }).detach();
    } catch (const std::system_error&) {
        // No worker: the call fails like a failing system service.
        Completion{request.result, QString(), true}.run();
    }
}

void DesktopSystem::runRequest(const Request& request) {
    // COM has no Linux counterpart; the apartment steps fall away.
    Completion completion{request.result, QString(), false};
    try {
        if (request.method == QLatin1String("getLaunchAtLogin") ||
            request.method == QLatin1String("setLaunchAtLogin"))
            completion.text = applyLaunchAtLogin(request.services, request.method, request.argument);
        else
            completion.text = queryUpdateStatus(request.services, request.method);
    } catch (const std::exception&) {
        completion.failed = true;
        completion.text.clear();
    }
    State& state = *request.state;
    std::lock_guard lock(state.lock);
    if (!state.window)
        return;
    state.completions.push_back(std::move(completion));
    // The post never blocks; holding the lock keeps the window from going in between.
    if (!state.poster->post(state.window, HostWindow::kDesktopSystemResultMessage, 0, 0))
        state.completions.pop_back();
}

void DesktopSystem::drainCompletions() {
    if (!m_state)
        return;
    std::deque<Completion> taken;
    {
        std::lock_guard lock(m_state->lock);
        taken.swap(m_state->completions);
    }
    for (const Completion& completion : taken)
        completion.run();
}

void DesktopSystem::stop() {
    if (!m_state)
        return;
    std::deque<Completion> dropped;
    {
        std::lock_guard lock(m_state->lock);
        m_state->window = nullptr;
        dropped.swap(m_state->completions);
    }
    m_state.reset();
}

} // namespace dadav::host
