// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace dadav {

class ProviderContainer;
class ToggleSwitch;
// The Offline access switch with its status, "Refresh" and "Retry cleanup", over the window's
// offline access controller. Keys: "settings_offline_switch", "settings_offline_status",
// "settings_offline_refresh", "settings_offline_message", "settings_offline_retry_cleanup".
class OfflineAccessTile final : public QWidget {
    Q_OBJECT

public:
    explicit OfflineAccessTile(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    ToggleSwitch* m_switch;
    QWidget* m_statusRow;
    QLabel* m_status;
    QPushButton* m_refresh;
    QLabel* m_message;
    QPushButton* m_retryCleanup;
};

} // namespace dadav
