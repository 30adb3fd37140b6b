// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "features/maintenance/maintenance_records.h"
#include "features/maintenance/ui/maintenance_log_form_sheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dadav {

class MaintenanceLogModel;
class MaintenanceLogView;
class MaintenancePageController;
class ProviderContainer;
class PullToRefresh;

// What the page reaches outside itself; each empty member takes the app's own.
struct MaintenanceScreenOptions {
    // The back arrow: pop when the router can, else the item's page.
    std::function<void()> back;
    // "Today" for the due list and the log form's starting date and time.
    Clock* clock = nullptr;
    // Opens the log form over the page with the offered actions.
    std::function<QCoro::Task<std::optional<MaintenanceLogFormResult>>(QWidget* context, QStringList offered)>
        logForm;
    // The pull to refresh of the item's reminders and log; answers whether every part refreshed.
    std::function<QCoro::Task<bool>(QString knifeId)> refresh;
};

// "/vault/<id>/maintenance": what is due now, the item's schedule of reminders and its care log in
// sessions. Keys: "maintenanceScreen", "maintenanceBack", "maintenanceRefresh", "maintenanceScroll",
// "maintenanceItemError", "maintenanceItemLoading", "maintenanceDueLabel", "maintenanceDue" (cards
// "dueCard-<id>" with "dueMarkDone-<id>"), "maintenanceSchedule" ("maintenanceScheduleLoading",
// "maintenanceScheduleError", "maintenanceEmptySchedule" with "maintenanceApplyRecommended", cards
// "reminderCard-<id>" with "reminderEnabled-<id>", "reminderInterval-<id>", "reminderRemove-<id>",
// and "maintenanceReapplyRecommended"), "maintenanceAddReminder", the log ("maintenanceLogLoading",
// "maintenanceLogError", "maintenanceLogEmpty", "maintenanceLog") and the floating "maintenanceAdd".
// The add-reminder sheet: "reminderAction", "reminderDays", "reminderDaysError", "reminderSave".
class MaintenanceScreen final : public QWidget {
    Q_OBJECT
public:
    MaintenanceScreen(ProviderContainer& container, QString knifeId, MaintenanceScreenOptions options = {},
                      QWidget* parent = nullptr);
    ~MaintenanceScreen() override;

    [[nodiscard]] MaintenancePageController& controller() const { return *m_controller; }
    [[nodiscard]] MaintenanceLogModel& logModel() const { return *m_logModel; }
    [[nodiscard]] PullToRefresh& pullToRefresh() const { return *m_pull; }

    // The page's operations, as its controls start them.
    QCoro::Task<void> addReminder();
    QCoro::Task<void> add();
    QCoro::Task<void> deleteEntry(int session, int entry);
    QCoro::Task<void> refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void renderItem();
    void renderReminders();
    void renderLog();
    void updateBusy();
    void orderTabs();
    [[nodiscard]] bool itemLoaded() const;
    [[nodiscard]] QString today() const;
    void placeButton();

    ProviderContainer& m_container;
    QString m_knifeId;
    MaintenanceScreenOptions m_options;
    Clock& m_clock;
    MaintenancePageController* m_controller = nullptr;
    QWidget* m_refreshButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    PullToRefresh* m_pull = nullptr;
    QLabel* m_itemError = nullptr;
    QProgressBar* m_itemLoading = nullptr;
    QWidget* m_dueBox = nullptr;
    QLabel* m_dueLabel = nullptr;
    QVBoxLayout* m_dueCards = nullptr;
    QWidget* m_scheduleBox = nullptr;
    QVBoxLayout* m_schedule = nullptr;
    QPushButton* m_addReminder = nullptr;
    QWidget* m_logSection = nullptr;
    QProgressBar* m_logLoading = nullptr;
    QLabel* m_logError = nullptr;
    QLabel* m_logEmpty = nullptr;
    MaintenanceLogModel* m_logModel = nullptr;
    MaintenanceLogView* m_logView = nullptr;
    QPushButton* m_fab = nullptr;
    // The writing controls of the cards shown now, disabled while a write runs.
    QList<QPointer<QWidget>> m_writers;
};

// The add-reminder sheet: the action and the interval in days, or none when dismissed.
QCoro::Task<std::optional<std::pair<QString, int>>> showAddReminderSheet(QWidget* context,
                                                                         QStringList actions);

} // namespace dadav
