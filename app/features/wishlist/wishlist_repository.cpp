// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"

#include <functional>
#include <map>
#include <utility>

namespace dadav {

namespace {

const QString kLists = QStringLiteral("wishlists");
const QString kItems = QStringLiteral("wishlist_items");

// A snapshot is a list of rows; anything else is a broken snapshot and fails the load.
const Json& rowsOf(const Json& data) {
    if (!data.is_array())
        throw JsonFormatError("", std::string("expected a list of rows, got ") + data.type_name());
    return data;
}

std::vector<WishlistItem> itemsFrom(const Json& data) {
    std::vector<WishlistItem> items;
    for (const auto& row : rowsOf(data))
        items.push_back(WishlistItem::fromJson(row));
    return items;
}

} // namespace

WishlistRepository::WishlistRepository(std::shared_ptr<BackendClient> backend,
                                       std::shared_ptr<OfflineCacheStore> cache)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache)) {}

std::optional<QString> WishlistRepository::memberId() const {
    return m_backend ? signedInUserId(*m_backend) : std::nullopt;
}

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
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend]() -> QCoro::Task<Json> {
        const OrderOptions ascending{.ascending = true};
        auto query = backend->from(kLists).select(QStringLiteral("*"));
        query.order(QStringLiteral("position"), ascending).order(QStringLiteral("created_at"), ascending);
        PostgrestResponse response = co_await query.execute();
        Json rows = std::move(response.data);
        QList<QueryValue> ids;
        for (const auto& row : rowsOf(rows)) {
            if (const auto id = json::textOrNull(row, "id"))
                ids.append(*id);
        }
        std::map<std::string, std::int64_t> counts;
        if (!ids.isEmpty()) {
            auto countQuery = backend->from(kItems).select(QStringLiteral("list_id"));
            countQuery.in(QStringLiteral("list_id"), ids);
            const PostgrestResponse items = co_await countQuery.execute();
            for (const auto& item : rowsOf(items.data)) {
                if (const auto list = json::textOrNull(item, "list_id"))
                    ++counts[list->toStdString()];
            }
        }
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
    const Json data = co_await m_cache->getOrFetchJson(kAllItemsKey, *member, std::move(fetch), forceRefresh);
    std::vector<WishlistItem> out = itemsFrom(data);
    co_await seedFromAllItems(*member, std::move(knownListIds));
    co_return out;
}

QCoro::Task<void> WishlistRepository::seedFromAllItems(QString member, QStringList knownListIds) {
    OfflineCacheStore& cache = *m_cache;
    const std::optional<SnapshotGuard> guard = SnapshotGuard{member, cache.userMutationEpoch(member)};
    co_await cache.waitForPendingMutations(member);
    const std::optional<OfflineCacheEntry> snapshot = co_await cache.readJson(member, kAllItemsKey);
    // A stale snapshot is older than anything it could seed.
    if (!snapshot || !snapshot->data.is_array() || snapshot->fetchedAt == Timestamp::unixEpoch())
        co_return;
    const Timestamp fetchedAt = snapshot->fetchedAt;

    // Per list in snapshot order (newest first), known lists first so that empty ones are seeded.
    std::vector<QString> listOrder;
    std::map<QString, Json> byList;
    auto listFor = [&](const QString& id) -> Json& {
        auto [it, added] = byList.try_emplace(id, Json::array());
        if (added)
            listOrder.push_back(id);
        return it->second;
    };
    for (const auto& id : knownListIds)
        (void)listFor(id);
    std::vector<std::pair<QString, Json>> itemRows;
    for (const auto& row : snapshot->data) {
        if (!row.is_object())
            continue;
        const Json* list = json::member(row, "list_id");
        if (list && list->is_string())
            listFor(QString::fromStdString(list->get<std::string>())).push_back(row);
        const Json* id = json::member(row, "id");
        if (id && id->is_string())
            itemRows.emplace_back(QString::fromStdString(id->get<std::string>()), row);
    }
    // No decider: an entry is replaced exactly when it was fetched before the snapshot.
    const std::function<std::optional<bool>(const std::optional<OfflineCacheEntry>&)> byAge;
    for (const auto& id : listOrder) {
        auto write =
            cache.writeJsonIfOlderThan(member, listItemsKey(id), byList[id], fetchedAt, byAge, guard);
        (void)co_await std::move(write);
    }
    for (const auto& [id, row] : itemRows) {
        auto write = cache.writeJsonIfOlderThan(member, itemKey(id), row, fetchedAt, byAge, guard);
        (void)co_await std::move(write);
    }
}

QCoro::Task<std::vector<WishlistItem>> WishlistRepository::items(QString listId, bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        co_return std::vector<WishlistItem>{};
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend, listId]() -> QCoro::Task<Json> {
        auto query = backend->from(kItems).select(QStringLiteral("*"));
        query.eq(QStringLiteral("list_id"), listId).order(QStringLiteral("created_at"));
        const PostgrestResponse response = co_await query.execute();
        co_return response.data;
    };
    const Json data =
        co_await m_cache->getOrFetchJson(listItemsKey(listId), *member, std::move(fetch), forceRefresh);
    co_return itemsFrom(data);
}

QCoro::Task<std::optional<WishlistItem>> WishlistRepository::getItem(QString itemId, bool forceRefresh) {
    const auto member = memberId();
    if (!member)
        co_return std::nullopt;
    std::shared_ptr<BackendClient> backend = m_backend;
    OfflineCacheStore::Fetch fetch = [backend, itemId]() -> QCoro::Task<Json> {
        auto query = backend->from(kItems).select(QStringLiteral("*"));
        query.eq(QStringLiteral("id"), itemId).maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        co_return response.data;
    };
    const Json data =
        co_await m_cache->getOrFetchJson(itemKey(itemId), *member, std::move(fetch), forceRefresh);
    if (data.is_null())
        co_return std::nullopt;
    co_return WishlistItem::fromJson(data);
}

QCoro::Task<Wishlist> WishlistRepository::createList(QString name) {
    std::shared_ptr<BackendClient> backend = m_backend;
    if (!backend)
        throw StateError("Sign in to create a wishlist.");
    auto countQuery = backend->from(kLists).select(QStringLiteral("id"));
    const PostgrestResponse existing = co_await countQuery.execute();
    const auto position = static_cast<std::int64_t>(rowsOf(existing.data).size());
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
    if (created.is_object())
        created["item_count"] = 0;
    if (m_cache)
        co_await m_cache->markStale(*member, kListsKey);
    co_return Wishlist::fromJson(created);
}

} // namespace dadav
