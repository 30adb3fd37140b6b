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

// The column `name` of a log row. Rows of one query share their column order, so the place where
// the previous row had it is tried first; a linear search of the row's keys otherwise.
const Json* column(const Json& entry, std::string_view name, std::size_t& hint) {
    if (!entry.is_object())
        return nullptr;
    // An ordered object is a vector of key and value pairs (its operator[] takes keys).
    const auto& object = entry.get_ref<const Json::object_t&>();
    const auto* columns = object.data();
    if (hint < object.size() && columns[hint].first == name)
        return &columns[hint].second;
    for (std::size_t i = 0; i < object.size(); ++i) {
        if (columns[i].first == name) {
            hint = i;
            return &columns[i].second;
        }
    }
    return nullptr;
}

SessionPart sessionPart(const Json* value, std::deque<std::string>& spelled) {
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return {'s', value->get_ref<const std::string&>()};
    return {'j', spelled.emplace_back(value->dump())};
}

// Each entry's session (numbered in the order of their first entry) and each session's size.
struct SessionNumbers {
    std::vector<std::size_t> of;
    std::vector<std::size_t> sizes;
};

SessionNumbers numberSessions(const std::vector<Json>& entries) {
    SessionNumbers numbers;
    numbers.of.reserve(entries.size());
    std::unordered_map<SessionKey, std::size_t, SessionKeyHash> byKey;
    byKey.reserve(entries.size());
    std::deque<std::string> spelled;
    std::size_t itemHint = 0;
    std::size_t createdHint = 0;
    std::optional<SessionKey> previous;
    for (const Json& entry : entries) {
        const SessionKey key{sessionPart(column(entry, "knife_id", itemHint), spelled),
                             sessionPart(column(entry, "created_at", createdHint), spelled)};
        // One insert's rows come one after another in a log read newest first: only a change of
        // key needs the table.
        std::size_t session = 0;
        if (previous && *previous == key) {
            session = numbers.of.back();
        } else {
            const auto [it, added] = byKey.try_emplace(key, numbers.sizes.size());
            if (added)
                numbers.sizes.push_back(0);
            session = it->second;
            previous = key;
        }
        numbers.of.push_back(session);
        ++numbers.sizes[session];
    }
    return numbers;
}

template <typename Entry, typename Take>
std::vector<std::vector<Entry>> groupedBySession(const std::vector<Json>& entries, Take take) {
    const SessionNumbers numbers = numberSessions(entries);
    std::vector<std::vector<Entry>> sessions(numbers.sizes.size());
    for (std::size_t s = 0; s < sessions.size(); ++s)
        sessions[s].reserve(numbers.sizes[s]);
    for (std::size_t i = 0; i < numbers.of.size(); ++i)
        sessions[numbers.of[i]].push_back(take(i));
    return sessions;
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
    return groupedBySession<std::size_t>(entries, [](std::size_t i) { return i; });
}

std::vector<std::vector<Json>> maintenanceSessions(std::vector<Json> entries) {
    // The entries are only read while they are numbered; then each moves once into its session.
    return groupedBySession<Json>(entries, [&entries](std::size_t i) { return std::move(entries[i]); });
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
