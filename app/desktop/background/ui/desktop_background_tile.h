// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace dadav {

class DesktopBackgroundTileController;
class ProviderContainer;
class ToggleSwitch;

// The settings tile of what the desktop app does beyond its window: keep running after the main
// window closes, and launch at login, with the host's answers and this tile's failures. Back in the
// foreground it asks the host again, so that a change made in the system's settings shows.
// Keys: "desktop_background_tile", "desktop_background_switch", "desktop_background_subtitle",
// "desktop_login_switch", "desktop_login_subtitle", "desktop_login_settings",
// "desktop_background_message".
class DesktopBackgroundTile final : public QFrame {
    Q_OBJECT
public:
    explicit DesktopBackgroundTile(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    DesktopBackgroundTileController* m_controller;
    ToggleSwitch* m_backgroundSwitch = nullptr;
    QLabel* m_backgroundSubtitle = nullptr;
    ToggleSwitch* m_loginSwitch = nullptr;
    QLabel* m_loginSubtitle = nullptr;
    QPushButton* m_loginSettings = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace dadav
