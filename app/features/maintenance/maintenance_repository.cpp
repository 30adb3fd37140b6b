// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_repository.h"

#include <nlohmann/json.hpp>

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_cache_store.h"

#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace dadav {

namespace {

// Reads and writes the reminders and log of a member's items, with the offline cache between
// callers and tables. The reads by item go through the cache under the same keys that the prefetch
// fills and the writes mark stale, while the activity read queries the tables directly. Log
// entries are written through the backend client, reminders through the HTTP API. A write marks
// the cache only after its call has succeeded, so one that throws changes no marks. Without a
// member the reads give empty results.
const QString kRemindersTable = QStringLiteral("maintenance_reminders");
const QString kLogTable = QStringLiteral("maintenance_log");
const QString kReminderColumns =
    QStringLiteral("id, knife_id, action_type, interval_days, next_due, enabled");
const QString kRemindersPath = QStringLiteral("/api/reminders");

// Returns its argument when it is a JSON array and throws for anything else, null included. The
// result is a reference to that argument, which must therefore outlive the loop over it.
const Json& maintenanceRowsOf(const Json& data) {
    if (!data.is_array())
        throw JsonFormatError("", std::string("expected a list of rows, got ") + data.type_name());
    return data;
}

// Shared by the read of one item and the prefetch, as orderLog is, so a cached entry has its rows
// in the same order whichever of the two wrote it.
void orderReminders(PostgrestQuery& query) {
    query.order(QStringLiteral("next_due"), OrderOptions{.ascending = true});
}

// The day of the action decides first and the insert time breaks ties, so rows of one day that
// share an insert stamp come next to each other, which is the case the session grouping handles
// fastest.
void orderLog(PostgrestQuery& query) {
    query.order(QStringLiteral("action_date"), OrderOptions{.ascending = false})
        .order(QStringLiteral("created_at"), OrderOptions{.ascending = false});
}

} // namespace

// The clock is kept by address and not owned, so it must outlive the repository; activity takes
// its UTC date from it.
MaintenanceRepository::MaintenanceRepository(std::shared_ptr<BackendClient> backend,
                                             std::shared_ptr<ApiClient> api,
                                             std::shared_ptr<OfflineCacheStore> cache, Clock& clock)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_cache(std::move(cache))
    , m_clock(&clock) {}

std::optional<QString> MaintenanceRepository::memberId() const {
    return m_backend ? signedInUserId(*m_backend) : std::nullopt;
}

// The strict counterpart of memberId: a missing backend is an error here, where memberId gives
// none and lets a read return empty.
QString MaintenanceRepository::requireMember() const {
    if (!m_backend)
        throw StateError("No member is signed in.");
    return requireSignedInUserId(*m_backend);
}

// The cache holds the raw rows, and they become Reminders only after it has answered, so cached
// and fetched data pass the same checks. A value that is no list throws, an element that is no
// object is skipped, and an object without a text id throws from fromRow and fails the whole read.
QCoro::Task<std::vector<Reminder>> MaintenanceRepository::reminders(QString knifeId, bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        co_return std::vector<Reminder>{};
    // The fetch captures this shared pointer and not the repository, so it does not depend on the
    // repository's lifetime.
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend, knifeId]() -> QCoro::Task<Json> {
        auto query = backend->from(kRemindersTable)
                         .select(QStringLiteral("id, action_type, interval_days, next_due, enabled"));
        query.eq(QStringLiteral("knife_id"), knifeId);
        orderReminders(query);
        PostgrestResponse response = co_await query.execute();
        co_return std::move(response.data);
    };
    const Json data =
        co_await m_cache->getOrFetchJson(remindersKey(knifeId), *member, std::move(fetch), forceRefresh);
    std::vector<Reminder> reminders;
    for (const Json& row : maintenanceRowsOf(data)) {
        if (row.is_object())
            reminders.push_back(Reminder::fromRow(row));
    }
    co_return reminders;
}

// Works like reminders, but the rows stay JSON with all their columns, among them the knife_id and
// created_at that the session grouping needs.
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

