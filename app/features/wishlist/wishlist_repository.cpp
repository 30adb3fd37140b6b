// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/offline/offline_file_worker.h"

#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace dadav {

namespace {

// Reads and writes wishlists through backend queries, stored procedures and the web API. The
// member's lists and items are read through the snapshot cache, and the reads of many items then
// seed the entries of single lists or items. Writes go to the server first and afterwards mark or
// drop the entries they outdated, so a failed write leaves the cache as it was. Shared and public
// lists, recipients and the user search bypass the cache.
const QString kLists = QStringLiteral("wishlists");
const QString kItems = QStringLiteral("wishlist_items");
const OrderOptions kAscending{.ascending = true};

// A snapshot is a list of rows; anything else is a broken snapshot and fails the load.
const Json& rowsOf(const Json& data) {
    if (!data.is_array())
        throw JsonFormatError("", std::string("expected a list of rows, got ") + data.type_name());
    // Returns its own argument by reference, so the data has to be a named value that outlives the
    // loop over it.
    return data;
}

// One row that cannot be read fails the whole load; no partial list is returned.
std::vector<WishlistItem> itemsFrom(const Json& data) {
    std::vector<WishlistItem> items;
    for (const auto& row : rowsOf(data))
        items.push_back(WishlistItem::fromJson(row));
    return items;
}

// The same over a long read, letting the event loop run between slices of rows. Each row is let go
// once read, so that the read's rows are not freed in one block at the end.
QCoro::Task<std::vector<WishlistItem>> itemsInSlices(Json data) {
    std::vector<WishlistItem> items;
    // Reached only to fail: itemsFrom throws the usual error for data that is not a list.
    if (!data.is_array())
        co_return itemsFrom(data);
    items.reserve(data.size());
    for (auto& row : data) {
        // Each row adds exactly one item, so the size serves as the row counter. With slices of 4
        // the loop would yield before rows 4, 8 and 12, and a shorter read would never yield.
        if (items.size() % kOfflineRowsPerSlice == kOfflineRowsPerSlice - 1)
            co_await yieldToEventLoop();
        items.push_back(WishlistItem::fromJson(row));
        row = nullptr;
    }
    co_return items;
}

// A list's rows as its own read orders them: by position (a whole number, none as 0), then oldest
// created first (compared as text).
void sortListRows(Json& rows) {
    // Read as a double and cut to a whole number, so 2.7 counts as 2, and a missing or textual
    // position counts as 0.
    const auto position = [](const Json& row) -> std::int64_t {
        const Json* value = json::member(row, "position");
        return value && value->is_number() ? static_cast<std::int64_t>(value->get<double>()) : 0;
    };
    // A row without a creation time reads as empty text and so comes first among rows of the same
    // position.
    const auto created = [](const Json& row) -> std::string {
        const Json* value = json::member(row, "created_at");
        return value && value->is_string() ? value->get<std::string>() : std::string();
    };
    // Stable, so rows equal in both values keep their snapshot order. Rows (1, "03"), (0, "02")
    // and (0, "01") come out as (0, "01"), (0, "02"), (1, "03").
    std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
        const auto pa = position(a);
        const auto pb = position(b);
        return pa != pb ? pa < pb : created(a) < created(b);
    });
}

