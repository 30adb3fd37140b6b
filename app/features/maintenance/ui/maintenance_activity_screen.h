// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedWidget;

namespace dadav {

class MaintenanceActivityModel;
class MaintenanceActivityView;
class ProviderContainer;

struct MaintenanceActivityOptions {
    // Opens a location on top of this page; empty: the window's router.
    std::function<void(const QString& location)> push;
    // The back arrow; empty: pop, else the collection.
    std::function<void()> back;
    // "Today" of the due labels.
    Clock* clock = nullptr;
};

inline const QString kMaintenanceActivityLoadFailure = QStringLiteral("Could not load maintenance activity.");
inline const QString kMaintenanceMarkDoneFailure =
    QStringLiteral("Could not log this action. Please try again.");

// "/vault/maintenance": the member's due reminders across the collection with "Mark done", then the
// latest care log entries; every card opens its item's maintenance page. Keys:
// "maintenanceActivityScreen", "maintenanceActivityRefresh", "maintenanceActivityLoading", the
// error panel "errorState", and the list "maintenanceActivityList".
class MaintenanceActivityScreen final : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceActivityScreen(ProviderContainer& container, MaintenanceActivityOptions options = {},
                                       QWidget* parent = nullptr);
    ~MaintenanceActivityScreen() override;

    [[nodiscard]] MaintenanceActivityModel& model() const { return *m_model; }
    [[nodiscard]] MaintenanceActivityView& list() const { return *m_list; }
    // "Mark done" on the due card in `row` of the model.
    QCoro::Task<void> markDone(int row);

private:
    void render();
    void open(const QString& knifeId);

    ProviderContainer& m_container;
    MaintenanceActivityOptions m_options;
    Clock& m_clock;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_errorBox = nullptr;
    QWidget* m_error = nullptr;
    MaintenanceActivityModel* m_model = nullptr;
    MaintenanceActivityView* m_list = nullptr;
    // The list's own state, started afresh whenever data arrive.
    QSet<QString> m_marking;
    std::optional<QString> m_errorText;
    int m_generation = 0;
};

} // namespace dadav
