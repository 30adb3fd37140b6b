// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_providers.h"

#include "core/api/api_providers.h"
#include "core/offline/cached_read.h"

namespace dadav {

// Builds the repository from its three watched dependencies and offers its reads as providers.
// Reads backed by a snapshot go through cachedRead, while the lists shared with the member are
// asked of the repository directly. The refresh slots at the end start unbound and carry only
// their own names until the container binds them.
const Provider<std::shared_ptr<WishlistRepository>> wishlistRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<WishlistRepository>(
            ref.watch(supabaseProvider), ref.watch(offlineCacheStoreProvider), ref.watch(apiClientProvider));
    },
    {.name = "wishlistRepositoryProvider"});

const FutureProvider<std::vector<Wishlist>> wishlistListsProvider(
    [](Ref& ref) {
        return cachedRead(ref, wishlistRepositoryProvider, [](WishlistRepository& r) { return r.lists(); });
    },
    {.name = "wishlistListsProvider"});

// The list id is captured by value, because the read can outlast the reference passed in here.
const FutureProviderFamily<std::vector<WishlistItem>, QString> wishlistItemsProvider(
    [](Ref& ref, const QString& listId) {
        return cachedRead(ref, wishlistRepositoryProvider,
                          [listId](WishlistRepository& r) { return r.items(listId); });
    },
    {.name = "wishlistItemsProvider"});

const FutureProvider<std::vector<WishlistItem>> wishlistAllItemsProvider(
    [](Ref& ref) {
        return cachedRead(ref, wishlistRepositoryProvider,
                          [](WishlistRepository& r) { return r.allItems(); });
    },
    {.name = "wishlistAllItemsProvider"});

// Unlike the list reads, which give an empty result when nobody is signed in, getItem throws, so
// this provider then ends in an error.
const FutureProviderFamily<WishlistItem, QString> wishlistItemProvider(
    [](Ref& ref, const QString& itemId) {
        return cachedRead(ref, wishlistRepositoryProvider,
                          [itemId](WishlistRepository& r) { return r.getItem(itemId); });
    },
    {.name = "wishlistItemProvider"});

// The current user is watched only for the dependency and its value is dropped; sharedWithMe looks
// up the member itself.
const FutureProvider<std::vector<SharedWishlistRef>> wishlistSharedWithMeProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<SharedWishlistRef>> {
        (void)ref.watch(currentUserProvider);
        // The local pointer keeps the repository alive while the call is pending, even if the
        // provider is rebuilt meanwhile.
        const auto repository = ref.watch(wishlistRepositoryProvider);
        co_return co_await repository->sharedWithMe();
    },
    {.name = "wishlistSharedWithMeProvider"});

const Provider<RefreshSlot<std::optional<QString>, bool>> wishlistOverviewRefreshProvider(
    [](Ref&) { return unboundRefreshSlot<std::optional<QString>, bool>("wishlistOverviewRefreshProvider"); },
    {.name = "wishlistOverviewRefreshProvider"});
const Provider<RefreshSlot<QString, QString>> wishlistItemRefreshProvider(
    [](Ref&) { return unboundRefreshSlot<QString, QString>("wishlistItemRefreshProvider"); },
    {.name = "wishlistItemRefreshProvider"});

} // namespace dadav