// Slashes are encoded too: "a/b" becomes "a%2Fb" and stays a single path segment.
QString pathId(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString itemAlertsPath(const QString& itemId) {
    return QStringLiteral("/api/wishlist/items/") + pathId(itemId) + QStringLiteral("/alerts");
}

// Only the id is encoded. The action is appended as it stands and must already be a valid segment,
// as in "/api/wishlist/lists/l1/share".
QString listPath(const QString& listId, const char* action) {
    return QStringLiteral("/api/wishlist/lists/") + pathId(listId) + u'/' + QLatin1String(action);
}

// The objects of a web-API list or a procedure's rows; null reads as none.
std::vector<Json> objectsOf(const Json* rows, const char* what) {
    std::vector<Json> out;
    if (!rows || rows->is_null())
        return out;
    if (!rows->is_array())
        throw JsonFormatError(what, "expected a list");
    for (const auto& row : *rows) {
        // Stricter than the reading of a shared list's items: a single entry that is not an object
        // fails the whole answer instead of being skipped.
        if (!row.is_object())
            throw JsonFormatError(what, "every entry must be an object");
        out.push_back(row);
    }
    return out;
}

std::vector<Json> recipientsOf(const Json& answer) {
    return objectsOf(json::member(answer, "recipients"), "recipients");
}

// A missing or null recipient gives an empty object, so the caller gets an object whenever this
// returns.
Json recipientOf(const Json& answer) {
    const Json* recipient = json::member(answer, "recipient");
    if (!recipient || recipient->is_null())
        return Json::object();
    if (!recipient->is_object())
        throw JsonFormatError("recipient", "expected an object");
    return *recipient;
}

// rowsOf runs first because objectsOf would accept null as an empty list, and a procedure has to
// answer with a real one.
std::vector<Json> profilesOf(const Json& rows) {
    return objectsOf(&rowsOf(rows), "search_public_profiles");
}

// The first row of a shared-list procedure; none when it answered no rows.
std::optional<SharedWishlist> firstSharedOf(const Json& rows, const QString& function) {
    // An empty answer means there is no such list to show, while an answer that is not a list
    // throws. Rows after the first are ignored.
    if (rowsOf(rows).empty())
        return std::nullopt;
    if (!rows[0].is_object())
        throw JsonFormatError(function.toStdString(), "expected a row object");
    return SharedWishlist::fromRpc(rows[0]);
}

} // namespace

WishlistRepository::WishlistRepository(std::shared_ptr<BackendClient> backend,
                                       std::shared_ptr<OfflineCacheStore> cache,
                                       std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache))
    , m_api(std::move(api)) {}

// The action completes the sentence shown to the member: "rename a wishlist" gives "Sign in to
// rename a wishlist."
QString WishlistRepository::requireMember(const char* action) const {
    const auto member = memberId();
    if (!member)
        throw StateError(QStringLiteral("Sign in to %1.").arg(QLatin1String(action)));
    return *member;
}

// A repository without a backend counts as signed out. Code that has seen a member id from here
// may therefore use m_backend in the same step.
std::optional<QString> WishlistRepository::memberId() const {
    return m_backend ? signedInUserId(*m_backend) : std::nullopt;
}

// Asks the server on each call and keeps nothing, so there is no snapshot to mark stale when
// another member changes a share.
QCoro::Task<std::vector<SharedWishlistRef>> WishlistRepository::sharedWithMe() {
    if (!memberId())
        co_return std::vector<SharedWishlistRef>{};
    const auto query = m_backend->rpc(QStringLiteral("list_wishlists_shared_with_me"), Json::object());
    const PostgrestResponse response = co_await query.execute();
    std::vector<SharedWishlistRef> shared;
    for (const auto& row : rowsOf(response.data)) {
        if (!row.is_object())
            throw JsonFormatError("list_wishlists_shared_with_me", "every shared wishlist must be an object");
        shared.push_back(SharedWishlistRef::fromJson(row));
    }
    co_return shared;
}

