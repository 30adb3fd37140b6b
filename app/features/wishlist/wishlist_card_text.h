// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of a wanted item's card and page and of the lists' lines, without widgets.

#include "data/item_spec_field.h"
#include "data/wishlist_item.h"
#include "features/wishlist/wishlist_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace dadav {

inline const QString kWishlistItemLoadFailure = QStringLiteral("Couldn't load this wishlist item.");
inline const QString kWishlistNoMarketCheck = QStringLiteral("No market price check yet.");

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

// The item page's headline: the card's choice of price in the shared money format ("$99.50"), with
// its caption.
struct WishlistHeadline {
    QString amount;
    QString caption;
    friend bool operator==(const WishlistHeadline&, const WishlistHeadline&) = default;
};
[[nodiscard]] std::optional<WishlistHeadline> wishlistHeadline(const WishlistItem& item);

// "Last market check: $412.50 · Mar 14, 2026", the date only when a check time is stored.
[[nodiscard]] QString wishlistMarketLine(const WishlistItem& item);

// The page's rows of an item's specs: a knife's blade rows, or another category's material row and then
// its spec rows; rows without a value (missing, empty or "—") are left out.
[[nodiscard]] std::vector<SpecRow> wishlistDetailSpecRows(const WishlistItem& item);

// The texts of the "Move to Vault?" and "Remove from wishlist?" questions.
[[nodiscard]] QString wishlistMoveQuestion(const WishlistItem& item);
[[nodiscard]] QString wishlistRemoveQuestion(const WishlistItem& item);

// "<owner> · <n> item(s)" of a list shared with the member.
[[nodiscard]] QString sharedListLine(const SharedWishlistRef& ref);

} // namespace dadav
