// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/json/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace dadav {

// Today's calendar date in UTC, "yyyy-MM-dd". Reminders fall due at midnight UTC, so every due
// comparison (this feature's and the inbox's) takes its "today" from here, not from the local day.
[[nodiscard]] QString maintenanceTodayUtc(const Clock& clock = Clock::system());

// One care reminder of an item: what to do, every how many days, and when it is next due.
struct Reminder {
    QString id;
    QString actionType = QStringLiteral("other");
    int intervalDays = 0;
    std::optional<QString> nextDue; // its first ten characters are "yyyy-MM-dd"
    bool enabled = false;

    // Throws JsonFormatError for a row without a text `id`, or with a text or number column of
    // another JSON type. A missing action reads "other", a missing interval 0 (a real is cut to its
    // whole part); only the JSON value true enables it.
    [[nodiscard]] static Reminder fromRow(const Json& row);

    // Days from `today` ("yyyy-MM-dd") to the due date: 0 on it, negative when overdue; none without
    // a readable date.
    [[nodiscard]] std::optional<int> daysUntilDue(const QString& today = maintenanceTodayUtc()) const;
    // "no date", "<n>d overdue", "due today" or "in <n>d".
    [[nodiscard]] QString dueLabel(const QString& today = maintenanceTodayUtc()) const;
    // Enabled and due today or earlier; a disabled reminder is never due.
    [[nodiscard]] bool isDue(const QString& today = maintenanceTodayUtc()) const;

    friend bool operator==(const Reminder&, const Reminder&) = default;
};

// Log entries grouped by the insert that wrote them (same `knife_id` and `created_at`; absent counts
// as equal to absent): sessions in the order of their first entry, entries in input order. The log
// is newest first, so a session's first entry stands for it. The entries move into their sessions:
// a caller that keeps its log pays for the copy where it calls.
[[nodiscard]] std::vector<std::vector<Json>> maintenanceSessions(std::vector<Json> entries);
// The same grouping as positions in `entries`, for a model that keeps the log as it came.
[[nodiscard]] std::vector<std::vector<std::size_t>>
maintenanceSessionIndexes(const std::vector<Json>& entries);

// The technical columns an entry of `actionKey` carries, null where a value is missing: the
// sharpening columns for sharpening and stropping, the pivot columns for pivot lubrication and
// detent tuning, none for any other action.
[[nodiscard]] Json maintenanceDetailFor(const QString& actionKey, std::optional<double> angle,
                                        std::optional<int> gritHigh, std::optional<int> gritLow,
                                        const std::optional<QString>& lubricant,
                                        std::optional<double> torque);

// Whether `text` is an item id the maintenance page may ask about: a UUID in its 8-4-4-4-12 form.
[[nodiscard]] bool isMaintenanceItemId(const QString& text);

} // namespace dadav