QCoro::Task<std::vector<Wishlist>> WishlistRepository::lists(bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        co_return std::vector<Wishlist>{};
    // The fetch holds its own pointer to the backend and does not capture this, so it does not
    // depend on the repository's lifetime.
    std::shared_ptr<BackendClient> backend = m_backend;
    // Row security decides which rows the member reads; no query here narrows them by member.
    OfflineCacheStore::Fetch fetch = [backend]() -> QCoro::Task<Json> {
        auto query = backend->from(kLists).select(QStringLiteral("*"));
        query.order(QStringLiteral("position"), kAscending).order(QStringLiteral("created_at"), kAscending);
        PostgrestResponse response = co_await query.execute();
        Json rows = std::move(response.data);
        std::map<std::string, std::int64_t> counts;
        // Without lists there is nothing to count, and the second query is skipped.
        if (!rowsOf(rows).empty()) {
            // One query over every item the member can see counts them all.
            auto countQuery = backend->from(kItems).select(QStringLiteral("list_id"));
            const PostgrestResponse items = co_await countQuery.execute();
            for (const auto& item : rowsOf(items.data)) {
                if (const auto list = json::textOrNull(item, "list_id"))
                    ++counts[list->toStdString()];
            }
        }
        // Items with list ids a, a and b give a the count 2 and b the count 1, while a list that
        // no item names gets 0. The number is written into the row and so becomes part of the
        // snapshot. That is why each change that adds or removes items must also mark the lists
        // entry stale.
        for (auto& row : rows) {
            const auto id = json::textOrNull(row, "id");
            const auto found = id ? counts.find(id->toStdString()) : counts.end();
            row["item_count"] = found != counts.end() ? found->second : 0;
        }
        co_return rows;
    };
    const Json data = co_await m_cache->getOrFetchJson(kListsKey, *member, std::move(fetch), forceRefresh);
    std::vector<Wishlist> out;
    for (const auto& row : rowsOf(data))
        out.push_back(Wishlist::fromJson(row));
    co_return out;
}

// Fetches every visible item as one snapshot and builds the result from it in slices. Known list
// ids matter only for the seeding that follows: a list without items appears in no row and could
// not be discovered there.
QCoro::Task<std::vector<WishlistItem>> WishlistRepository::allItems(bool forceRefresh,
                                                                    QStringList knownListIds) {
    const auto member = memberId();
    if (!member)
        co_return std::vector<WishlistItem>{};
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend]() -> QCoro::Task<Json> {
        auto query = backend->from(kItems).select(QStringLiteral("*"));
        query.order(QStringLiteral("created_at"));
        const PostgrestResponse response = co_await query.execute();
        co_return response.data;
    };
    Json data = co_await m_cache->getOrFetchJson(kAllItemsKey, *member, std::move(fetch), forceRefresh);
    std::vector<WishlistItem> out = co_await itemsInSlices(std::move(data));
    // The rows were given up while the result was built, so seeding reads the snapshot back from
    // the cache. It finishes before the result is returned, which means a caller that has the
    // items can count on the seeding having been tried.
    co_await seedFromSnapshot(*member, kAllItemsKey, std::move(knownListIds), true);
    co_return out;
}

// Spreads one stored snapshot over the entries for single lists and single items, so that those
// can later be answered from the cache. It does nothing for a member without offline access.
QCoro::Task<void> WishlistRepository::seedFromSnapshot(QString member, QString snapshotKey,
                                                       QStringList knownListIds, bool seedPerList) {
    OfflineCacheStore& cache = *m_cache;
    if (!cache.offlineAccessEnabled(member))
        co_return;
    // The epoch is taken before the first wait, so the guard describes the state in which seeding
    // began and not one reached after a later change by the member.
    const std::optional<SnapshotGuard> guard = SnapshotGuard{member, cache.userMutationEpoch(member)};
    co_await cache.waitForPendingMutations(member);
    // Only the snapshot of all items can fill other lists; a single list's snapshot has nothing to
    // say about them.
    if (seedPerList)
        co_await seedListsFromSnapshot(member, snapshotKey, std::move(knownListIds), guard);
    // The single-item entries in one batch on the file worker; a cached item gives way only to a
    // snapshot row changed later than it.
    OfflineSeedRule rule{.keyOf = [](const Json& row) -> std::optional<QString> {
                             // A row without a textual id has no key to be stored under, so it
                             // yields none.
                             const Json* id = row.is_object() ? json::member(row, "id") : nullptr;
                             if (!id || !id->is_string())
                                 return std::nullopt;
                             return itemKey(QString::fromStdString(id->get<std::string>()));
                         },
                         .shouldReplace = [](const Json& row, const std::optional<OfflineCacheEntry>& present,
                                             Timestamp listFetchedAt) -> std::optional<bool> {
                             return snapshotRowIsNewer(row, present, listFetchedAt);
                         }};
    auto seeding = cache.seedEntriesFromList(member, std::move(snapshotKey), std::move(rule), guard);
    (void)co_await std::move(seeding);
}

