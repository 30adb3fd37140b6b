// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/http_request.h"
#include "core/offline/offline_cache_store.h"
#include "data/wishlist_item.h"
#include "data/wishlist_snapshot_keys.h"
#include "features/wishlist/wishlist_records.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

// A list's visibility as the web API answered a change of it.
struct WishlistVisibility {
    std::optional<QString> url; // the public link; none while private
    QString visibility;

    friend bool operator==(const WishlistVisibility&, const WishlistVisibility&) = default;
};

// The member's wishlists and wanted items, read through the member's snapshot cache.
class WishlistRepository final {
public:
    // Snapshot keys in the member's cache.
    static inline const QString kListsKey = wishlist_keys::kLists;
    static inline const QString kAllItemsKey = wishlist_keys::kAllItems;
    [[nodiscard]] static QString listItemsKey(const QString& listId) {
        return wishlist_keys::listItems(listId);
    }
    [[nodiscard]] static QString itemKey(const QString& itemId) { return wishlist_keys::item(itemId); }

    // Without `api` the alert, visibility and share calls throw StateError.
    WishlistRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<OfflineCacheStore> cache,
                       std::shared_ptr<ApiClient> api = nullptr);
    WishlistRepository(const WishlistRepository&) = delete;
    WishlistRepository& operator=(const WishlistRepository&) = delete;

    // The signed-in member's id; none when signed out.
    [[nodiscard]] std::optional<QString> memberId() const;

    // By position, then oldest first, each with its item count. Empty when signed out.
    QCoro::Task<std::vector<Wishlist>> lists(bool forceRefresh = false);
    // Every wanted item the member can see, newest first. Seeds the per-list entries (of
    // `knownListIds`, empty when such a list has no items, and of every list the items name) where
    // those were fetched before the snapshot, and the per-item entries (see seedFromSnapshot).
    // Empty when signed out.
    QCoro::Task<std::vector<WishlistItem>> allItems(bool forceRefresh = false, QStringList knownListIds = {});
    // The items of one wishlist by position, then oldest first; seeds the per-item entries. Empty
    // when signed out.
    QCoro::Task<std::vector<WishlistItem>> items(QString listId, bool forceRefresh = false);
    // One wanted item. Throws StateError "Sign in to view this wishlist item." when signed out, and
    // the backend's failure (PGRST116) when there is no such row the member can see.
    QCoro::Task<WishlistItem> getItem(QString itemId, bool forceRefresh = false);

    // The wishlists other members shared with the member, read straight from the backend (never
    // from the snapshot cache). Every entry must be an object. Empty when signed out.
    QCoro::Task<std::vector<SharedWishlistRef>> sharedWithMe();

    // A new wishlist named `name` (trimmed) after the member's others, its item count 0; marks the
    // list snapshot stale. Throws StateError when signed out.
    QCoro::Task<Wishlist> createList(QString name);

    // Every write below goes straight to the backend (nothing is queued) and, once it succeeded,
    // marks the cache entries it touched stale before it returns. Those that need the member throw
    // StateError when signed out (insertItem before sending anything, the others at the cache step).
    QCoro::Task<void> renameList(QString listId, QString name);
    // The items go with the list at the backend; their single-item entries stay in the cache.
    QCoro::Task<void> deleteList(QString listId);
    // `item`'s write map into `listId`, for the member; the stored row.
    QCoro::Task<WishlistItem> insertItem(QString listId, WishlistItem item);
    // `patch` (column to value) on the item; the stored row, which also replaces its cache entry.
    QCoro::Task<WishlistItem> updateItem(QString itemId, Json patch);
    // The number of rows deleted: 0 for an id that is gone, and then the cache is left alone.
    QCoro::Task<int> deleteItem(QString itemId);

    // Web-API writes. The item's list is not known here, so every per-list entry is marked stale.
    QCoro::Task<void> setAlertTarget(QString itemId, std::optional<double> target);
    QCoro::Task<void> setAlertsEnabled(QString itemId, bool enabled);
    // The answer's link and visibility (the requested one when the answer names none).
    QCoro::Task<WishlistVisibility> setVisibility(QString listId, QString visibility);
    // The members the list is shared with (objects with user_id, display_name and handle).
    QCoro::Task<std::vector<Json>> recipients(QString listId);
    // The new recipient, or an empty object when the answer names none.
    QCoro::Task<Json> addShare(QString listId, QString memberId);
    QCoro::Task<void> removeShare(QString listId, QString memberId);
    // Public profiles matching `text`, as the backend answers them.
    QCoro::Task<std::vector<Json>> searchUsers(QString text);

    // A list shared with the member (or the member's own), none when it is gone or not shared.
    QCoro::Task<std::optional<SharedWishlist>> sharedList(QString listId);
    // A public list by its share token, none for an unknown token or a private list. Needs no member.
    QCoro::Task<std::optional<SharedWishlist>> publicList(QString token);

private:
    // With Offline access on, seeds from the fresh snapshot under `snapshotKey` the per-item entries
    // (replaced only by a row changed later, or by any row where either lacks its change time and
    // the entry is older than the snapshot) and, with `seedPerList`, the per-list entries.
    QCoro::Task<void> seedFromSnapshot(QString member, QString snapshotKey, QStringList knownListIds,
                                       bool seedPerList);
    QCoro::Task<void> seedListsFromSnapshot(QString member, QString snapshotKey, QStringList knownListIds,
                                            std::optional<SnapshotGuard> guard);
    // Stale marks after a change of items: every item read, the counts, the item when given, and
    // the list when given, else every list.
    QCoro::Task<void> markOwnerItemsStale(QString member, std::optional<QString> itemId,
                                          std::optional<QString> listId);
    [[nodiscard]] HttpRequest apiRequest(const char* method, const QString& path, Json body) const;
    // The call's answer, which must be a JSON object.
    QCoro::Task<Json> callApi(HttpRequest request);
    QCoro::Task<std::optional<SharedWishlist>> firstShared(QString function, Json params);
    [[nodiscard]] QString requireMember(const char* action) const;

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<OfflineCacheStore> m_cache;
    std::shared_ptr<ApiClient> m_api;
};

} // namespace dadav
