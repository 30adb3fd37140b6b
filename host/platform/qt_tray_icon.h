// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QDBusConnection>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

namespace dadav::host::platform {

// QSystemTrayIcon (StatusNotifierItem or XEmbed). Adding fails where no tray host runs, as under
// plain Xvfb or offscreen.
// The tray host's return is the status-notifier watcher registering again on the session bus;
// it raises the window's "TaskbarCreated" message. Without a bus of its own it takes the session
// bus when it first needs one, not when it is made: connecting waits for the bus.
class QtTrayIcon final : public TrayIcon {
public:
    QtTrayIcon();
    explicit QtTrayIcon(const QDBusConnection& bus);
    ~QtTrayIcon() override;

    [[nodiscard]] bool add(QObject* window, WindowMessageId callbackMessage, const QString& tip) override;
    [[nodiscard]] bool setVersion(int) override { return true; }
    void remove() override;
    [[nodiscard]] WindowMessageId registerTaskbarCreatedMessage(QObject* window) override;
    [[nodiscard]] int trackMenu(const std::vector<std::pair<int, QString>>& items) override;

    static constexpr WindowMessageId kTaskbarCreatedMessage = kWmApp + 0x3F00;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::optional<QDBusConnection> m_bus;
    std::unique_ptr<QObject> m_watcher;
};

// The program's icon (resource 101 of the Windows build), for windows and the tray.
[[nodiscard]] QIcon applicationIcon();

// Makes the program's icon that of every window without one of its own, once. Loading the drawing
// and rendering it at each size the window manager takes costs a few milliseconds, so the host does
// it after its first window's first frame, or before a message box that comes first.
void useApplicationIcon();

} // namespace dadav::host::platform
