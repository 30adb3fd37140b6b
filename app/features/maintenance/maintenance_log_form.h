// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>
#include <vector>

namespace dadav {

namespace maintenance_form_text {
inline const QString kPickAction = QStringLiteral("Pick at least one action.");
inline const QString kBadCost = QStringLiteral("Enter a valid cost.");
inline const QString kBadDuration = QStringLiteral("Enter a whole number of minutes, zero or greater.");
inline const QString kSkippedTime =
    QStringLiteral("That local time does not exist because the clocks change. Choose another time.");
inline const QString kDescribeOther = QStringLiteral("Describe the work performed.");
} // namespace maintenance_form_text

// The date pickers' range.
inline const QDate kMaintenanceFirstDate(1900, 1, 1);
inline const QDate kMaintenanceLastDate(2100, 12, 31);

// The local date-time of `date` at `time` (seconds zero), or none when the clocks skip that time on
// that day. A time that occurs twice when the clocks go back is kept.
[[nodiscard]] std::optional<QDateTime> maintenanceLocalTime(QDate date, QTime time);

// What the member filled in on the log form, as typed.
struct MaintenanceLogForm {
    QStringList offered;  // in the order the chips show
    QSet<QString> chosen; // action keys
    std::optional<QString> performedBy;
    QDate date;
    QTime time;
    QString notes;
    QString cost;
    QString duration;
    QString angle;
    QString gritLow;
    QString gritHigh;
    QString lubricant;
    QString torque;
};

// What an accepted form fixes for the write.
struct MaintenanceLogAccepted {
    std::optional<int> durationMinutes;
    QString actionDate; // UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ"
    friend bool operator==(const MaintenanceLogAccepted&, const MaintenanceLogAccepted&) = default;
};

// The first failing check's message (no action, cost, duration, skipped local time, "other" without
// notes, in that order), or the accepted duration and action date.
struct MaintenanceLogCheck {
    std::optional<QString> error;
    MaintenanceLogAccepted accepted;
};
[[nodiscard]] MaintenanceLogCheck checkMaintenanceLogForm(const MaintenanceLogForm& form);

// The chosen actions in the offered order, whatever order they were tapped in.
[[nodiscard]] QStringList maintenanceChosenActions(const MaintenanceLogForm& form);

// "Sharpening, Stropping logged."
[[nodiscard]] QString maintenanceLoggedMessage(const QStringList& actions);

// One entry per chosen action, in the offered order, for `logEntries`. Only the first carries the
// cost and the duration, so that the session counts them once; detail columns only on the actions
// that take them, an unreadable value stored as null.
[[nodiscard]] std::vector<Json> maintenanceLogEntries(const MaintenanceLogForm& form,
                                                      const MaintenanceLogAccepted& accepted);

} // namespace dadav
