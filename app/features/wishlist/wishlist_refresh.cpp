// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/refresh_jobs.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_repository.h"

namespace dadav {

namespace {

// Describes the two wishlist refreshes, one for the overview screen and one for an item's page.
// Each part pairs cacheJobs, which force repository reads, with an invalidate step and liveJobs
// that rerun the matching providers. The three must name the same data: a forced read whose
// provider is not invalidated would leave the old value on screen.
RefreshPart wishlistOverviewPart(ProviderContainer& container, std::optional<QString> activeListId,
                                 bool showAll) {
    const auto wishlist = container.read(wishlistRepositoryProvider);
    RefreshPart part{
        .cacheJobs = {forcedJob([wishlist](GateContext) { return wishlist->lists(true); })},
        .invalidate =
            [&container, showAll, activeListId] {
                // The container is captured by reference and has to outlive the part, while the
                // ids are copies. The branches here mirror the job choice below and must change
                // together with it.
                container.invalidate(wishlistListsProvider);
                if (showAll)
                    container.invalidate(wishlistAllItemsProvider);
                else if (activeListId)
                    container.invalidate(wishlistItemsProvider(*activeListId));
            },
        .liveJobs = {rerunJob(container, wishlistListsProvider)},
    };
    // showAll wins over an active list id. With neither, only the member's lists and the shared
    // lists are read.
    if (showAll) {
        part.cacheJobs.push_back(forcedJob([wishlist](GateContext) { return wishlist->allItems(true); }));
        part.liveJobs.push_back(rerunJob(container, wishlistAllItemsProvider));
    } else if (activeListId) {
        const QString listId = *activeListId;
        part.cacheJobs.push_back(
            forcedJob([wishlist, listId](GateContext) { return wishlist->items(listId, true); }));
        part.liveJobs.push_back(rerunJob(container, wishlistItemsProvider(listId)));
    }
    // Last: the lists shared with the member, never kept in the snapshot cache.
    part.cacheJobs.push_back(rerunJob(container, wishlistSharedWithMeProvider));
    part.liveJobs.push_back(rerunJob(container, wishlistSharedWithMeProvider));
    return part;
}

// An item appears in its own entry, its list's entry and the snapshot of all items, and it counts
// towards its list's number, so all four reads are forced, invalidated and rerun. The caller has
// to supply the list id, as it is not looked up from the item.
RefreshPart wishlistItemPart(ProviderContainer& container, QString itemId, QString listId) {
    const auto wishlist = container.read(wishlistRepositoryProvider);
    return {
        .cacheJobs =
            {
                forcedJob([wishlist, itemId](GateContext) { return wishlist->getItem(itemId, true); }),
                forcedJob([wishlist](GateContext) { return wishlist->lists(true); }),
                forcedJob([wishlist, listId](GateContext) { return wishlist->items(listId, true); }),
                forcedJob([wishlist](GateContext) { return wishlist->allItems(true); }),
            },
        .invalidate =
            [&container, itemId, listId] {
                container.invalidate(wishlistItemProvider(itemId));
                container.invalidate(wishlistListsProvider);
                container.invalidate(wishlistItemsProvider(listId));
                container.invalidate(wishlistAllItemsProvider);
            },
        .liveJobs = {rerunJob(container, wishlistItemProvider(itemId)),
                     rerunJob(container, wishlistListsProvider),
                     rerunJob(container, wishlistItemsProvider(listId)),
                     rerunJob(container, wishlistAllItemsProvider)},
    };
}

} // namespace

// Both providers wrap a plain function, so nothing is read until the offer is called with a
// container and its arguments.
const Provider<RefreshOffer<std::optional<QString>, bool>> wishlistOverviewRefreshPartProvider(
    [](Ref&) { return RefreshOffer<std::optional<QString>, bool>(wishlistOverviewPart); },
    {.name = "wishlistOverviewRefreshPartProvider"});
const Provider<RefreshOffer<QString, QString>>
    wishlistItemRefreshPartProvider([](Ref&) { return RefreshOffer<QString, QString>(wishlistItemPart); },
                                    {.name = "wishlistItemRefreshPartProvider"});

} // namespace dadav
