// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

inline const QString kDesktopBackgroundChannel = QStringLiteral("app.dadav/desktop_background");

// The app's calls on "app.dadav/desktop_background". Each waits as long as the host takes (callers
// bound those that have a limit) and fails with HostCallError on the host's error, "not
// implemented", or a reply of another type. An empty (null) reply reads as the method's empty
// value: false, "unavailable", or "" for the answers that are checked against what was asked.
class DesktopBackgroundClient final {
public:
    // The messenger must outlive every call (it is the window's engine's).
    explicit DesktopBackgroundClient(engine::BinaryMessenger& messenger)
        : m_messenger(&messenger) {}

    [[nodiscard]] QCoro::Task<bool> getEnabled();
    // The host's keep-running flag after the change; it equals `enabled` only when it took effect.
    [[nodiscard]] QCoro::Task<bool> setEnabled(bool enabled);
    [[nodiscard]] QCoro::Task<QString> getLaunchAtLogin();
    // The launch-at-login state after the change.
    [[nodiscard]] QCoro::Task<QString> setLaunchAtLogin(bool enabled);
    [[nodiscard]] QCoro::Task<void> openLoginSettings();
    [[nodiscard]] QCoro::Task<QString> getUpdateStatus();
    // "upToDate", "available", "checking", or another text.
    [[nodiscard]] QCoro::Task<QString> checkForUpdates();

private:
    engine::BinaryMessenger* m_messenger;
};

} // namespace dadav
