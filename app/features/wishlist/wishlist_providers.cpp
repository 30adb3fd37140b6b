// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_providers.h"

#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"

namespace dadav {

namespace {

// What every read re-runs on; answers the repository to read from.
std::shared_ptr<WishlistRepository> watchReadInputs(Ref& ref) {
    (void)ref.watch(currentUserIdProvider);
    (void)ref.watch(offlineCacheRevisionProvider);
    return ref.watch(wishlistRepositoryProvider);
}

} // namespace

const Provider<std::shared_ptr<WishlistRepository>> wishlistRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<WishlistRepository>(ref.watch(supabaseProvider),
                                                    ref.watch(offlineCacheStoreProvider));
    },
    {.name = "wishlistRepositoryProvider"});

const FutureProvider<std::vector<Wishlist>> wishlistListsProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<Wishlist>> {
        const auto repository = watchReadInputs(ref);
        co_return co_await repository->lists();
    },
    {.name = "wishlistListsProvider"});

const FutureProviderFamily<std::vector<WishlistItem>, QString> wishlistItemsProvider(
    [](Ref& ref, const QString& listId) -> QCoro::Task<std::vector<WishlistItem>> {
        const auto repository = watchReadInputs(ref);
        const QString id = listId;
        co_return co_await repository->items(id);
    },
    {.name = "wishlistItemsProvider"});

const FutureProvider<std::vector<WishlistItem>> wishlistAllItemsProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<WishlistItem>> {
        const auto repository = watchReadInputs(ref);
        co_return co_await repository->allItems();
    },
    {.name = "wishlistAllItemsProvider"});

const FutureProviderFamily<std::optional<WishlistItem>, QString> wishlistItemProvider(
    [](Ref& ref, const QString& itemId) -> QCoro::Task<std::optional<WishlistItem>> {
        const auto repository = watchReadInputs(ref);
        const QString id = itemId;
        co_return co_await repository->getItem(id);
    },
    {.name = "wishlistItemProvider"});

} // namespace dadav
