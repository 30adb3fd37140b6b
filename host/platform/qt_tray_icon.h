// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace dadav::host::platform {

// QSystemTrayIcon (StatusNotifierItem or XEmbed). Adding fails where no tray host runs, as under
// plain Xvfb or offscreen.
class QtTrayIcon final : public TrayIcon {
public:
    [[nodiscard]] bool add(QObject* window, WindowMessageId callbackMessage, const QString& tip) override;
    [[nodiscard]] bool setVersion(int) override { return true; }
    void remove() override;
    [[nodiscard]] WindowMessageId registerTaskbarCreatedMessage(QObject* window) override;
    [[nodiscard]] int trackMenu(const std::vector<std::pair<int, QString>>& items) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

// The program's icon (resource 101 of the Windows build), for windows and the tray.
[[nodiscard]] QIcon applicationIcon();

} // namespace dadav::host::platform
