// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/maintenance/maintenance_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class MaintenanceRepository;
class ProviderContainer;

namespace maintenance_page_text {
inline const QString kReminderSaved = QStringLiteral("Reminder saved.");
inline const QString kEntryDeleted = QStringLiteral("Entry deleted.");
inline const QString kBadDays = QStringLiteral("Enter 1\u20133650 days.");
inline const QString kCostMoves =
    QStringLiteral("Its cost and recorded duration move to another entry of the same session.");
inline const QString kCostStops =
    QStringLiteral("Any cost on it stops counting toward this piece's cost basis.");
} // namespace maintenance_page_text

// The interval menu of a reminder card, in days.
inline constexpr std::array<int, 11> kMaintenanceIntervalChoices = {14,  30,  60,   90,   120, 180,
                                                                    365, 730, 1095, 1825, 3650};

// "Every (days)" as typed: a whole number from 1 to 3650, else none.
[[nodiscard]] std::optional<int> maintenanceIntervalDays(const QString& text);

// "<Action> logged — next due in <interval>d.", from the reminder as shown.
[[nodiscard]] QString maintenanceMarkDoneMessage(const Reminder& reminder);
// "<Action> reminder removed."
[[nodiscard]] QString maintenanceRemovedMessage(const Reminder& reminder);
// "Recommended schedule applied (<n> reminders)."
[[nodiscard]] QString maintenanceAppliedMessage(int created);

// Whether deleting `entry` moves the session's cost or duration: the session has another entry and
// this one carries a cost or a duration.
[[nodiscard]] bool maintenanceEntryMovesCost(const Json& entry, const std::vector<Json>& session);
// The sum of the session's numeric costs; none when no entry has one.
[[nodiscard]] std::optional<double> maintenanceSessionCost(const std::vector<Json>& session);

// The write state of one item's maintenance page: one write at a time, the busy flag the page
// disables its writing controls by, the feedback of each write, and the providers it refreshes.
// Owned by the page: when the page goes, a running write finishes without its message and without
// touching the page.
class MaintenancePageController final : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>(MaintenanceRepository&)>;

    MaintenancePageController(ProviderContainer& container, QString knifeId, QObject* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const QString& knifeId() const { return m_knifeId; }
    // Whether the route's id may be asked about at all; for any other text the page shows its
    // load-failure note and sends no query.
    [[nodiscard]] bool knifeIdValid() const { return m_knifeIdValid; }

    // The write wrapper: nothing while busy; else busy, the action, then a heavy haptic, `okMessage`
    // and `refresh()` on success, or the error haptics and a red toast (a web-API failure's message,
    // "Failed: <error>" for any other) on failure; busy ends in every case.
    QCoro::Task<void> run(Action action, std::optional<QString> okMessage = std::nullopt);
    // Invalidates the item's reminders and log, the activity and the inbox counts, in that order.
    void refresh();

    QCoro::Task<void> markDone(Reminder reminder);
    QCoro::Task<void> toggle(Reminder reminder);
    QCoro::Task<void> setInterval(Reminder reminder, int intervalDays);
    QCoro::Task<void> remove(Reminder reminder);
    // Its message comes once the count is known.
    QCoro::Task<void> applyRecommended();
    QCoro::Task<void> addReminder(QString actionType, int intervalDays);
    // After the member confirmed the delete question.
    QCoro::Task<void> deleteEntry(Json entry);
    // The log form's session; `message` is "<Actions> logged.".
    QCoro::Task<void> add(std::vector<Json> entries, QString message);

Q_SIGNALS:
    void busyChanged(bool busy);
    // A snack bar's text, red when `error` is set.
    void toast(const QString& text, bool error);

private:
    // `laterMessage`, when the action filled it, replaces `okMessage`.
    QCoro::Task<void> run(Action action, std::optional<QString> okMessage,
                          std::shared_ptr<QString> laterMessage);
    void setBusy(bool busy);

    ProviderContainer& m_container;
    QString m_knifeId;
    bool m_knifeIdValid = false;
    bool m_busy = false;
};

} // namespace dadav
