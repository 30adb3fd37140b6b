// SPDX-License-Identifier: GPL-3.0-or-later
// Every read of the member's collection: lists, one item, photos, totals, shared items and lookups.
#include "features/vault/vault_repository.h"

#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "core/json/json_rows.h"
#include "core/platform/backend_reachability.h"
#include "data/record_reader.h"
#include "data/scan_code.h"
#include "features/vault/vault_pending_knives.h"
#include "features/vault/vault_rows.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QSet>

#include <algorithm>
#include <any>
#include <map>
#include <utility>

namespace dadav {

namespace {

Q_LOGGING_CATEGORY(lcVaultReads, "dadav.vault.reads")

using vault_rows::knifeCacheKey;
using vault_rows::objectsOf;
using vault_rows::photoRowsCacheKey;
using vault_rows::photosCacheKey;
using vault_rows::rowWithId;
using vault_rows::textMember;

constexpr std::size_t kPrefetchChunk = 100;

const QString kPhotoSelect = QStringLiteral("storage_path, is_hero, sort_order");
const QString kPhotoRowSelect = QStringLiteral("id, storage_path, is_hero, sort_order");
const QString kPrefetchSelect = QStringLiteral("id, knife_id, storage_path, is_hero, sort_order");
const QString kSummarySelect = QStringLiteral("active_count, favorite_count, total_acquired, total_value, "
                                              "unrealized_delta, sold_count, total_realized, realized_delta");

// Hero first, then the member's own order.
void orderPhotos(PostgrestQuery& query) {
    query.order(QStringLiteral("is_hero"));
    query.order(QStringLiteral("sort_order"), {.ascending = true});
}

// The records of a whole list are built on a worker thread, which frees the snapshot too: the UI
// thread only receives them (a large collection costs it no conversion, copy or free).
QCoro::Task<std::vector<Knife>> knivesOffThread(Json data) {
    struct Built {
        std::vector<Knife> knives;
        std::exception_ptr error;
    };
    auto snapshot = std::make_shared<Json>(std::move(data));
    auto build = [snapshot] {
        auto out = std::make_shared<Built>();
        try {
            out->knives.reserve(snapshot->is_array() ? snapshot->size() : 0);
            for (const Json& row : *snapshot) {
                if (row.is_object())
                    out->knives.push_back(Knife::fromJson(row));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        Json().swap(*snapshot);
        return out;
    };
    QFuture<std::shared_ptr<Built>> running = QtConcurrent::run(std::move(build));
    snapshot.reset();
    std::shared_ptr<Built> built = co_await running;
    if (built->error)
        std::rethrow_exception(built->error);
    co_return std::move(built->knives);
}

// Rows a list reader left out, one line each: the rest of the list is shown without them.
void reportSkippedRows(const std::vector<SkippedJsonRow>& skipped) {
    for (const QString& line : skippedRowLines(skipped, QStringLiteral("item")))
        qCWarning(lcVaultReads).noquote() << line;
}

// Records straight from a stored list's text on the file worker; nothing for data that is not a list.
std::any knifeListFromText(std::string_view data) {
    const std::size_t first = data.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || data[first] != '[')
        return {};
    std::vector<SkippedJsonRow> skipped;
    std::vector<Knife> knives = readKnifeRows(data, &skipped);
    reportSkippedRows(skipped);
    return knives;
}

// One stored item's record, read and refused as Knife::fromJson reads and refuses its row.
std::any knifeFromText(std::string_view data) {
    return readKnifeRow(data);
}

// The same, with nothing for data that is not an object.
std::any knifeFromObjectText(std::string_view data) {
    const std::size_t first = data.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || data[first] != '{')
        return {};
    return readKnifeRow(data);
}

std::vector<Knife> knivesIn(std::any value) {
    if (!value.has_value())
        return {};
    return std::any_cast<std::vector<Knife>>(std::move(value));
}

// A list read through the snapshot cache: the stored list becomes records on the file worker, a
// fetched one on a worker thread.
QCoro::Task<std::vector<Knife>> knivesOf(std::variant<std::any, Json> read) {
    if (auto* fetched = std::get_if<Json>(&read))
        co_return co_await knivesOffThread(std::move(*fetched));
    co_return knivesIn(std::move(std::get<std::any>(read)));
}

// The service's rows parsed on a worker thread, with the queued writes (when given) laid over them there
// too; a row nested too deep for anyone to read is left out and reported. An empty answer reads as null. The
// future holds only a pointer: its result is copied out and freed on the UI thread, which for a large list
// would be a second document built and one freed there.
QCoro::Task<Json> rowsOffThread(QByteArray text, std::optional<std::vector<VaultMutation>> queued,
                                QString member = {}, QString now = {}) {
    struct Parsed {
        Json rows;
        std::exception_ptr error;
    };
    auto parse = [text = std::move(text), queued = std::move(queued), member, now] {
        auto out = std::make_shared<Parsed>();
        try {
            std::vector<SkippedJsonRow> skipped;
            Json rows = text.isEmpty() ? Json(nullptr) : parseJsonRows(text, skipped);
            reportSkippedRows(skipped);
            out->rows = queued ? vault_rows::applyPendingRows(rows, *queued, member, now) : std::move(rows);
        } catch (...) {
            out->error = std::current_exception();
        }
        return out;
    };
    const std::shared_ptr<Parsed> parsed = co_await QtConcurrent::run(std::move(parse));
    if (parsed->error)
        std::rethrow_exception(parsed->error);
    co_return std::move(parsed->rows);
}

// The fetch steps are plain functions over copied values: the cache may keep a fetch for a
// background refresh after the read that made it has returned.
QCoro::Task<Json> fetchPhotoRows(std::shared_ptr<BackendClient> backend, QString select, QString knifeId) {
    auto query =
        backend->from(VaultRepository::kPhotosTable).select(select).eq(QStringLiteral("knife_id"), knifeId);
    orderPhotos(query);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

QCoro::Task<Json> fetchSoldList(std::shared_ptr<BackendClient> backend) {
    auto query = backend->from(VaultRepository::kKnivesTable)
                     .select(VaultRepository::kListSelect)
                     .eq(QStringLiteral("is_archived"), false)
                     .isNotNull(QStringLiteral("sold_at"));
    query.order(QStringLiteral("sold_at"));
    QByteArray text = co_await query.executeText();
    co_return co_await rowsOffThread(std::move(text), std::nullopt);
}

QCoro::Task<Json> fetchSummary(std::shared_ptr<BackendClient> backend, QString member) {
    auto query = backend->from(QStringLiteral("portfolio_summary"))
                     .select(kSummarySelect)
                     .eq(QStringLiteral("user_id"), member);
    query.maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

QCoro::Task<void> refreshKnifeInBackground(std::shared_ptr<OfflineCacheStore> cache, QString member,
                                           QString key, OfflineCacheStore::Fetch fetch) {
    (void)co_await cache->getOrFetchJson(key, member, std::move(fetch), true);
}

Json reducedPhotoRow(const Json& row, bool withId) {
    Json out = Json::object();
    const auto copy = [&](const char* key) {
        const Json* value = json::member(row, key);
        out[key] = value ? *value : Json(nullptr);
    };
    if (withId)
        copy("id");
    copy("storage_path");
    copy("is_hero");
    copy("sort_order");
    return out;
}

} // namespace

QCoro::Task<Json> VaultRepository::fetchActiveList(QString member, std::vector<VaultMutation> queued) {
    const PostgrestQuery query = activeListQuery();
    QByteArray text = co_await query.executeText();
    co_return co_await rowsOffThread(std::move(text), std::move(queued), std::move(member), nowText());
}

QCoro::Task<std::vector<Knife>> VaultRepository::list(bool forceRefresh, GateContext context) {
    const std::optional<QString> member = memberId();
    if (!member)
        co_return std::vector<Knife>{};
    std::vector<VaultMutation> queued = co_await m_services.outbox->read(*member);
    bool drained = false;
    if (!queued.empty() && online()) {
        (void)co_await flushOutbox(false, context);
        queued = co_await m_services.outbox->read(*member);
        drained = queued.empty();
    }
    if (!queued.empty()) {
        // The queueing step already put the optimistic rows into this array.
        auto reading = m_services.cache->readWith(*member, kActiveListKey, knifeListFromText);
        std::optional<OfflineCacheRead> cachedList = co_await std::move(reading);
        if (cachedList && cachedList->value.has_value())
            co_return knivesIn(std::move(cachedList->value));
    }
    OfflineCacheStore::Fetch fetch = [this, who = *member, queued] { return fetchActiveList(who, queued); };
    const bool force = forceRefresh || drained;
    auto reading =
        m_services.cache->getOrFetchWith(kActiveListKey, *member, std::move(fetch), force, knifeListFromText);
    std::variant<std::any, Json> read = co_await std::move(reading);
    co_await seedKnifeRowsFromSnapshot(kActiveListKey, *member);
    co_return co_await knivesOf(std::move(read));
}

QCoro::Task<std::vector<Knife>> VaultRepository::listSold(bool forceRefresh) {
    const std::optional<QString> member = memberId();
    if (!member)
        co_return std::vector<Knife>{};
    OfflineCacheStore::Fetch fetch = [backend = m_services.backend] { return fetchSoldList(backend); };
    auto reading = m_services.cache->getOrFetchWith(kSoldListKey, *member, std::move(fetch), forceRefresh,
                                                    knifeListFromText);
    std::variant<std::any, Json> read = co_await std::move(reading);
    co_await seedKnifeRowsFromSnapshot(kSoldListKey, *member);
    co_return co_await knivesOf(std::move(read));
}

namespace {

// The item as the member's snapshots hold it: its own entry, else its row in the active or the sold
// list; none when neither has it. A queued item's entry is its optimistic row and is answered as it
// is (a fetch would show the older server row). With `revalidate` an unqueued item is read again in
// the background: its entry through the cache's freshness rule, a list row by a forced read.
QCoro::Task<std::optional<Knife>> storedKnife(std::shared_ptr<OfflineCacheStore> cache, QString member,
                                              QString id, OfflineCacheStore::Fetch fetch, bool queued,
                                              bool revalidate) {
    const QString key = knifeCacheKey(id);
    auto reading = cache->readWith(member, key, knifeFromObjectText);
    std::optional<OfflineCacheRead> entry = co_await std::move(reading);
    if (entry && entry->value.has_value()) {
        if (queued || !revalidate)
            co_return std::any_cast<Knife>(std::move(entry->value));
        auto again = cache->getOrFetchWith(key, member, fetch, false, knifeFromText);
        std::variant<std::any, Json> row = co_await std::move(again);
        if (auto* fetched = std::get_if<Json>(&row))
            co_return Knife::fromJson(*fetched);
        co_return std::any_cast<Knife>(std::move(std::get<std::any>(row)));
    }
    const auto activeList = co_await cache->readJson(member, VaultRepository::kActiveListKey);
    std::optional<Json> found = activeList ? rowWithId(activeList->data, id) : std::nullopt;
    if (!found) {
        const auto soldList = co_await cache->readJson(member, VaultRepository::kSoldListKey);
        found = soldList ? rowWithId(soldList->data, id) : std::nullopt;
    }
    if (!found)
        co_return std::nullopt;
    if (!queued && revalidate)
        runDetached(refreshKnifeInBackground(cache, member, key, fetch),
                    QStringLiteral("vault item refresh"));
    co_return Knife::fromJson(*found);
}

} // namespace

QCoro::Task<Knife> VaultRepository::get(QString id, bool forceRefresh) {
    const std::optional<QString> member = memberId();
    if (!member)
        throw StateError("Sign in to view this item.");
    OfflineCacheStore& cache = *m_services.cache;
    OfflineCacheStore::Fetch fetch = [this, id] { return fetchKnifeRow(id); };
    const bool enabled = cache.offlineAccessEnabled(*member);
    const bool queued = co_await m_services.outbox->contains(*member, id);
    if (queued || (!forceRefresh && enabled)) {
        auto stored = storedKnife(m_services.cache, *member, id, fetch, queued, true);
        if (std::optional<Knife> knife = co_await std::move(stored))
            co_return std::move(*knife);
    }
    const QString key = knifeCacheKey(id);
    std::exception_ptr failure;
    try {
        const Json row = co_await cache.getOrFetchJson(key, *member, fetch, forceRefresh);
        co_return Knife::fromJson(row);
    } catch (...) {
        failure = std::current_exception();
    }
    // A forced read the backend gave no answer to shows what the snapshots hold, as a plain one would.
    if (forceRefresh && enabled && isNoAnswer(failure)) {
        auto stored = storedKnife(m_services.cache, *member, id, fetch, false, false);
        if (std::optional<Knife> knife = co_await std::move(stored))
            co_return std::move(*knife);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<Knife> VaultRepository::withQueuedWrites(Knife knife) {
    const std::optional<QString> member = memberId();
    if (!member)
        co_return knife;
    std::vector<VaultMutation> queued = co_await m_services.outbox->read(*member);
    std::erase_if(queued, [&](const VaultMutation& write) { return write.id != knife.id; });
    if (queued.empty() || memberId() != member)
        co_return knife;
    co_return vault_rows::applyPendingKnives({std::move(knife)}, queued, *member, nowText()).front();
}

QCoro::Task<std::vector<QString>> VaultRepository::photos(QString id, bool forceRefresh) {
    if (!memberId())
        co_return std::vector<QString>{};
    OfflineCacheStore::Fetch fetch = [backend = m_services.backend, id] {
        return fetchPhotoRows(backend, kPhotoSelect, id);
    };
    const std::vector<Json> rows = co_await cachedRows(photosCacheKey(id), std::move(fetch), forceRefresh);
    std::vector<QString> paths;
    for (const Json& row : rows) {
        if (auto path = textMember(row, "storage_path"))
            paths.push_back(std::move(*path));
    }
    co_return paths;
}

QCoro::Task<std::vector<KnifePhoto>> VaultRepository::photoRows(QString id) {
    OfflineCacheStore::Fetch fetch = [backend = m_services.backend, id] {
        return fetchPhotoRows(backend, kPhotoRowSelect, id);
    };
    const std::optional<QString> member = memberId();
    if (!member)
        co_return std::vector<KnifePhoto>{};
    const auto read = [](std::string_view data) -> std::any { return readKnifePhotoRows(data); };
    auto reading =
        m_services.cache->getOrFetchWith(photoRowsCacheKey(id), *member, std::move(fetch), false, read);
    std::variant<std::any, Json> got = co_await std::move(reading);
    if (auto* stored = std::get_if<std::any>(&got))
        co_return std::any_cast<std::vector<KnifePhoto>>(std::move(*stored));
    std::vector<KnifePhoto> photos;
    for (const Json& row : objectsOf(std::get<Json>(got)))
        photos.push_back(KnifePhoto::fromJson(row));
    co_return photos;
}

QCoro::Task<std::optional<PortfolioSummary>> VaultRepository::portfolioSummary(bool forceRefresh) {
    const std::optional<QString> member = memberId();
    if (!member)
        co_return std::nullopt;
    OfflineCacheStore::Fetch fetch = [backend = m_services.backend, who = *member] {
        return fetchSummary(backend, who);
    };
    const Json data = co_await m_services.cache->getOrFetchJson(kPortfolioSummaryKey, *member,
                                                                std::move(fetch), forceRefresh);
    if (!data.is_object())
        co_return std::nullopt;
    co_return PortfolioSummary::fromJson(data);
}

QCoro::Task<std::vector<QString>> VaultRepository::prefetchPhotoRowsForKnives(std::vector<QString> ids) {
    const QString member = requireMember();
    // The ids once each, in order; rows kept only for the items that have photos.
    auto order = std::make_shared<std::vector<QString>>();
    auto rowsById = std::make_shared<std::map<QString, std::vector<Json>>>();
    QSet<QString> asked;
    asked.reserve(qsizetype(ids.size()));
    std::size_t done = 0;
    for (QString& id : ids) {
        if (++done % kOfflineRowsPerSlice == 0)
            co_await yieldToEventLoop();
        if (!asked.contains(id)) {
            asked.insert(id);
            order->push_back(std::move(id));
        }
    }

    for (std::size_t start = 0; start < order->size(); start += kPrefetchChunk) {
        QList<QueryValue> chunk;
        const std::size_t end = std::min(order->size(), start + kPrefetchChunk);
        for (std::size_t i = start; i < end; ++i)
            chunk.append((*order)[i]);
        auto query = m_services.backend->from(VaultRepository::kPhotosTable)
                         .select(kPrefetchSelect)
                         .in(QStringLiteral("knife_id"), chunk);
        orderPhotos(query);
        const PostgrestResponse response = co_await query.execute();
        for (const Json& row : objectsOf(response.data)) {
            const auto knifeId = textMember(row, "knife_id");
            if (knifeId && asked.contains(*knifeId))
                (*rowsById)[*knifeId].push_back(row);
        }
    }

    // Every item's two entries made on a worker thread, which frees what they were made of: the UI
    // thread builds and frees none of them. Then one batch on the file worker: one flush for all.
    struct Built {
        std::vector<OfflineBatchEntry> writes;
        std::vector<QString> paths;
    };
    auto build = [order, rowsById] {
        auto out = std::make_shared<Built>();
        out->writes.reserve(order->size() * 2);
        for (const QString& id : *order) {
            Json photoRows = Json::array();
            Json photoPaths = Json::array();
            if (const auto it = rowsById->find(id); it != rowsById->end()) {
                for (const Json& row : it->second) {
                    photoRows.push_back(reducedPhotoRow(row, true));
                    photoPaths.push_back(reducedPhotoRow(row, false));
                    if (auto path = textMember(row, "storage_path"))
                        out->paths.push_back(std::move(*path));
                }
            }
            out->writes.push_back(OfflineBatchEntry{photoRowsCacheKey(id), std::move(photoRows)});
            out->writes.push_back(OfflineBatchEntry{photosCacheKey(id), std::move(photoPaths)});
        }
        std::vector<QString>().swap(*order);
        rowsById->clear();
        return out;
    };
    QFuture<std::shared_ptr<Built>> building = QtConcurrent::run(std::move(build));
    order.reset();
    rowsById.reset();
    const std::shared_ptr<Built> built = co_await building;
    auto writing = m_services.cache->writeEntries(member, std::move(built->writes));
    co_await std::move(writing);
    co_return std::move(built->paths);
}

QCoro::Task<std::optional<Json>> VaultRepository::sharedKnife(QString token) {
    const Json params{{"p_token", token.toStdString()}};
    const auto query = m_services.backend->rpc(QStringLiteral("get_shared_knife"), params);
    const PostgrestResponse response = co_await query.execute();
    const Json& data = response.data;
    if (data.is_null())
        co_return std::nullopt;
    if (!data.is_array())
        throw JsonFormatError("get_shared_knife", "the shared item answer must be a list or null");
    if (data.empty())
        co_return std::nullopt;
    if (!data.front().is_object())
        throw JsonFormatError("get_shared_knife", "the shared item must be an object");
    co_return data.front();
}

QCoro::Task<std::optional<QString>> VaultRepository::idForLabelCode(QString code) {
    const QString normalised = code.trimmed().toLower();
    const std::optional<QString> member = memberId();
    if (!labelCodePattern().match(normalised).hasMatch() || !member)
        co_return std::nullopt;
    // Only the member's own pieces: a label found on someone else's box opens nothing.
    auto query = m_services.backend->from(kKnivesTable)
                     .select(QStringLiteral("id"))
                     .eq(QStringLiteral("label_code"), normalised)
                     .eq(QStringLiteral("user_id"), *member);
    query.maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_object())
        co_return std::nullopt;
    co_return json::textOrNull(response.data, "id");
}

QCoro::Task<std::optional<Knife>> VaultRepository::findOwnedServerItem(QString id, QString ownerId) {
    requireOwner(ownerId);
    auto query = m_services.backend->from(kKnivesTable)
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("id"), id)
                     .eq(QStringLiteral("user_id"), ownerId);
    query.maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    // The member may have changed while the answer was on its way.
    requireOwner(ownerId);
    if (!response.data.is_object())
        co_return std::nullopt;
    co_return Knife::fromJson(response.data);
}

} // namespace dadav
