// SPDX-License-Identifier: GPL-3.0-or-later
// The sold tiles: net proceeds, the gain's sign and colour, "—" across currencies and without a
// price, the details line, and the summary columns when the summary is missing.
#include "features/collection_screen/sold_items.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the texts and colours of sold tiles and of the summary columns. The base piece is bought
// for 50 and sold for 80 less 5 fees and 5 shipping, so it nets 70 and gains 20. Each case changes
// a fresh copy of it, so no case depends on another.
Knife soldPiece() {
    Knife k;
    k.brand = u"Case"_s;
    k.model = u"Peanut"_s;
    k.purchasePrice = 50;
    k.soldAt = u"2026-03-10"_s;
    k.soldPrice = 80;
    k.soldFees = 5;
    k.soldShipping = 5;
    return k;
}

TEST(SoldTile, ProceedsGainAndDetails) {
    SoldTile tile = soldTile(soldPiece());
    EXPECT_EQ(tile.title, u"Case Peanut"_s);
    EXPECT_EQ(tile.proceeds, u"$70"_s);
    EXPECT_EQ(tile.gain, u"+$20"_s);
    EXPECT_EQ(tile.gainColour, QColor(0x00, 0xE5, 0xFF));
    EXPECT_EQ(tile.details, u"2026-03-10"_s);

    Knife even = soldPiece();
    // 60 less 10 in costs nets 50, exactly the purchase price: a gain of 0 has neither a plus sign
    // nor the cyan colour.
    even.soldPrice = 60;
    tile = soldTile(even);
    EXPECT_EQ(tile.gain, u"$0"_s);
    EXPECT_EQ(tile.gainColour, QColor(0x8A, 0x90, 0x9C));

    Knife loss = soldPiece();
    // 40 less 10 nets 30, which is 20 below the purchase price.
    loss.soldPrice = 40;
    EXPECT_EQ(soldTile(loss).gainColour, QColor(0xFF, 0x52, 0x52));
    EXPECT_FALSE(soldTile(loss).gain.startsWith(u'+'));

    Knife abroad = soldPiece();
    // Proceeds need only the sale currency and stay visible, while a gain would have to subtract
    // across two currencies.
    abroad.soldCurrency = u"EUR"_s;
    tile = soldTile(abroad);
    EXPECT_TRUE(tile.proceeds.contains(u"70"_s));
    EXPECT_EQ(tile.gain, u"\u2014"_s);
    EXPECT_EQ(tile.gainColour, QColor(0x8A, 0x90, 0x9C));

    Knife unpriced = soldPiece();
    unpriced.soldPrice.reset();
    EXPECT_EQ(soldTile(unpriced).proceeds, u"\u2014"_s);
    EXPECT_EQ(soldTile(unpriced).gain, u"\u2014"_s);

    Knife full = soldPiece();
    full.soldVia = u"eBay"_s;
    full.soldTo = u"Sam"_s;
    // Acquired on the day of sale, so the held part has to appear with 0 days.
    full.acquiredDate = u"2026-03-10"_s;
    EXPECT_EQ(soldTile(full).details, u"2026-03-10 \u00b7 eBay \u00b7 to Sam \u00b7 held 0d"_s);
}

TEST(SoldSummary, DashesWithoutASummary) {
    const SoldSummaryColumns none = soldSummaryColumns(std::nullopt);
    EXPECT_EQ(none.proceeds, u"\u2014"_s);
    EXPECT_EQ(none.realized, u"\u2014"_s);
    PortfolioSummary summary;
    summary.totalRealized = 300;
    summary.realizedDelta = 45;
    const SoldSummaryColumns shown = soldSummaryColumns(summary);
    EXPECT_EQ(shown.proceeds, u"$300"_s);
    EXPECT_EQ(shown.realized, u"+$45"_s);
}

} // namespace
} // namespace dadav
