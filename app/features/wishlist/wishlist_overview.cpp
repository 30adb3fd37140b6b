// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_overview.h"

#include <algorithm>

namespace dadav {

// Resolves a selection against the lists that exist, so an id that has vanished, or "__all__" with
// a single list, falls back to the first list.
WishlistOverview wishlistOverview(const std::vector<Wishlist>& lists,
                                  const std::optional<QString>& selection) {
    WishlistOverview overview;
    overview.showAll = lists.size() >= 2 && selection == kAllWishlistsSelection;
    const auto chosen =
        std::find_if(lists.begin(), lists.end(), [&](const Wishlist& list) { return selection == list.id; });
    if (chosen != lists.end())
        overview.current = *chosen;
    else if (!lists.empty())
        overview.current = lists.front();
    // The total ignores the selection: counts of 2 and 3 give 5 even when one list is chosen.
    for (const Wishlist& list : lists)
        overview.total += list.itemCount;
    return overview;
}

} // namespace dadav
