// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_card_text.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(WishlistCardText, WholeDollarsRoundHalvesAwayFromZeroAndGroupByThousands) {
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1,235"}, {999, "999"},    {1000000, "1,000,000"}, {0.5, "1"},          {2.5, "3"},
        {0.49, "0"},       {0, "0"},        {999.5, "1,000"},       {-1234.5, "-1,235"}, {100000, "100,000"},
        {12, "12"},        {1234, "1,234"},
    };
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(wishlistWholeDollars(amount), QString::fromLatin1(text)) << amount;
}

TEST(WishlistCardText, TheCardShowsTheTargetElseTheRetailPrice) {
    struct Case {
        std::optional<double> target;
        std::optional<double> retail;
        std::optional<WishlistCardPrice> price;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {300, std::nullopt, WishlistCardPrice{300, QStringLiteral("target")}},
        {std::nullopt, 450, WishlistCardPrice{450, QStringLiteral("retail")}},
        {300, 450, WishlistCardPrice{300, QStringLiteral("target")}},
        {0, 450, WishlistCardPrice{0, QStringLiteral("target")}},
    };
    for (const auto& c : cases) {
        WishlistItem item;
        item.targetPrice = c.target;
        item.retailPrice = c.retail;
        EXPECT_EQ(wishlistCardPrice(item), c.price);
    }
    WishlistItem untitled;
    EXPECT_EQ(wishlistCardTitle(untitled), QStringLiteral("Untitled"));
    untitled.model = QStringLiteral("Para 3");
    EXPECT_EQ(wishlistCardTitle(untitled), QStringLiteral("Para 3"));
}

TEST(WishlistCardText, SharedListLinesCountItems) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "A collector \u00B7 0 items"},
                                                          {1, "A collector \u00B7 1 item"},
                                                          {2, "A collector \u00B7 2 items"}};
    for (const auto& [count, line] : cases) {
        SharedWishlistRef ref;
        ref.itemCount = count;
        EXPECT_EQ(sharedListLine(ref), QString::fromUtf8(line));
    }
}

} // namespace
} // namespace dadav
