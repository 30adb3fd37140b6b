// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace dadav {

class GlassPanel;
class ToggleSwitch;

// The repeated pieces of the settings pages: a panel whose rows go into `column`, a row that opens
// something (a chevron, or the open-externally mark for rows that leave the app) and a switch row.
struct SettingsPanel {
    GlassPanel* panel = nullptr;
    QVBoxLayout* column = nullptr;
};
[[nodiscard]] SettingsPanel settingsPanel(const QString& key, QWidget* parent, bool danger = false);

[[nodiscard]] QPushButton* settingsRow(const QString& title, const QString& subtitle, const QString& key,
                                       bool external, QWidget* parent);

struct SettingsSwitchRow {
    QWidget* row = nullptr;
    QLabel* subtitle = nullptr;
    ToggleSwitch* toggle = nullptr;
};
[[nodiscard]] SettingsSwitchRow settingsSwitchRow(const QString& title, const QString& subtitle,
                                                  const QString& key, QWidget* parent);

// A thin line between the rows of one panel.
[[nodiscard]] QWidget* settingsDivider(QWidget* parent);

} // namespace dadav