// Splits the snapshot of all items into one entry for each list. With c as a known list and rows
// of lists a, b and a, it writes c empty, then a with two rows, then b with one.
QCoro::Task<void> WishlistRepository::seedListsFromSnapshot(QString member, QString snapshotKey,
                                                            QStringList knownListIds,
                                                            std::optional<SnapshotGuard> guard) {
    OfflineCacheStore& cache = *m_cache;
    std::optional<OfflineCacheEntry> snapshot = co_await cache.readJson(member, snapshotKey);
    // A stale snapshot is older than anything it could seed.
    if (!snapshot || !snapshot->data.is_array() || snapshot->fetchedAt == Timestamp::unixEpoch())
        co_return;
    // The lists are compared by the time the snapshot was fetched, not by the time of seeding, so
    // an entry fetched in between is not replaced by older rows.
    const Timestamp fetchedAt = snapshot->fetchedAt;

    // Per list in the order the lists are first met, known lists first so that empty ones are seeded.
    std::vector<QString> listOrder;
    std::map<QString, Json> byList;
    // The id joins listOrder only when its list is new, so a repeated id adds to the same rows and
    // is written once.
    auto listFor = [&](const QString& id) -> Json& {
        auto [it, added] = byList.try_emplace(id, Json::array());
        if (added)
            listOrder.push_back(id);
        return it->second;
    };
    for (const auto& id : knownListIds)
        (void)listFor(id);
    std::size_t seen = 0;
    // The rows move into their lists: nothing of the snapshot is copied or freed in one block.
    for (auto& row : snapshot->data) {
        // Counted before the checks below, so rows that are skipped also count towards the next
        // yield.
        if (++seen % kOfflineRowsPerSlice == 0)
            co_await yieldToEventLoop();
        if (!row.is_object())
            continue;
        // A row without a textual list id goes into no list here, although it remains in the
        // snapshot itself.
        const Json* list = json::member(row, "list_id");
        if (list && list->is_string())
            listFor(QString::fromStdString(list->get<std::string>())).push_back(std::move(row));
    }
    // No decider: an entry is replaced exactly when it was fetched before the snapshot.
    const std::function<std::optional<bool>(const std::optional<OfflineCacheEntry>&)> byAge;
    for (const auto& id : listOrder) {
        Json& rows = byList[id];
        // The snapshot of all items is not ordered by position, so without this a seeded list
        // would show another order than the one its own read gives.
        sortListRows(rows);
        auto write =
            cache.writeJsonIfOlderThan(member, listItemsKey(id), std::move(rows), fetchedAt, byAge, guard);
        (void)co_await std::move(write);
    }
}

// The id is taken by value because the coroutine needs it after its first suspension, when the
// caller's string may be gone.
QCoro::Task<std::vector<WishlistItem>> WishlistRepository::items(QString listId, bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        co_return std::vector<WishlistItem>{};
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend, listId]() -> QCoro::Task<Json> {
        auto query = backend->from(kItems).select(QStringLiteral("*"));
        query.eq(QStringLiteral("list_id"), listId)
            .order(QStringLiteral("position"), kAscending)
            .order(QStringLiteral("created_at"), kAscending);
        const PostgrestResponse response = co_await query.execute();
        co_return response.data;
    };
    const QString key = listItemsKey(listId);
    const Json data = co_await m_cache->getOrFetchJson(key, *member, std::move(fetch), forceRefresh);
    std::vector<WishlistItem> out = itemsFrom(data);
    // Seeds the single items only, so opening one of them later can use the row already read here.
    co_await seedFromSnapshot(*member, key, {}, false);
    co_return out;
}