// Works in stages: the ids are made unique, both tables are read chunk by chunk, the rows are
// gathered by item, and the entries are built and written together. Nothing is written before
// every chunk has been read, so a query that throws leaves the cached entries as they were.
// Without ids no query runs, and the batch is empty.
QCoro::Task<void> MaintenanceRepository::prefetchForKnives(std::vector<QString> ids) {
    const std::optional<QString> member = requireMember();
    // The ids once each, in order; rows kept only for the items that have any.
    auto order = std::make_shared<std::vector<QString>>();
    auto byKnife = std::make_shared<std::map<QString, std::pair<Json, Json>>>(); // reminders, log
    QSet<QString> asked;
    asked.reserve(qsizetype(ids.size()));
    std::size_t done = 0;
    for (QString& id : ids) {
        // Lets the event loop run after every kOfflineRowsPerSlice ids, so a long list does not
        // hold the thread in one stretch.
        if (++done % kOfflineRowsPerSlice == 0)
            co_await yieldToEventLoop();
        if (!asked.contains(id)) {
            // The set takes its copy first, because the move on the next line gives the id's text
            // away.
            asked.insert(id);
            order->push_back(std::move(id));
        }
    }
    // A new pair holds two JSON nulls, so both are made arrays at once. Otherwise an item with log
    // rows but no reminders would have null written as its reminders, which maintenanceRowsOf
    // refuses on the next read.
    const auto rowsOf = [&](const QString& knifeId) -> std::pair<Json, Json>& {
        auto [it, added] = byKnife->try_emplace(knifeId);
        if (added)
            it->second = std::pair(Json::array(), Json::array());
        return it->second;
    };
    // Limits how many ids one query names; with a chunk of 2, five ids would go as 0-1, 2-3 and 4.
    // As the ids are unique, all rows of an item come from one chunk, and appending them keeps the
    // order of the query.
    for (std::size_t start = 0; start < order->size(); start += kPrefetchChunk) {
        QList<QueryValue> chunk;
        const std::size_t end = std::min(order->size(), start + kPrefetchChunk);
        for (std::size_t i = start; i < end; ++i)
            chunk.append((*order)[i]);
        auto reminderQuery = m_backend->from(kRemindersTable).select(kReminderColumns);
        reminderQuery.in(QStringLiteral("knife_id"), chunk);
        orderReminders(reminderQuery);
        const PostgrestResponse reminderRows = co_await reminderQuery.execute();
        for (Json row : maintenanceRowsOf(reminderRows.data)) {
            // The rows of a chunk's items arrive mixed, so each row needs its knife_id to be
            // placed; a row without one, or of an item not asked for, is dropped.
            const auto knifeId = row.is_object() ? json::textOrNull(row, "knife_id") : std::nullopt;
            if (!knifeId || !asked.contains(*knifeId))
                continue;
            // The read of one item does not select this column, so without it the entry has the
            // same columns as one that reminders fetched.
            row.erase("knife_id");
            rowsOf(*knifeId).first.push_back(std::move(row));
        }
        auto logQuery = m_backend->from(kLogTable).select(QStringLiteral("*"));
        logQuery.in(QStringLiteral("knife_id"), chunk);
        orderLog(logQuery);
        const PostgrestResponse logRows = co_await logQuery.execute();
        // These rows keep their knife_id, since log selects every column too.
        for (const Json& row : maintenanceRowsOf(logRows.data)) {
            const auto knifeId = row.is_object() ? json::textOrNull(row, "knife_id") : std::nullopt;
            if (knifeId && asked.contains(*knifeId))
                rowsOf(*knifeId).second.push_back(row);
        }
    }
    // Every entry made on a worker thread, which frees what they were made of: the UI thread builds
    // and frees none of them. Then one batch on the file worker: one flush for every entry.
    auto build = [order, byKnife] {
        auto writes = std::make_shared<std::vector<OfflineBatchEntry>>();
        writes->reserve(order->size() * 2);
        for (const QString& id : *order) {
            Json reminderRows = Json::array();
            Json logRows = Json::array();
            // An id with no rows is missing from the map and keeps the two empty lists, so it
            // still gets both entries.
            if (const auto it = byKnife->find(id); it != byKnife->end()) {
                reminderRows = std::move(it->second.first);
                logRows = std::move(it->second.second);
            }
            writes->push_back(OfflineBatchEntry{remindersKey(id), std::move(reminderRows)});
            writes->push_back(OfflineBatchEntry{logKey(id), std::move(logRows)});
        }
        // Clearing would keep the vector's capacity; the swap gives the buffer up at this point.
        std::vector<QString>().swap(*order);
        byKnife->clear();
        return writes;
    };
    QFuture<std::shared_ptr<std::vector<OfflineBatchEntry>>> building = QtConcurrent::run(std::move(build));
    // The task holds its own copies of both pointers, so dropping these leaves it as the only
    // owner. rowsOf refers to byKnife and must not be called from here on.
    order.reset();
    byKnife.reset();
    const std::shared_ptr<std::vector<OfflineBatchEntry>> writes = co_await building;
    auto writing = m_cache->writeEntries(*member, std::move(*writes));
    co_await std::move(writing);
}

