// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

namespace dadav {

// The settings tile for what the desktop app does beyond its window: keep running in the background,
// launch at login, updates. Until the desktop integration brings those switches, it names them.
// Key: "desktop_background_tile".
class DesktopBackgroundTile final : public QFrame {
    Q_OBJECT
public:
    explicit DesktopBackgroundTile(QWidget* parent = nullptr);
};

} // namespace dadav
