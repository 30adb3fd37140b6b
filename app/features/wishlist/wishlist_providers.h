// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/refresh_slot.h"
#include "core/state/provider.h"
#include "data/wishlist_item.h"
#include "features/wishlist/wishlist_records.h"
#include "features/wishlist/wishlist_repository.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

// The single wishlist repository of the window.
extern const Provider<std::shared_ptr<WishlistRepository>> wishlistRepositoryProvider;

// The reads of the repository without force; each re-runs when the signed-in member changes and
// when the snapshot cache announces a change.
extern const FutureProvider<std::vector<Wishlist>> wishlistListsProvider;
extern const FutureProviderFamily<std::vector<WishlistItem>, QString> wishlistItemsProvider; // by list id
extern const FutureProvider<std::vector<WishlistItem>> wishlistAllItemsProvider;
extern const FutureProviderFamily<WishlistItem, QString> wishlistItemProvider; // by item id
// The wishlists shared with the member, read afresh on every build (no snapshot); re-runs when the
// signed-in member changes.
extern const FutureProvider<std::vector<SharedWishlistRef>> wishlistSharedWithMeProvider;
// The member's lists refreshed, bound by the window's container: the wishlist screen (the active
// list or, with `showAll`, every list: "wishlist:all", "wishlist:<list id>" or "wishlist:empty")
// and one item's page ("wishlist-item:<id>", with the id of its list).
extern const Provider<RefreshSlot<std::optional<QString>, bool>> wishlistOverviewRefreshProvider;
extern const Provider<RefreshSlot<QString, QString>> wishlistItemRefreshProvider;
// Their shares (wishlist_refresh.cpp), the whole of both refreshes; the lists shared with the
// member, never kept in the snapshot cache, are read again last either way.
extern const Provider<RefreshOffer<std::optional<QString>, bool>> wishlistOverviewRefreshPartProvider;
extern const Provider<RefreshOffer<QString, QString>> wishlistItemRefreshPartProvider;

} // namespace dadav
