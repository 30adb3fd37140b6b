// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/compare/compare_view.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;
class ToggleSwitch;

// The editor of one member's flags, built once from the loaded values. Keys:
// "comparisonPrefsIntro", "comparisonPrefsCount", "comparisonPrefsReset", "comparisonPref_<key>"
// (one switch per flag, "comparisonPref_show_brand" ...), "comparisonPrefsMessage",
// "comparisonPrefsSave".
class ComparisonPreferencesEditor final : public QWidget {
    Q_OBJECT
public:
    ComparisonPreferencesEditor(ProviderContainer& container, QString memberId, ComparisonPrefs loaded,
                                QWidget* parent = nullptr);

    [[nodiscard]] const ComparisonPrefsEditor& editor() const { return m_editor; }

private:
    QCoro::Task<void> save();
    void refresh();

    ProviderContainer& m_container;
    ComparisonPrefsEditor m_editor;
    QLabel* m_count = nullptr;
    QPushButton* m_reset = nullptr;
    std::vector<ToggleSwitch*> m_switches;
    QLabel* m_message = nullptr;
    QPushButton* m_save = nullptr;
};

// "Comparison privacy" (/profile/settings/comparison): which details of the member's items a friend
// sees while comparing. A change of account builds a fresh editor. Keys: "comparisonPreferencesScreen",
// "comparisonPrefsSignIn", "comparisonPrefsLoading", "comparisonPrefsError".
class ComparisonPreferencesScreen final : public QWidget {
    Q_OBJECT
public:
    explicit ComparisonPreferencesScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    QPointer<ComparisonPreferencesEditor> m_editor;
};

} // namespace dadav
