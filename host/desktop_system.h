// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/method_channel.h"
#include "host/platform/services.h"

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>

namespace dadav::host {

// The start-up task's state as the app reads it.
[[nodiscard]] QString startupTaskStateText(platform::PackageServices::StartupTaskState state);

// What the workers reach: the package, the login entry, the executable's path and the updater.
struct DesktopSystemServices {
    platform::PackageServices* packages = nullptr;
    platform::RunAtLogin* runAtLogin = nullptr;
    platform::ProcessInfo* process = nullptr;
    platform::Updates* updates = nullptr;
};

// Each throws std::runtime_error when a system service fails.
[[nodiscard]] bool hasPackageIdentity(platform::PackageServices& packages);
[[nodiscard]] QString applyLaunchAtLogin(const DesktopSystemServices& services, const QString& method,
                                         bool enable);
[[nodiscard]] QString queryUpdateStatus(const DesktopSystemServices& services, const QString& method);

// Answers getLaunchAtLogin, setLaunchAtLogin, getUpdateStatus and checkForUpdates of the background
// channel: one detached worker per call, whose result is queued here and answered on the UI thread
// when the window drains the queue after kDesktopSystemResultMessage.
class DesktopSystem final {
public:
    struct Completion {
        std::shared_ptr<engine::MethodResult> result;
        QString text;
        bool failed = false;
        void run() const;
    };
    struct State {
        std::mutex lock;
        QObject* window = nullptr;
        std::deque<Completion> completions;
        platform::MessagePoster* poster = nullptr;
    };
    struct Request {
        std::shared_ptr<State> state;
        std::shared_ptr<engine::MethodResult> result;
        QString method;
        bool argument = false;
        DesktopSystemServices services;
    };

    DesktopSystem(QObject* window, platform::MessagePoster& poster, DesktopSystemServices services);
    ~DesktopSystem();
    DesktopSystem(const DesktopSystem&) = delete;
    DesktopSystem& operator=(const DesktopSystem&) = delete;

    void submit(const QString& method, bool argument, std::unique_ptr<engine::MethodResult> result);
    void drainCompletions();
    // Forgets the window and drops every queued result; workers that finish later are dropped too.
    void stop();
    static void runRequest(const Request& request);

    // Expires once no worker holds the state any more.
    [[nodiscard]] std::weak_ptr<State> stateForTesting() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
    DesktopSystemServices m_services;
};

} // namespace dadav::host