// Throws when signed out, since there is no empty item to return. Its entry is the one that
// allItems and items seed, so the key must be built by itemKey in all three places.
QCoro::Task<WishlistItem> WishlistRepository::getItem(QString itemId, bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        throw StateError("Sign in to view this wishlist item.");
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend, itemId]() -> QCoro::Task<Json> {
        auto query = backend->from(kItems).select(QStringLiteral("*"));
        // No row is a failure of the read (PGRST116), never an item that is not there.
        query.eq(QStringLiteral("id"), itemId).single();
        const PostgrestResponse response = co_await query.execute();
        co_return response.data;
    };
    const Json data =
        co_await m_cache->getOrFetchJson(itemKey(itemId), *member, std::move(fetch), forceRefresh);
    // single() asks for one object instead of a list, so a list in this entry is as wrong as any
    // other type.
    if (!data.is_object())
        throw JsonFormatError("wishlist_items", std::string("expected a row, got ") + data.type_name());
    co_return WishlistItem::fromJson(data);
}

// Appends the list at the end by using the number of visible lists as its position: three existing
// lists give position 3.
QCoro::Task<Wishlist> WishlistRepository::createList(QString name) {
    std::shared_ptr<BackendClient> backend = m_backend;
    if (!backend)
        throw StateError("Sign in to create a wishlist.");
    auto countQuery = backend->from(kLists).select(QStringLiteral("id"));
    const PostgrestResponse existing = co_await countQuery.execute();
    const auto position = static_cast<std::int64_t>(rowsOf(existing.data).size());
    // Looked up after the count query, because the account can change while that is pending; the
    // row then carries the member who is signed in at the insert.
    const auto member = memberId();
    if (!member)
        throw StateError("Sign in to create a wishlist.");
    Json row = Json::object();
    row["user_id"] = member->toStdString();
    row["name"] = name.trimmed().toStdString();
    row["position"] = position;
    auto insert = backend->from(kLists).insert(std::move(row));
    insert.select(QStringLiteral("id,user_id,name,position,visibility,share_token")).single();
    PostgrestResponse response = co_await insert.execute();
    Json created = std::move(response.data);
    // The selected columns carry no count, and a list just created holds no items.
    if (created.is_object())
        created["item_count"] = 0;
    if (m_cache)
        co_await m_cache->markStale(*member, kListsKey);
    co_return Wishlist::fromJson(created);
}

// The name is trimmed before it is sent. Names are kept in the lists entry alone, so no item entry
// has to be marked.
QCoro::Task<void> WishlistRepository::renameList(QString listId, QString name) {
    auto query = m_backend->from(kLists).update(Json{{"name", name.trimmed().toStdString()}});
    query.eq(QStringLiteral("id"), listId);
    (void)co_await query.execute();
    const QString member = requireMember("rename a wishlist");
    co_await m_cache->markStale(member, kListsKey);
}

QCoro::Task<void> WishlistRepository::deleteList(QString listId) {
    auto query = m_backend->from(kLists).remove();
    query.eq(QStringLiteral("id"), listId);
    (void)co_await query.execute();
    const QString member = requireMember("delete a wishlist");
    QStringList keys{kListsKey, kAllItemsKey};
    co_await m_cache->markStaleTogether(member, std::move(keys));
    // The list is gone, so its own entry is invalidated, while the two shared snapshots are only
    // marked stale because they still describe the other lists.
    co_await m_cache->invalidate(member, listItemsKey(listId));
}

// The member is required first because the id goes into the row. The list and owner set here
// replace whatever the item itself wrote for those fields.
QCoro::Task<WishlistItem> WishlistRepository::insertItem(QString listId, WishlistItem item) {
    const QString member = requireMember("add to a wishlist");
    Json row = item.toWrite();
    row["list_id"] = listId.toStdString();
    row["user_id"] = member.toStdString();
    auto query = m_backend->from(kItems).insert(std::move(row));
    query.select(QStringLiteral("*")).single();
    const PostgrestResponse response = co_await query.execute();
    WishlistItem stored = WishlistItem::fromJson(response.data);
    co_await markOwnerItemsStale(member, std::nullopt, listId);
    co_return stored;
}

