// SPDX-License-Identifier: GPL-3.0-or-later
// The item detail's rules without a window: pager start, pending, confidence, menu, specification
// rows, disposition, gallery images, share safety, and the refresh over a scripted backend.
#include "features/item_pages/knife_detail.h"

#include "core/state/provider_container.h"
#include "data/edc_category.h"
#include "features/vault/vault_providers.h"
#include "util/format.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Feeds hand-built Knife values to the functions behind an item's detail page and compares the
// texts, rows and lists they return, with no window or running backend. Tests that need a whole
// item start from owned(), a minimal piece with id k1 belonging to member m1, and set just the
// fields whose effect they check. What stays unset therefore exercises the missing-value results
// as well. The tests share no state, so they can run in any order.
Knife owned(const QString& member = u"m1"_s) {
    Knife k;
    k.id = u"k1"_s;
    k.userId = member;
    k.brand = u"Spyderco"_s;
    k.model = u"Para 3"_s;
    return k;
}

TEST(DetailPager, TheSiblingListIsKeptWhenItHoldsTheItemElseTheItemAlone) {
    const QStringList twelve{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"k"_s, u"f"_s,
                             u"g"_s, u"h"_s, u"i"_s, u"j"_s, u"x"_s, u"k"_s};
    // The item stands at positions 4 and 11. The first match wins, and the title counts from one,
    // so index 4 reads "5 of 12".
    const DetailPagerStart fifth = detailPagerStart(u"k"_s, twelve);
    EXPECT_EQ(fifth.ids, twelve); // repeats kept
    EXPECT_EQ(fifth.index, 4);
    EXPECT_EQ(detailPageTitle(fifth), std::optional<QString>(u"5 of 12"_s));
    // No list at all and a list without the item both fall back to a single page, which carries no
    // title.
    for (const auto& siblings :
         {std::optional<QStringList>(), std::optional<QStringList>(QStringList{u"a"_s})}) {
        const DetailPagerStart alone = detailPagerStart(u"k"_s, siblings);
        EXPECT_EQ(alone.ids, QStringList{u"k"_s});
        EXPECT_EQ(alone.index, 0);
        EXPECT_EQ(detailPageTitle(alone), std::nullopt);
    }
}

TEST(DetailPending, OnlyAQueuedWriteOfThisItemCounts) {
    VaultMutation other;
    other.id = u"k2"_s;
    VaultMutation mine;
    mine.id = u"k1"_s;
    EXPECT_FALSE(detailPending({}, u"k1"_s));
    EXPECT_FALSE(detailPending({other}, u"k1"_s));
    // The match stands second in the queue, so looking at the first entry alone would not be
    // enough.
    EXPECT_TRUE(detailPending({other, mine}, u"k1"_s));
}

TEST(DetailConfidenceRow, BadgesFollowTheSoldComparables) {
    struct Case {
        std::optional<std::int64_t> n;
        QString badge;
        QString reasons;
    };
    // The rows pin the edges: no count and zero read alike, one comparable takes the singular
    // "comp", five is still MEDIUM at 75% and eight is HIGH at 81%.
    const Case cases[] = {
        {std::nullopt, u"LOW \u00b7 24%"_s, u"no sold comps \u00b7 AI estimate"_s},
        {0, u"LOW \u00b7 24%"_s, u"no sold comps \u00b7 AI estimate"_s},
        {1, u"MEDIUM \u00b7 53%"_s, u"1 sold comp \u00b7 exact match"_s},
        {2, u"MEDIUM \u00b7 53%"_s, u"2 sold comps \u00b7 exact match"_s},
        {4, u"MEDIUM \u00b7 68%"_s, u"4 sold comps \u00b7 exact match"_s},
        {5, u"MEDIUM \u00b7 75%"_s, u"5 sold comps \u00b7 exact match"_s},
        {8, u"HIGH \u00b7 81%"_s, u"8 sold comps \u00b7 exact match"_s},
        {12, u"HIGH \u00b7 85%"_s, u"12 sold comps \u00b7 exact match"_s},
    };
    for (const Case& c : cases) {
        Knife k = owned();
        k.currentValue = 200;
        k.valueSampleSize = c.n;
        const auto row = detailConfidence(k);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->badge, c.badge);
        EXPECT_EQ(row->reasons, c.reasons);
    }
    // A value the member entered gets no confidence row, and neither does a piece without a
    // current value, whose headline is the missing-value text.
    Knife own = owned();
    own.currentValue = 200;
    own.valueSource = u"user"_s;
    EXPECT_EQ(detailConfidence(own), std::nullopt);
    EXPECT_EQ(detailConfidence(owned()), std::nullopt);
    EXPECT_EQ(detailValueHeadline(owned()), kMissingValue);
}

