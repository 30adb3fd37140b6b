// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace dadav {

class DesktopUpdatesTileController;
class ProviderContainer;

// The settings row of app updates: how this installation updates and, where the app can ask, a
// check. The check's outcome replaces the status line for as long as the row lives. The settings
// screen places it inside a panel.
// Keys: "desktop_updates_tile", "desktop_updates_subtitle", "desktop_updates_check".
class DesktopUpdatesTile final : public QWidget {
    Q_OBJECT
public:
    explicit DesktopUpdatesTile(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    DesktopUpdatesTileController* m_controller;
    QString m_siteHost;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_check = nullptr;
};

} // namespace dadav