QCoro::Task<WishlistItem> WishlistRepository::updateItem(QString itemId, Json patch) {
    auto query = m_backend->from(kItems).update(std::move(patch));
    query.eq(QStringLiteral("id"), itemId).select(QStringLiteral("*")).single();
    const PostgrestResponse response = co_await query.execute();
    // Parsed before the cache is written, so an answer that cannot be read never becomes the
    // item's entry.
    WishlistItem stored = WishlistItem::fromJson(response.data);
    const QString member = requireMember("change a wishlist item");
    (void)co_await m_cache->writeJson(member, itemKey(itemId), response.data, {.notify = false});
    // The item id is left out on purpose: marking it would make the entry written just above stale
    // again.
    co_await markOwnerItemsStale(member, std::nullopt, stored.listId);
    co_return stored;
}

// Returns how many rows the server removed. No match gives 0 and not an exception, so deleting an
// item that is already gone succeeds without touching the cache.
QCoro::Task<int> WishlistRepository::deleteItem(QString itemId) {
    auto query = m_backend->from(kItems).remove();
    // Selecting makes the delete answer with the removed rows, which supply both the count and the
    // list whose entry is outdated.
    query.eq(QStringLiteral("id"), itemId).select(QStringLiteral("id,list_id"));
    const PostgrestResponse response = co_await query.execute();
    const Json& rows = rowsOf(response.data);
    if (rows.empty())
        co_return 0;
    const QString member = requireMember("remove a wishlist item");
    const std::optional<QString> listId =
        rows[0].is_object() ? json::textOrNull(rows[0], "list_id") : std::nullopt;
    co_await m_cache->invalidate(member, itemKey(itemId));
    co_await markOwnerItemsStale(member, std::nullopt, listId);
    co_return static_cast<int>(rows.size());
}

// Marks the snapshots that contain a changed item. The lists entry is included because it stores
// the item counts, and the item's own entry only if its id is given.
QCoro::Task<void> WishlistRepository::markOwnerItemsStale(QString member, std::optional<QString> itemId,
                                                          std::optional<QString> listId) {
    QStringList keys{kAllItemsKey, kListsKey};
    if (itemId)
        keys << itemKey(*itemId);
    if (listId)
        keys << listItemsKey(*listId);
    co_await m_cache->markStaleTogether(member, std::move(keys));
    // Without a list id it is unknown which list holds the item, so the entries of all lists are
    // marked through their common prefix.
    if (!listId)
        co_await m_cache->markPrefixStale(member, wishlist_keys::listItems(QString()));
}

// A null body sends none at all, which is how the GET for recipients uses it.
HttpRequest WishlistRepository::apiRequest(const char* method, const QString& path, Json body) const {
    // Prepared for the member signed in now: a call started after a change of account is refused.
    return ApiClient::request(QByteArray(method), path,
                              body.is_null() ? HttpBody() : HttpBody(std::move(body)),
                              memberId().value_or(QString()));
}

QCoro::Task<Json> WishlistRepository::callApi(HttpRequest request) {
    if (!m_api)
        throw StateError("The web-API client is not available.");
    // Copied before the request is moved into the call, since the error below still needs it.
    const std::string path = request.url.path().toStdString();
    Json answer = co_await ApiCall::json(*m_api, std::move(request));
    // Applies to callers that discard the answer too: a reply that is not an object counts as a
    // failure, and their cache marking is then not reached.
    if (!answer.is_object())
        throw JsonFormatError(path, "expected an object");
    co_return answer;
}

// No target is sent as an explicit null, not as a missing field. The web API is given only the
// item's id, so the marking has to cover every list.
QCoro::Task<void> WishlistRepository::setAlertTarget(QString itemId, std::optional<double> target) {
    HttpRequest request = apiRequest("PATCH", itemAlertsPath(itemId),
                                     Json{{"target_price", target ? Json(*target) : Json(nullptr)}});
    (void)co_await callApi(std::move(request));
    const QString member = requireMember("set a price alert");
    co_await markOwnerItemsStale(member, itemId, std::nullopt);
}

