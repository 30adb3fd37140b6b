// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

class BackendClient;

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

    WishlistRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<OfflineCacheStore> cache);
    WishlistRepository(const WishlistRepository&) = delete;
    WishlistRepository& operator=(const WishlistRepository&) = delete;

    // The signed-in member's id; none when signed out.
    [[nodiscard]] std::optional<QString> memberId() const;

    // By position, then oldest first, each with its item count. Empty when signed out.
    QCoro::Task<std::vector<Wishlist>> lists(bool forceRefresh = false);
    // Every wanted item, newest first. Seeds the per-list entries (of `knownListIds`, empty when
    // such a list has no items, and of every list the items name) and the per-item entries from the
    // stored snapshot wherever those are older. Empty when signed out.
    QCoro::Task<std::vector<WishlistItem>> allItems(bool forceRefresh = false, QStringList knownListIds = {});
    // The items of one wishlist, newest first.
    QCoro::Task<std::vector<WishlistItem>> items(QString listId, bool forceRefresh = false);
    // None when the item does not exist (or is not the member's) or when signed out.
    QCoro::Task<std::optional<WishlistItem>> getItem(QString itemId, bool forceRefresh = false);

    // The wishlists other members shared with the member, read straight from the backend (never
    // from the snapshot cache). Every entry must be an object. Empty when signed out.
    QCoro::Task<std::vector<SharedWishlistRef>> sharedWithMe();

    // A new wishlist named `name` (trimmed) after the member's others, its item count 0; marks the
    // list snapshot stale. Throws StateError when signed out.
    QCoro::Task<Wishlist> createList(QString name);

private:
    QCoro::Task<void> seedFromAllItems(QString member, QStringList knownListIds);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<OfflineCacheStore> m_cache;
};

} // namespace dadav
