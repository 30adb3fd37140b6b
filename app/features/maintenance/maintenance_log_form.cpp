// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_log_form.h"

#include "core/time/timestamp.h"
#include "data/pretty.h"
#include "features/maintenance/maintenance_records.h"
#include "util/format.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace dadav {

namespace {

// Blank text, text that is no whole number such as "12.5", and values outside int all give no
// value. The form check does not look at the grit fields read this way, so such input is left out
// of the entry without an error.
std::optional<int> wholeOf(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Digits only, and at most 2147483647.
std::optional<int> minutesOf(const QString& trimmed) {
    // toLongLong alone would also accept a sign, as in "+40" or "-5".
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // Parsed wider than int so that 2147483648 is read correctly and then refused by the
    // comparison; longer numbers that overflow this type too clear ok.
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// Gives the local moment to the minute, or nothing if the clock never shows it. Where clocks jump
// from 02:00 to 03:00, asking for 02:30 may come back as 03:30, and the differing hour rejects it.
std::optional<QDateTime> maintenanceLocalTime(QDate date, QTime time) {
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QTime wanted(time.hour(), time.minute());
    const QDateTime local(date, wanted, Qt::LocalTime);
    // A skipped hour comes back moved or invalid; either way it is not the time asked for.
    if (!local.isValid() || local.date() != date || local.time().hour() != wanted.hour() ||
        local.time().minute() != wanted.minute())
        return std::nullopt;
    return local;
}

// The checks run in a fixed order and the first failure is the one reported. The accepted values
// are filled in only after all have passed, so a caller must look at error before using them.
MaintenanceLogCheck checkMaintenanceLogForm(const MaintenanceLogForm& form) {
    using namespace maintenance_form_text;
    MaintenanceLogCheck check;
    if (form.chosen.isEmpty()) {
        check.error = kPickAction;
        return check;
    }
    if (const QString cost = form.cost.trimmed(); !cost.isEmpty() && !typedNumber(cost)) {
        check.error = kBadCost;
        return check;
    }
    const QString duration = form.duration.trimmed();
    std::optional<int> minutes;
    if (!duration.isEmpty()) {
        // A blank duration skips this and stays without a value, which is allowed; only typed text
        // that cannot be read is an error.
        minutes = minutesOf(duration);
        if (!minutes) {
            check.error = kBadDuration;
            return check;
        }
    }
    const auto local = maintenanceLocalTime(form.date, form.time);
    if (!local) {
        check.error = kSkippedTime;
        return check;
    }
    if (form.chosen.contains(QStringLiteral("other")) && form.notes.trimmed().isEmpty()) {
        check.error = kDescribeOther;
        return check;
    }
    check.accepted.durationMinutes = minutes;
    check.accepted.actionDate = Timestamp::fromQDateTime(*local).toIsoString(Timestamp::Precision::Millis);
    return check;
}

// Keeps the order of offered, not the order of choosing, and drops a chosen action that is not on
// offer. This order decides which entry carries the cost.
QStringList maintenanceChosenActions(const MaintenanceLogForm& form) {
    QStringList actions;
    for (const QString& action : form.offered) {
        if (form.chosen.contains(action))
            actions.append(action);
    }
    return actions;
}

QString maintenanceLoggedMessage(const QStringList& actions) {
    QStringList labels;
    labels.reserve(actions.size());
    for (const QString& action : actions)
        labels.append(pretty(action));
    return labels.join(QStringLiteral(", ")) + QStringLiteral(" logged.");
}

// Makes one entry per chosen action, ready to be inserted together as a session. The form should
// have passed checkMaintenanceLogForm, as a cost that cannot be read simply becomes null here.
std::vector<Json> maintenanceLogEntries(const MaintenanceLogForm& form,
                                        const MaintenanceLogAccepted& accepted) {
    const std::optional<QString> notes = trimmedOrNone(form.notes);
    const std::optional<QString> lubricant = trimmedOrNone(form.lubricant);
    const std::optional<double> cost = typedNumber(form.cost);
    const std::optional<double> angle = typedNumber(form.angle);
    const std::optional<double> torque = typedNumber(form.torque);
    const std::optional<int> gritLow = wholeOf(form.gritLow);
    const std::optional<int> gritHigh = wholeOf(form.gritHigh);
    std::vector<Json> entries;
    for (const QString& action : maintenanceChosenActions(form)) {
        // Only the first entry gets the cost and duration, so adding up a session counts them
        // once: 25 and 40 minutes for two actions give 25 and 40 on the first, null on the second.
        const bool first = entries.empty();
        Json entry = Json::object();
        entry["action_type"] = action.toStdString();
        entry["action_date"] = accepted.actionDate.toStdString();
        entry["notes"] = json::fromText(notes);
        entry["cost"] = first && cost ? Json(*cost) : Json();
        entry["duration_minutes"] =
            first && accepted.durationMinutes ? Json(*accepted.durationMinutes) : Json();
        entry["performed_by"] = json::fromText(form.performedBy);
        // Held in a named variable because items() refers to the object and must not outlive it
        // during the loop.
        const Json details = maintenanceDetailFor(action, angle, gritHigh, gritLow, lubricant, torque);
        for (const auto& [column, value] : details.items())
            entry[column] = value;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace dadav