// Covers all of the member's items. Due reminders come latest date first: with today 1 June, dates
// of 30 May, 1 June and 2 June give 1 June, then 30 May. The limit therefore cuts off the longest
// overdue, and a reminder without a date does not match the comparison.
QCoro::Task<Json> MaintenanceRepository::activity() {
    const auto member = memberId();
    if (!member) {
        Json empty = {{"due", Json::array()}, {"log", Json::array()}};
        co_return empty;
    }
    // The knives(...) part makes PostgREST embed the item's brand and model in each row, which
    // saves a second query for the names.
    auto dueQuery =
        m_backend->from(kRemindersTable)
            .select(QStringLiteral(
                "id, knife_id, action_type, interval_days, next_due, enabled, knives(brand, model)"));
    dueQuery.eq(QStringLiteral("user_id"), *member)
        .eq(QStringLiteral("enabled"), true)
        .lte(QStringLiteral("next_due"), maintenanceTodayUtc(*m_clock))
        .order(QStringLiteral("next_due"), OrderOptions{.ascending = false})
        .limit(kActivityDueLimit);
    auto logQuery = m_backend->from(kLogTable).select(
        QStringLiteral("id, knife_id, action_type, action_date, notes, cost, knives(brand, model)"));
    logQuery.eq(QStringLiteral("user_id"), *member)
        .order(QStringLiteral("action_date"), OrderOptions{.ascending = false})
        .limit(kActivityLogLimit);
    // Both run from here; each is awaited even when the other failed, so none is left behind.
    QCoro::Task<PostgrestResponse> dueTask = dueQuery.execute();
    QCoro::Task<PostgrestResponse> logTask = logQuery.execute();
    // Holds the first failure only: when both queries fail, the reminders' error is rethrown and
    // the log's is dropped.
    std::exception_ptr failure;
    PostgrestResponse due;
    PostgrestResponse log;
    try {
        due = co_await std::move(dueTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        log = co_await std::move(logTask);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    Json result = Json::object();
    result["due"] = maintenanceRowsOf(due.data);
    result["log"] = maintenanceRowsOf(log.data);
    co_return result;
}

// Takes either a single row object, as from logAction, or an array of rows, as from logEntries.
// The item's reminders go stale along with its log, so both are read anew after an action is
// logged.
QCoro::Task<void> MaintenanceRepository::insertLogRows(QString knifeId, QString member, Json rows) {
    PostgrestQuery insert = m_backend->from(kLogTable);
    insert.insert(std::move(rows));
    (void)co_await insert.execute();
    QStringList keys;
    keys << logKey(knifeId) << remindersKey(knifeId);
    co_await m_cache->markStaleTogether(member, std::move(keys));
}

// Logs an action by its type alone. No action_date is sent, so its value is left to the table.
QCoro::Task<void> MaintenanceRepository::logAction(QString knifeId, QString actionType) {
    const QString member = requireMember();
    Json row = {{"knife_id", knifeId.toStdString()},
                {"user_id", member.toStdString()},
                {"action_type", actionType.toStdString()},
                {"notes", nullptr},
                {"cost", nullptr},
                {"performed_by", nullptr}};
    co_await insertLogRows(knifeId, member, std::move(row));
}

// Takes two passes: the first collects the column names in the order they are first seen, the
// second writes each entry with all of them. Entries {"notes":"x"} and {"cost":5} become rows with
// notes "x" and cost null, and notes null and cost 5, each followed by the two ids.
QCoro::Task<void> MaintenanceRepository::logEntries(QString knifeId, std::vector<Json> entries) {
    const QString member = requireMember();
    // One insert must name the same columns in every row, so a row lacks no column that another
    // entry has (a detail column of another action is null); the member and the item come last.
    std::vector<std::string> columns;
    for (const Json& entry : entries) {
        if (!entry.is_object())
            continue;
        for (const auto& [key, value] : entry.items()) {
            // An entry's own ids are passed over, so the rows carry the item given by the caller
            // and the signed-in member.
            if (key != "knife_id" && key != "user_id" &&
                std::find(columns.begin(), columns.end(), key) == columns.end())
                columns.push_back(key);
        }
    }
    Json rows = Json::array();
    for (Json& entry : entries) {
        Json row = Json::object();
        for (const std::string& column : columns) {
            const auto it = entry.is_object() ? entry.find(column) : entry.end();
            row[column] = it != entry.end() ? std::move(*it) : Json();
        }
        row["knife_id"] = knifeId.toStdString();
        row["user_id"] = member.toStdString();
        rows.push_back(std::move(row));
    }
    co_await insertLogRows(knifeId, member, std::move(rows));
}

// Every change to a reminder goes through here. A reply that is no object throws, and the calling
// method then ends before it marks the cache.
QCoro::Task<Json> MaintenanceRepository::reminderCall(QByteArray method, Json body) {
    HttpRequest request = ApiClient::request(std::move(method), kRemindersPath, HttpBody(std::move(body)));
    Json reply = co_await ApiCall::json(*m_api, std::move(request));
    if (!reply.is_object())
        throw JsonFormatError("", std::string("expected an object, got ") + reply.type_name());
    co_return reply;
}

// For the changes that know a reminder's id but not its item: no single key can be named, so all
// of the member's entries under the reminders prefix are marked.
QCoro::Task<void> MaintenanceRepository::markEveryReminderStale() {
    const QString member = requireMember();
    const QString prefix = QString::fromLatin1(kRemindersPrefix);
    co_await m_cache->markPrefixStale(member, prefix);
}

// The item is known here, so marking its one reminders key is enough.
QCoro::Task<void> MaintenanceRepository::addReminder(QString knifeId, QString actionType, int intervalDays) {
    Json body = {{"knife_id", knifeId.toStdString()},
                 {"action_type", actionType.toStdString()},
                 {"interval_days", intervalDays}};
    QByteArray method("POST");
    (void)co_await reminderCall(std::move(method), std::move(body));
    const QString member = requireMember();
    const QString key = remindersKey(knifeId);
    co_await m_cache->markStale(member, key);
}

QCoro::Task<void> MaintenanceRepository::setInterval(QString reminderId, int intervalDays) {
    Json body = {{"id", reminderId.toStdString()}, {"interval_days", intervalDays}};
    QByteArray method("PATCH");
    (void)co_await reminderCall(std::move(method), std::move(body));
    co_await markEveryReminderStale();
}

QCoro::Task<void> MaintenanceRepository::setEnabled(QString reminderId, bool enabled) {
    Json body = {{"id", reminderId.toStdString()}, {"enabled", enabled}};
    QByteArray method("PATCH");
    (void)co_await reminderCall(std::move(method), std::move(body));
    co_await markEveryReminderStale();
}

QCoro::Task<void> MaintenanceRepository::remove(QString reminderId) {
    Json body = {{"id", reminderId.toStdString()}};
    QByteArray method("DELETE");
    (void)co_await reminderCall(std::move(method), std::move(body));
    co_await markEveryReminderStale();
}

// Posts to the same path as addReminder, with `auto` in place of an action and interval. The count
// in the reply is cut to a whole number and kept within 0 and the largest int: 3.9 gives 3, -2
// gives 0 and 1e300 gives 2147483647.
QCoro::Task<int> MaintenanceRepository::applyRecommended(QString knifeId) {
    Json body = {{"knife_id", knifeId.toStdString()}, {"auto", true}};
    QByteArray method("POST");
    const Json reply = co_await reminderCall(std::move(method), std::move(body));
    const auto created = json::numberOrNull(reply, "created");
    const QString member = requireMember();
    const QString key = remindersKey(knifeId);
    // Marked before the count is looked at, so a reply without one still makes the reminders be
    // read again.
    co_await m_cache->markStale(member, key);
    if (!created)
        co_return 0;
    const double whole = std::trunc(*created);
    co_return whole >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                               : std::max(0, int(whole));
}

// The database function gets the entry's id alone; knifeId only names the cached log to mark.
// Unlike an insert, a deletion leaves the reminders entry unmarked.
QCoro::Task<void> MaintenanceRepository::deleteEntry(QString knifeId, QString entryId) {
    const Json params = {{"p_id", entryId.toStdString()}};
    const PostgrestQuery call = m_backend->rpc(QStringLiteral("maintenance_delete_entry"), params);
    (void)co_await call.execute();
    const QString member = requireMember();
    const QString key = logKey(knifeId);
    co_await m_cache->markStale(member, key);
}

} // namespace dadav