TEST(DetailValueCard, TheHeadlineIsInDollarsAndTheCostsInThePurchaseCurrency) {
    Knife k = owned();
    k.purchaseCurrency = u"EUR"_s;
    k.currentValue = 250;
    k.shippingCost = 12;
    k.msrp = 199;
    // The same item uses two currencies: its value is formatted in USD although the purchase
    // currency is EUR, which the shipping and MSRP texts take.
    EXPECT_EQ(detailValueHeadline(k), money(250, u"USD"_s));
    EXPECT_EQ(detailCostTexts(k),
              (QStringList{u"Shipping "_s + money(12, u"EUR"_s), u"MSRP / MAP "_s + money(199, u"EUR"_s)}));
}

TEST(DetailMenu, RecordALoanOnlyForTheMembersOwnSingleUnlistedPiece) {
    // Reduces the entries to their values, so that the comparisons below also fix the menu's
    // order.
    const auto values = [](const std::vector<DetailMenuEntry>& entries) {
        QStringList out;
        for (const auto& e : entries)
            out << e.value;
        return out;
    };
    EXPECT_EQ(values(detailMenuEntries(owned(), u"m1"_s)),
              (QStringList{u"share"_s, u"compare"_s, u"loan"_s, u"move"_s, u"delete"_s}));
    // An inventory number adds "print-label", between "loan" and "move".
    Knife numbered = owned();
    numbered.inventoryNo = 7;
    EXPECT_EQ(values(detailMenuEntries(numbered, u"m1"_s)),
              (QStringList{u"share"_s, u"compare"_s, u"loan"_s, u"print-label"_s, u"move"_s, u"delete"_s}));
    // Each copy breaks one condition of a piece that otherwise offers the loan: listed, sold,
    // archived, owned by another member, or more than one of it.
    std::vector<Knife> noLoan(5, owned());
    noLoan[0].forSaleAt = u"2026-01-01"_s;
    noLoan[1].soldAt = u"2026-01-01"_s;
    noLoan[2].isArchived = true;
    noLoan[3].userId = u"someone-else"_s;
    noLoan[4].quantity = 2;
    for (const Knife& k : noLoan)
        EXPECT_FALSE(values(detailMenuEntries(k, u"m1"_s)).contains(u"loan"_s));
    // Without a member id nothing counts as the member's own, so the loan goes although the piece
    // itself qualifies.
    EXPECT_FALSE(values(detailMenuEntries(owned(), std::nullopt)).contains(u"loan"_s));
    EXPECT_EQ(detailDeleteText(owned()),
              u"Spyderco Para 3 will move to the recycle bin. You can restore it within 30 days."_s);
    EXPECT_EQ(detailEyebrow(owned()), u"SPYDERCO"_s);
    EXPECT_EQ(detailEyebrow(numbered), u"#7 \u00b7 SPYDERCO"_s);
}