// Uses the same path as the target but sends the switch alone, so the request does not restate the
// price.
QCoro::Task<void> WishlistRepository::setAlertsEnabled(QString itemId, bool enabled) {
    HttpRequest request = apiRequest("PATCH", itemAlertsPath(itemId), Json{{"alerts_enabled", enabled}});
    (void)co_await callApi(std::move(request));
    const QString member = requireMember("set a price alert");
    co_await markOwnerItemsStale(member, itemId, std::nullopt);
}

QCoro::Task<WishlistVisibility> WishlistRepository::setVisibility(QString listId, QString visibility) {
    HttpRequest request =
        apiRequest("POST", listPath(listId, "visibility"), Json{{"visibility", visibility.toStdString()}});
    const Json answer = co_await callApi(std::move(request));
    const QString member = requireMember("share a wishlist");
    // Visibility is stored in the lists entry, which would otherwise go on showing the former
    // setting.
    co_await m_cache->markStale(member, kListsKey);
    WishlistVisibility out;
    out.url = json::textOrNull(answer, "url");
    // The server's word counts when it gives one; the requested value stands in only when the
    // answer has none.
    out.visibility = json::textOrNull(answer, "visibility").value_or(visibility);
    co_return out;
}

QCoro::Task<std::vector<Json>> WishlistRepository::recipients(QString listId) {
    HttpRequest request = apiRequest("GET", listPath(listId, "share"), Json());
    const Json answer = co_await callApi(std::move(request));
    co_return recipientsOf(answer);
}

// The parameter hides the method of the same name: here memberId is the person the list is shared
// with, while apiRequest still asks the method for the signed-in member.
QCoro::Task<Json> WishlistRepository::addShare(QString listId, QString memberId) {
    HttpRequest request =
        apiRequest("POST", listPath(listId, "share"), Json{{"user_id", memberId.toStdString()}});
    const Json answer = co_await callApi(std::move(request));
    co_return recipientOf(answer);
}

// Sends the person in the body of a DELETE to the same path that adds a share. Recipients are not
// cached, so nothing needs marking.
QCoro::Task<void> WishlistRepository::removeShare(QString listId, QString memberId) {
    HttpRequest request =
        apiRequest("DELETE", listPath(listId, "share"), Json{{"user_id", memberId.toStdString()}});
    (void)co_await callApi(std::move(request));
}

// The text is passed on as typed, without trimming or a minimum length, so a caller that wants
// either has to apply it first.
QCoro::Task<std::vector<Json>> WishlistRepository::searchUsers(QString text) {
    const Json params{{"p_q", text.toStdString()}};
    const QString function = QStringLiteral("search_public_profiles");
    const auto query = m_backend->rpc(function, params);
    const PostgrestResponse response = co_await query.execute();
    co_return profilesOf(response.data);
}

// Shared by the two ways to open a list, which differ only in procedure and parameter. The
// function name also labels the error for a malformed row.
QCoro::Task<std::optional<SharedWishlist>> WishlistRepository::firstShared(QString function, Json params) {
    const auto query = m_backend->rpc(function, params);
    const PostgrestResponse response = co_await query.execute();
    co_return firstSharedOf(response.data, function);
}

// Opens a list by its id; the result is none when the procedure answers no rows.
QCoro::Task<std::optional<SharedWishlist>> WishlistRepository::sharedList(QString listId) {
    Json params{{"p_list_id", listId.toStdString()}};
    QString function = QStringLiteral("get_shared_wishlist");
    co_return co_await firstShared(std::move(function), std::move(params));
}

// The same by token. Neither this nor sharedList checks for a signed-in member before asking the
// server.
QCoro::Task<std::optional<SharedWishlist>> WishlistRepository::publicList(QString token) {
    Json params{{"p_token", token.toStdString()}};
    QString function = QStringLiteral("get_public_wishlist");
    co_return co_await firstShared(std::move(function), std::move(params));
}

} // namespace dadav
