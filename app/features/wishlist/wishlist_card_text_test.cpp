// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_card_text.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Pins the wishlist texts by building items in memory and comparing whole strings or rows, with no
// window or server. Tables of cases cover rounding, the choice of price and the item count, while
// the page tests change one item step by step, so later expectations there depend on the fields
// set earlier. The spec tests compare complete row lists, which makes a missing, extra or
// reordered row fail.
TEST(WishlistCardText, WholeDollarsRoundHalvesAwayFromZeroAndGroupByThousands) {
    // 0.5 and 2.5 tell halves away from zero apart from halves to even, which would give 0 and 2.
    // 999.5 gains a digit by rounding and so needs a comma, and -1234.5 shows that the sign stays
    // outside the grouping.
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
    // The last case matters most: a target of 0 is set, so it must not fall back to the retail
    // price.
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
    // A model alone is enough for a title, so "Untitled" gives way.
    untitled.model = QStringLiteral("Para 3");
    EXPECT_EQ(wishlistCardTitle(untitled), QStringLiteral("Para 3"));
}

TEST(WishlistItemPageText, HeadlineAndMarketLine) {
    WishlistItem item;
    EXPECT_EQ(wishlistHeadline(item), std::nullopt);
    item.retailPrice = 1234.5;
    // The headline keeps the cents, where the card's whole-dollar text for the same 1234.5 would
    // be "1,235".
    EXPECT_EQ(wishlistHeadline(item),
              (WishlistHeadline{QStringLiteral("$1,234.50"), QStringLiteral("retail")}));
    // The retail price is still set here, so this also shows the target taking precedence.
    item.targetPrice = 99.5;
    EXPECT_EQ(wishlistHeadline(item), (WishlistHeadline{QStringLiteral("$99.50"), QStringLiteral("target")}));

    EXPECT_EQ(wishlistMarketLine(item), kWishlistNoMarketCheck);
    item.lastPriceCheckedAt = QStringLiteral("2026-03-14T12:00:00Z"); // no price: still no check
    EXPECT_EQ(wishlistMarketLine(item), kWishlistNoMarketCheck);
    item.lastMarketPrice = 412.5;
    // Clearing the time first shows that the line ends after the price, with no separator left
    // hanging.
    item.lastPriceCheckedAt.reset();
    EXPECT_EQ(wishlistMarketLine(item), QStringLiteral("Last market check: $412.50"));
    item.lastPriceCheckedAt = QStringLiteral("2026-03-14T12:00:00Z");
    EXPECT_EQ(wishlistMarketLine(item), QStringLiteral("Last market check: $412.50 \u00B7 Mar 14, 2026"));

    // With only a brand set, the title is the brand.
    item.brand = QStringLiteral("Spyderco");
    EXPECT_EQ(wishlistMoveQuestion(item),
              QStringLiteral("\u201CSpyderco\u201D becomes an owned piece in your vault and is removed from "
                             "this wishlist."));
    EXPECT_EQ(wishlistRemoveQuestion(WishlistItem{}),
              QStringLiteral("\u201CUntitled\u201D will be removed."));
}

TEST(WishlistItemPageText, SpecRowsKeepOnlyValues) {
    using Rows = std::vector<SpecRow>;
    // The category is left at its default, which takes the knife branch. The blank shape and the
    // "—" handle must vanish, 76.2 mm reads as 3 inches (76.2 / 25.4), and 98.6 g rounds to 99.
    WishlistItem knife;
    knife.bladeSteel = QStringLiteral("M390");
    knife.lockType = QStringLiteral("frame_lock");
    knife.bladeShape = QStringLiteral("  ");
    knife.handleMaterial = QStringLiteral("\u2014");
    knife.weightG = 98.6;
    knife.bladeLengthMm = 76.2;
    EXPECT_EQ(wishlistDetailSpecRows(knife), (Rows{{QStringLiteral("Steel"), QStringLiteral("Bohler M390")},
                                                   {QStringLiteral("Blade length"), QStringLiteral("3\"")},
                                                   {QStringLiteral("Lock"), QStringLiteral("Frame Lock")},
                                                   {QStringLiteral("Weight"), QStringLiteral("99 g")}}));
    EXPECT_TRUE(wishlistDetailSpecRows(WishlistItem{}).empty());

    WishlistItem pen;
    pen.category = QStringLiteral("pen");
    // A blade field on a pen must not show, since only the knife branch reads it.
    pen.bladeSteel = QStringLiteral("ignored for a pen");
    pen.handleMaterial = QStringLiteral("Brass");
    // The empty refill is dropped, and the pen type comes out ahead of the nib size although it is
    // written after it here.
    pen.specs = Json{{"nib_size", "F"}, {"refill", ""}, {"pen_type", "Fountain"}};
    EXPECT_EQ(wishlistDetailSpecRows(pen), (Rows{{QStringLiteral("Body material"), QStringLiteral("Brass")},
                                                 {QStringLiteral("Pen type"), QStringLiteral("Fountain")},
                                                 {QStringLiteral("Nib size"), QStringLiteral("F")}}));
}

TEST(WishlistCardText, SharedListLinesCountItems) {
    // 0 and 2 take the plural and 1 does not; the owner part is what a default reference gives.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "A collector \u00B7 0 items"},
                                                          {1, "A collector \u00B7 1 item"},
                                                          {2, "A collector \u00B7 2 items"}};
    for (const auto& [count, line] : cases) {
        SharedWishlistRef ref;
        ref.itemCount = count;
        // The expected text holds a non-ASCII dot, so it is decoded as UTF-8; Latin-1 would turn
        // its two bytes into two characters.
        EXPECT_EQ(sharedListLine(ref), QString::fromUtf8(line));
    }
}

} // namespace
} // namespace dadav