TEST(DetailSpecRows, AKnifeShowsItsBladeRowsAndAPenItsTypeMaterialAndFields) {
    Knife k = owned();
    k.bladeSteel = u"unknown"_s;
    // Lengths are stored in millimetres and shown in inches: 88.9 / 25.4 = 3.5 and 3.81 / 25.4 =
    // 0.150.
    k.bladeLengthMm = 88.9;
    k.bladeThicknessMm = 3.81;
    k.handleMaterial = u"g10"_s;
    const std::vector<SpecRow> rows = detailSpecRows(k);
    ASSERT_GE(rows.size(), 3U);
    EXPECT_EQ(rows[0], (SpecRow{u"Steel"_s, QString()})); // a placeholder steel reads empty, not a dash
    EXPECT_EQ(rows[3], (SpecRow{u"Blade length"_s, u"3.5\""_s}));
    EXPECT_EQ(rows[4], (SpecRow{u"Thickness"_s, u"0.150\""_s}));
    // The marker tells a row that is not there from a row whose value is empty or the
    // missing-value text.
    const auto labelled = [&rows](const QString& label) {
        for (const SpecRow& r : rows)
            if (r.label == label)
                return r.value;
        return u"<absent>"_s;
    };
    // Year and Serial keep their rows when unset, while Reference # and Inventory # have none
    // until they are filled.
    EXPECT_EQ(labelled(u"Year"_s), kMissingValue);
    EXPECT_EQ(labelled(u"Serial"_s), kMissingValue);
    EXPECT_EQ(labelled(u"Reference #"_s), u"<absent>"_s);
    EXPECT_EQ(labelled(u"Inventory #"_s), u"<absent>"_s);

    Knife pen = owned();
    pen.category = u"pen"_s;
    pen.handleMaterial = u"Brass"_s;
    pen.inventoryNo = 3;
    pen.referenceNumber = u"R-9"_s;
    // Three kinds of key: a field of the pen category, shown under its own label; a key labelled
    // from its words; and a field of another category, which is left out.
    pen.specs = Json{{"filling_system", "Piston"}, {"engraving_note", "gift"}, {"tint_cct", "warm"}};
    const std::vector<SpecRow> penRows = detailSpecRows(pen);
    ASSERT_GE(penRows.size(), 4U);
    EXPECT_EQ(penRows[0], (SpecRow{u"Inventory #"_s, u"#3"_s}));
    // The expected labels come from the category table, so a change of wording there does not
    // break this test.
    EXPECT_EQ(penRows[1], (SpecRow{u"Type"_s, edcCategory(u"pen"_s).label.toString()}));
    EXPECT_EQ(penRows[2], (SpecRow{edcCategory(u"pen"_s).materialField.toString(), u"Brass"_s}));
    QStringList labels;
    for (const SpecRow& r : penRows)
        labels << r.label;
    EXPECT_FALSE(labels.contains(u"Year"_s));
    EXPECT_FALSE(labels.contains(u"Steel"_s));
    EXPECT_TRUE(labels.contains(u"Filling system"_s));
    EXPECT_TRUE(labels.contains(u"Engraving Note"_s));
    EXPECT_FALSE(labels.contains(u"Tint / CCT"_s)); // another category's field
    EXPECT_EQ(labels.mid(labels.size() - 5),
              (QStringList{u"Weight"_s, u"Condition"_s, u"Acquired"_s, u"Reference #"_s, u"Serial"_s}));
}

TEST(DetailDispositionCard, SameCurrencyGivesTheGainAndCrossCurrencyTheNote) {
    Knife k = owned();
    k.soldAt = u"2026-03-01"_s;
    k.acquiredDate = u"2026-01-30"_s;
    k.soldPrice = 500;
    k.soldFees = 40;
    k.soldShipping = 10;
    k.purchasePrice = 300;
    k.shippingCost = 20;
    // Net is 500 - (40 + 10) = 450 and the cost is 300 + 20 = 320, which leaves 130. From 30
    // January to 1 March 2026 is 30 days.
    DetailDisposition d = detailDisposition(k);
    EXPECT_EQ(d.realized, u"+"_s + money(130, u"USD"_s));
    EXPECT_EQ(d.realizedSign, 1);
    EXPECT_EQ(d.details, (QStringList{u"Date 2026-03-01"_s, u"Costs "_s + money(50, u"USD"_s),
                                      u"Net "_s + money(450, u"USD"_s), u"Held 30d"_s}));
    EXPECT_EQ(d.note, std::nullopt);

    // Amounts in two currencies cannot be subtracted, so the gain is missing, its sign is 0 and
    // the note names both currencies.
    k.soldCurrency = u"EUR"_s;
    d = detailDisposition(k);
    EXPECT_EQ(d.realized, kMissingValue);
    EXPECT_EQ(d.realizedSign, 0);
    EXPECT_EQ(d.note,
              std::optional<QString>(u"Bought in USD, sold in EUR \u2014 realized gain shown on the web app, "
                                     u"which converts."_s));
    // The currencies still differ here, so the missing purchase price takes precedence in the
    // note. The shipping cost alone is no cost basis.
    k.purchasePrice.reset();
    EXPECT_EQ(detailDisposition(k).note,
              std::optional<QString>(u"No cost basis recorded \u2014 realized gain unavailable."_s));
}

TEST(DetailGallery, TheCoverComesFirstAndRepeatsOrBlanksAreDropped) {
    // The cover moves to the front and its later repeat goes, as do the empty entry and the second
    // p1; the others keep their order.
    EXPECT_EQ(detailGalleryImages(u"c"_s, {u"p1"_s, u"c"_s, QString(), u"p1"_s, u"p2"_s}),
              (QStringList{u"c"_s, u"p1"_s, u"p2"_s}));
    EXPECT_EQ(detailGalleryImages(QString(), {u"p1"_s}), QStringList{u"p1"_s});
    EXPECT_TRUE(detailGalleryImages(std::nullopt, {}).isEmpty());
}

} // namespace
} // namespace dadav
