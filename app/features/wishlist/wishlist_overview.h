// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the wishlist screen shows for its selection: a list id, "__all__", or none.

#include "features/wishlist/wishlist_records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

inline const QString kAllWishlistsSelection = QStringLiteral("__all__");

struct WishlistOverview {
    // "All" is chosen and there are two lists or more.
    bool showAll = false;
    // The selected list; the first when the selection names none that exists. None without lists.
    std::optional<Wishlist> current;
    // The lists' stored item counts, summed.
    std::int64_t total = 0;
};

[[nodiscard]] WishlistOverview wishlistOverview(const std::vector<Wishlist>& lists,
                                                const std::optional<QString>& selection);

} // namespace dadav
