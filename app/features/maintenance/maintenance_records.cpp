// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_records.h"

#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace dadav {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

std::optional<Timestamp> midnightUtc(const QString& date) {
    const QString text = date.left(10) + QStringLiteral("T00:00:00Z");
    return Timestamp::tryParse(text.toStdString());
}

int truncatedDays(double value) {
    const double whole = std::trunc(value);
    if (whole <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (whole >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(whole);
}

// One part of a session key: absent and null agree with each other and with nothing else.
void appendSessionPart(std::string& key, const Json& entry, const char* column) {
    const auto it = entry.is_object() ? entry.find(column) : entry.end();
    if (it == entry.end() || it->is_null())
        key += '\0';
    else if (it->is_string())
        key += 's' + it->get_ref<const std::string&>();
    else
        key += 'j' + it->dump();
}

} // namespace

QString maintenanceTodayUtc(const Clock& clock) {
    return clock.nowUtc().toIsoString(Timestamp::Precision::Millis).left(10);
}

Reminder Reminder::fromRow(const Json& row) {
    Reminder reminder;
    reminder.id = json::text(row, "id");
    reminder.actionType = json::textOrNull(row, "action_type").value_or(QStringLiteral("other"));
    if (const auto days = json::numberOrNull(row, "interval_days"))
        reminder.intervalDays = truncatedDays(*days);
    reminder.nextDue = json::textOrNull(row, "next_due");
    const Json* enabled = json::member(row, "enabled");
    reminder.enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
    return reminder;
}

std::optional<int> Reminder::daysUntilDue(const QString& today) const {
    if (!nextDue || nextDue->size() < 10)
        return std::nullopt;
    const auto due = midnightUtc(*nextDue);
    const auto now = midnightUtc(today);
    if (!due || !now)
        return std::nullopt;
    return int((due->micros() - now->micros()) / kMicrosPerDay);
}

QString Reminder::dueLabel(const QString& today) const {
    const auto days = daysUntilDue(today);
    if (!days)
        return QStringLiteral("no date");
    if (*days < 0)
        return QString::number(-std::int64_t(*days)) + QStringLiteral("d overdue");
    if (*days == 0)
        return QStringLiteral("due today");
    return QStringLiteral("in ") + QString::number(*days) + QStringLiteral("d");
}

bool Reminder::isDue(const QString& today) const {
    if (!enabled)
        return false;
    const auto days = daysUntilDue(today);
    return days && *days <= 0;
}

std::vector<std::vector<Json>> maintenanceSessions(const std::vector<Json>& entries) {
    std::vector<std::vector<Json>> sessions;
    std::unordered_map<std::string, std::size_t> byKey;
    byKey.reserve(entries.size());
    std::string key;
    for (const Json& entry : entries) {
        key.clear();
        appendSessionPart(key, entry, "knife_id");
        key += '|';
        appendSessionPart(key, entry, "created_at");
        const auto [it, added] = byKey.try_emplace(key, sessions.size());
        if (added)
            sessions.emplace_back();
        sessions[it->second].push_back(entry);
    }
    return sessions;
}

Json maintenanceDetailFor(const QString& actionKey, std::optional<double> angle, std::optional<int> gritHigh,
                          std::optional<int> gritLow, const std::optional<QString>& lubricant,
                          std::optional<double> torque) {
    auto orNull = [](const auto& value) { return value ? Json(*value) : Json(); };
    Json columns = Json::object();
    if (actionKey == u"sharpening" || actionKey == u"stropping") {
        columns["sharpening_angle"] = orNull(angle);
        columns["sharpening_grit_low"] = orNull(gritLow);
        columns["sharpening_grit_high"] = orNull(gritHigh);
    } else if (actionKey == u"pivot_lubrication" || actionKey == u"detent_tuning") {
        columns["pivot_lubricant"] = json::fromText(lubricant);
        columns["torque_inlb"] = orNull(torque);
    }
    return columns;
}

bool isMaintenanceItemId(const QString& text) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(text).hasMatch();
}

} // namespace dadav
