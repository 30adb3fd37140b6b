// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_repository.h"

#include <nlohmann/json.hpp>

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_cache_store.h"

#include <map>
#include <utility>

namespace dadav {

namespace {

const QString kRemindersTable = QStringLiteral("maintenance_reminders");
const QString kLogTable = QStringLiteral("maintenance_log");
const QString kReminderColumns =
    QStringLiteral("id, knife_id, action_type, interval_days, next_due, enabled");

const Json& maintenanceRowsOf(const Json& data) {
    if (!data.is_array())
        throw JsonFormatError("", std::string("expected a list of rows, got ") + data.type_name());
    return data;
}

void orderReminders(PostgrestQuery& query) {
    query.order(QStringLiteral("next_due"), OrderOptions{.ascending = true});
}

void orderLog(PostgrestQuery& query) {
    query.order(QStringLiteral("action_date"), OrderOptions{.ascending = false})
        .order(QStringLiteral("created_at"), OrderOptions{.ascending = false});
}

} // namespace

MaintenanceRepository::MaintenanceRepository(std::shared_ptr<BackendClient> backend,
                                             std::shared_ptr<OfflineCacheStore> cache)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache)) {}

std::optional<QString> MaintenanceRepository::memberId() const {
    return m_backend ? signedInUserId(*m_backend) : std::nullopt;
}

QCoro::Task<std::vector<Reminder>> MaintenanceRepository::reminders(QString knifeId, bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        co_return std::vector<Reminder>{};
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend, knifeId]() -> QCoro::Task<Json> {
        auto query = backend->from(kRemindersTable).select(kReminderColumns);
        query.eq(QStringLiteral("knife_id"), knifeId);
        orderReminders(query);
        PostgrestResponse response = co_await query.execute();
        Json rows = std::move(response.data);
        for (Json& row : rows) {
            if (row.is_object())
                row.erase("knife_id");
        }
        co_return rows;
    };
    const Json data =
        co_await m_cache->getOrFetchJson(remindersKey(knifeId), *member, std::move(fetch), forceRefresh);
    std::vector<Reminder> reminders;
    for (const Json& row : maintenanceRowsOf(data)) {
        if (row.is_object())
            reminders.push_back(Reminder::fromJson(row));
    }
    co_return reminders;
}

QCoro::Task<std::vector<Json>> MaintenanceRepository::log(QString knifeId, bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        co_return std::vector<Json>{};
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend, knifeId]() -> QCoro::Task<Json> {
        auto query = backend->from(kLogTable).select(QStringLiteral("*"));
        query.eq(QStringLiteral("knife_id"), knifeId);
        orderLog(query);
        const PostgrestResponse response = co_await query.execute();
        co_return response.data;
    };
    const Json data =
        co_await m_cache->getOrFetchJson(logKey(knifeId), *member, std::move(fetch), forceRefresh);
    std::vector<Json> rows;
    for (const Json& row : maintenanceRowsOf(data)) {
        if (row.is_object())
            rows.push_back(row);
    }
    co_return rows;
}

QCoro::Task<void> MaintenanceRepository::prefetchForKnives(std::vector<QString> ids) {
    const auto member = memberId();
    if (!member)
        co_return;
    std::vector<QString> order;
    std::map<QString, std::pair<Json, Json>> byKnife; // reminders, log
    for (QString& id : ids) {
        if (byKnife.emplace(id, std::pair(Json::array(), Json::array())).second)
            order.push_back(std::move(id));
    }
    for (std::size_t start = 0; start < order.size(); start += kPrefetchChunk) {
        QList<QueryValue> chunk;
        const std::size_t end = std::min(order.size(), start + kPrefetchChunk);
        for (std::size_t i = start; i < end; ++i)
            chunk.append(order[i]);
        auto reminderQuery = m_backend->from(kRemindersTable).select(kReminderColumns);
        reminderQuery.in(QStringLiteral("knife_id"), chunk);
        orderReminders(reminderQuery);
        const PostgrestResponse reminderRows = co_await reminderQuery.execute();
        for (Json row : maintenanceRowsOf(reminderRows.data)) {
            const auto knifeId = row.is_object() ? json::textOrNull(row, "knife_id") : std::nullopt;
            const auto it = knifeId ? byKnife.find(*knifeId) : byKnife.end();
            if (it == byKnife.end())
                continue;
            row.erase("knife_id");
            it->second.first.push_back(std::move(row));
        }
        auto logQuery = m_backend->from(kLogTable).select(QStringLiteral("*"));
        logQuery.in(QStringLiteral("knife_id"), chunk);
        orderLog(logQuery);
        const PostgrestResponse logRows = co_await logQuery.execute();
        for (const Json& row : maintenanceRowsOf(logRows.data)) {
            const auto knifeId = row.is_object() ? json::textOrNull(row, "knife_id") : std::nullopt;
            if (const auto it = knifeId ? byKnife.find(*knifeId) : byKnife.end(); it != byKnife.end())
                it->second.second.push_back(row);
        }
    }
    // One batch on the file worker: one flush for every entry.
    std::vector<OfflineBatchEntry> writes;
    writes.reserve(order.size() * 2);
    std::size_t done = 0;
    for (const QString& id : order) {
        if (++done % kOfflineRowsPerSlice == 0)
            co_await yieldToEventLoop();
        auto& [reminderRows, logRows] = byKnife[id];
        writes.push_back(OfflineBatchEntry{remindersKey(id), std::move(reminderRows)});
        writes.push_back(OfflineBatchEntry{logKey(id), std::move(logRows)});
    }
    auto writing = m_cache->writeEntries(*member, std::move(writes));
    co_await std::move(writing);
}

} // namespace dadav
