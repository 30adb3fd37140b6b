// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_records.h"

#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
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

// One part of a session key: absent and null agree with each other and with nothing else. A text
// is viewed where it is; any other value is written out into `spelled`, which keeps it.
struct SessionPart {
    char kind = 0; // 0 none, 's' text, 'j' other JSON
    std::string_view text;
    friend bool operator==(const SessionPart&, const SessionPart&) = default;
};

struct SessionKey {
    SessionPart item;
    SessionPart created;
    friend bool operator==(const SessionKey&, const SessionKey&) = default;
};

struct SessionKeyHash {
    std::size_t operator()(const SessionKey& key) const noexcept {
        const std::hash<std::string_view> hash;
        const std::size_t a = hash(key.item.text) ^ (std::size_t(key.item.kind) << 1);
        const std::size_t b = hash(key.created.text) ^ (std::size_t(key.created.kind) << 1);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

SessionPart sessionPart(const Json& entry, const char* column, std::deque<std::string>& spelled) {
    const auto it = entry.is_object() ? entry.find(column) : entry.end();
    if (it == entry.end() || it->is_null())
        return {};
    if (it->is_string())
        return {'s', it->get_ref<const std::string&>()};
    return {'j', spelled.emplace_back(it->dump())};
}

} // namespace

QString maintenanceTodayUtc(const Clock& clock) {
    return utcToday(clock);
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

std::vector<std::vector<std::size_t>> maintenanceSessionIndexes(const std::vector<Json>& entries) {
    std::vector<std::vector<std::size_t>> sessions;
    std::unordered_map<SessionKey, std::size_t, SessionKeyHash> byKey;
    byKey.reserve(entries.size());
    std::deque<std::string> spelled;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SessionKey key{sessionPart(entries[i], "knife_id", spelled),
                             sessionPart(entries[i], "created_at", spelled)};
        const auto [it, added] = byKey.try_emplace(key, sessions.size());
        if (added)
            sessions.emplace_back();
        sessions[it->second].push_back(i);
    }
    return sessions;
}

std::vector<std::vector<Json>> maintenanceSessions(const std::vector<Json>& entries) {
    std::vector<std::vector<Json>> sessions;
    for (const auto& indexes : maintenanceSessionIndexes(entries)) {
        std::vector<Json>& session = sessions.emplace_back();
        session.reserve(indexes.size());
        for (const std::size_t i : indexes)
            session.push_back(entries[i]);
    }
    return sessions;
}

std::vector<std::vector<Json>> maintenanceSessions(std::vector<Json>&& entries) {
    std::vector<std::vector<Json>> sessions;
    for (const auto& indexes : maintenanceSessionIndexes(entries)) {
        std::vector<Json>& session = sessions.emplace_back();
        session.reserve(indexes.size());
        for (const std::size_t i : indexes)
            session.push_back(std::move(entries[i]));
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
