// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of a wanted item's card and of the lists' lines, without widgets.

#include "data/wishlist_item.h"
#include "features/wishlist/wishlist_records.h"

#include <QString>

#include <optional>

namespace dadav {

// The card's price: the target when set ("target"), else the retail price ("retail"); none without
// either.
struct WishlistCardPrice {
    double amount = 0;
    QString label;
    friend bool operator==(const WishlistCardPrice&, const WishlistCardPrice&) = default;
};
[[nodiscard]] std::optional<WishlistCardPrice> wishlistCardPrice(const WishlistItem& item);

// Whole dollars, halves away from zero, "," between groups of three: 1234.5 gives "1,235". The card
// puts "$" in front; the item page uses the shared money format instead.
[[nodiscard]] QString wishlistWholeDollars(double amount);

// The item's title, or "Untitled".
[[nodiscard]] QString wishlistCardTitle(const WishlistItem& item);

// "<owner> · <n> item(s)" of a list shared with the member.
[[nodiscard]] QString sharedListLine(const SharedWishlistRef& ref);

} // namespace dadav
