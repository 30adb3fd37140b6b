// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "routes/ui/router_view.h"
#include "shell/home/home_shell_controller.h"

#include <QWidget>

namespace dadav {

class DesktopShell;
class OfflineBanner;
class ProviderContainer;
class Router;

// The frame around the router's six branches: the desktop frame with the member's figures, and
// above the branch the offline banner when it has something to say. The sync's notices show as snack
// bars; returning to the foreground refreshes the counts, the connectivity and the sync.
// Keys: "homeShellFrame", "homeShellContent" (the banner and the branch), and the keys of
// DesktopShell and OfflineBanner.
class HomeShell final : public QWidget {
    Q_OBJECT

public:
    // Takes in `shell`, the router's stack of branches.
    HomeShell(QWidget& shell, Router& router, ProviderContainer& container,
              HomeShellController::Services services = {}, QWidget* parent = nullptr);

    [[nodiscard]] HomeShellController& controller() const { return *m_controller; }

private:
    void render();
    void showNotice(const ShellNotice& notice);

    HomeShellController* m_controller = nullptr;
    OfflineBanner* m_banner = nullptr;
    DesktopShell* m_frame = nullptr;
};

// The router view's frame for its shell: a HomeShell with the app's own services.
[[nodiscard]] RouterView::ShellFrame homeShellFrame();

} // namespace dadav
