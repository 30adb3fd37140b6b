// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison table: each fixed row's missing rule and text, the material caption, the units,
// the money rows with the gain's sign and tone, and the order of the category detail rows.
#include "features/reports/compare_rows.h"

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the rows that compareRows builds from small lists of pieces against expected captions,
// texts, order and tones. Pieces start from crPiece, which fills id, brand and model, and a test
// then edits the fields it is about. Rows are looked up by caption through crFind, so a missing
// row shows as a null pointer, while crLabels flattens a table to its captions to check order. The
// amounts depend on the shared rates below, so changing a rate changes the expected money texts.
const QString kDash = u"\u2014"_s;
// Units per dollar, so 100 EUR becomes 100 / 0.5 = 200 dollars. XYZ has no entry here and serves
// below as the currency that cannot be converted.
const CurrencyRates kRates{{u"USD"_s, 1.0}, {u"EUR"_s, 0.5}};

// Different ids give different brands and models, so those two rows are filled and not identical.
// The other fields keep their defaults, which is why the second piece shows a dash in most cases.
Knife crPiece(const QString& id) {
    Knife k;
    k.id = id;
    k.brand = u"Brand "_s + id;
    k.model = u"Model "_s + id;
    return k;
}

// The pointer refers into `rows` and lives no longer than that vector. A null result means the row
// was left out.
const CompareRow* crFind(const std::vector<CompareRow>& rows, const QString& label) {
    for (const CompareRow& row : rows) {
        if (row.label == label)
            return &row;
    }
    return nullptr;
}

QStringList crLabels(const std::vector<CompareRow>& rows) {
    QStringList out;
    for (const CompareRow& row : rows)
        out << row.label;
    return out;
}

// Each case fills the first of two pieces; the second keeps the defaults. An empty `values` means
// the row is left out.
TEST(CompareRows, EachFixedRowsTextAndMissingRule) {
    using Edit = std::function<void(Knife&)>;
    struct Case {
        QString label;
        Edit edit;
        QStringList values;
    };
    // Lengths are stored in millimetres and shown in inches: 95 / 25.4 = 3.740 gives 3.74, and 4 /
    // 25.4 = 0.1575 gives 0.157 for the stock. Weights go from grams to ounces: 100 / 28.35 = 3.53
    // gives 3.5. Trailing zeros are dropped, as in 4 and 3 oz.
    const Case cases[] = {
        {u"Type"_s, [](Knife& k) { k.category = u"pen"_s; }, {u"Pen / Pencil"_s, u"Knife"_s}},
        {u"Brand"_s, [](Knife& k) { k.brand = u"  "_s; }, {kDash, u"Brand b"_s}},
        {u"Variant"_s, [](Knife& k) { k.variant = u" Black "_s; }, {u" Black "_s, kDash}},
        {u"Variant"_s, [](Knife& k) { k.variant = u"   "_s; }, {}},
        {u"Year"_s, [](Knife& k) { k.yearOfMake = 2019; }, {u"2019"_s, kDash}},
        {u"Serial"_s, [](Knife&) {}, {}},
        {u"Steel"_s, [](Knife& k) { k.bladeSteel = u"cpm-magnacut"_s; }, {u"CPM MagnaCut"_s, kDash}},
        {u"Steel"_s, [](Knife& k) { k.bladeSteel = u" Mystery 9 "_s; }, {u"Mystery 9"_s, kDash}},
        {u"Steel"_s, [](Knife& k) { k.bladeSteel = u"unknown"_s; }, {}},
        {u"Blade shape"_s, [](Knife& k) { k.bladeShape = u"drop_point"_s; }, {u"Drop Point"_s, kDash}},
        {u"Blade length"_s, [](Knife& k) { k.bladeLengthMm = 101.6; }, {u"4\""_s, kDash}},
        {u"Blade length"_s, [](Knife& k) { k.bladeLengthMm = 95; }, {u"3.74\""_s, kDash}},
        {u"Stock"_s, [](Knife& k) { k.bladeThicknessMm = 4; }, {u"0.157\""_s, kDash}},
        {u"Handle length"_s, [](Knife& k) { k.handleLengthMm = 114.3; }, {u"4.5\""_s, kDash}},
        {u"Weight"_s, [](Knife& k) { k.weightG = 100; }, {u"3.5 oz"_s, kDash}},
        {u"Weight"_s, [](Knife& k) { k.weightG = 85.0485; }, {u"3 oz"_s, kDash}},
        {u"Opener"_s,
         [](Knife& k) { k.opener = u"thumb_stud, flipper"_s; },
         {u"Thumb Stud, Flipper"_s, kDash}},
        {u"Lock"_s, [](Knife& k) { k.lockType = u"frame_lock"_s; }, {u"Frame Lock"_s, kDash}},
        {u"Box"_s, [](Knife& k) { k.hasBox = true; }, {u"Included"_s, kDash}},
        {u"Box"_s,
         [](Knife& k) {
             // With a box present, its condition replaces the word "Included". The next case sets
             // the condition without the box and gets no row.
             k.hasBox = true;
             k.boxCondition = u"like_new"_s;
         },
         {u"Like New box"_s, kDash}},
        {u"Box"_s, [](Knife& k) { k.boxCondition = u"like_new"_s; }, {}},
        {u"Quantity"_s, [](Knife& k) { k.quantity = 2; }, {u"2"_s, kDash}},
        {u"Quantity"_s, [](Knife& k) { k.quantity = 0; }, {}},
        {u"Acquired"_s, [](Knife& k) { k.acquiredDate = u"2024-05-01"_s; }, {u"2024-05-01"_s, kDash}},
        {u"Tags"_s,
         [](Knife& k) {
             k.tags = {u"edc"_s, u"grail"_s};
         },
         {u"edc, grail"_s, kDash}},
        {u"Favorite"_s, [](Knife& k) { k.isFavorite = true; }, {u"\u2605 Yes"_s, kDash}},
        {u"Best in Show"_s, [](Knife& k) { k.bestInShowWeek = u"2025-W14"_s; }, {u"2025-W14"_s, kDash}},
        {u"Paid"_s, [](Knife& k) { k.shippingCost = 10; }, {}},
        {u"Paid"_s,
         [](Knife& k) {
             // Tax counts toward the price paid and shares its currency: (100 + 8) / 0.5 = 216
             // dollars.
             k.purchasePrice = 100;
             k.taxPaid = 8;
             k.purchaseCurrency = u"EUR"_s;
         },
         {u"$216"_s, kDash}},
        {u"Paid"_s,
         [](Knife& k) {
             // The price is set but has no rate, so it counts as missing; neither piece fills the
             // row and it disappears.
             k.purchasePrice = 100;
             k.purchaseCurrency = u"XYZ"_s;
         },
         {}},
        {u"Retail / MSRP"_s, [](Knife& k) { k.retailPrice = 250; }, {u"$250"_s, kDash}},
        {u"Retail / MSRP"_s,
         [](Knife& k) {
             // The MSRP wins over the retail price and is read in the purchase currency: 200 / 0.5
             // = 400 dollars.
             k.msrp = 200;
             k.purchaseCurrency = u"EUR"_s;
             k.retailPrice = 250;
         },
         {u"$400"_s, kDash}},
        // A set MSRP that cannot be converted is not replaced by the retail price.
        {u"Retail / MSRP"_s,
         [](Knife& k) {
             k.msrp = 200;
             k.purchaseCurrency = u"XYZ"_s;
             k.retailPrice = 250;
         },
         {}},
        {u"Value range"_s,
         [](Knife& k) {
             // A range needs both ends; the next case sets just the low one and gets no row.
             k.currentValueLow = 90;
             k.currentValueHigh = 120;
         },
         {u"$90 \u2013 $120"_s, kDash}},
        {u"Value range"_s, [](Knife& k) { k.currentValueLow = 90; }, {}},
        {u"Asking"_s, [](Knife& k) { k.askPrice = 300; }, {}},
        {u"Asking"_s,
         [](Knife& k) {
             // The sale date is what makes the asking price show: the case before has a price
             // without it and gets no row. 300 EUR / 0.5 = 600 dollars.
             k.forSaleAt = u"2025-01-02T00:00:00Z"_s;
             k.askPrice = 300;
             k.askCurrency = u"EUR"_s;
             k.askKind = u"obo"_s;
         },
         {u"$600 \u00B7 obo"_s, kDash}},
        {u"Asking"_s,
         [](Knife& k) {
             // Without an asking currency the 300 counts as dollars, and without a kind the
             // separator is dropped too.
             k.forSaleAt = u"2025-01-02T00:00:00Z"_s;
             k.askPrice = 300;
         },
         {u"$300"_s, kDash}},
    };
    for (const Case& c : cases) {
        // Fresh pieces for each case, so one edit cannot leak into the next.
        Knife first = crPiece(u"a"_s);
        c.edit(first);
        Knife second = crPiece(u"b"_s);
        const auto rows = compareRows({first, second}, u"USD"_s, kRates);
        const CompareRow* row = crFind(rows, c.label);
        // Several cases share a caption, so the expected values are added to tell them apart in a
        // failure message.
        const std::string what = c.label.toStdString() + " " + c.values.join(u'|').toStdString();
        // The row must be absent here, and the checks below would dereference a null pointer.
        if (c.values.isEmpty()) {
            EXPECT_EQ(row, nullptr) << what;
            continue;
        }
        // ASSERT rather than EXPECT, because it leaves the test before the null row is read; the
        // remaining cases then do not run.
        ASSERT_NE(row, nullptr) << what;
        EXPECT_EQ(row->values, c.values) << what;
        EXPECT_FALSE(row->identical) << what;
        EXPECT_EQ(row->tones, std::nullopt) << what;
    }
}

TEST(CompareRows, FixedRowsInTableOrderThenCategoryDetailRows) {
    Knife a = crPiece(u"a"_s);
    a.bladeSteel = u"s30v"_s;
    a.handleMaterial = u"G10"_s;
    a.quantity = 3;
    a.purchasePrice = 100;
    a.currentValue = 150;
    // "tester_note" and "tester__note" both become the caption "Tester Note". Expecting 4500K
    // relies on Json keeping the order of insertion: with sorted keys "tester__note" would come
    // first and 4000K would win.
    a.specs = Json{{"tester_note", "4000K"}, {"wave", "yes"}, {"tester__note", "4500K"}};
    Knife b = crPiece(u"b"_s);
    b.serialNumber = u"SN1"_s;
    b.specs = Json{{"grip", "rubber"}, {"tester_note", "5000K"}};
    const auto rows = compareRows({a, b}, u"USD"_s, kRates);
    // The serial comes from the second piece alone, and one filled value is enough to keep the
    // row. "Grip" is last because the first piece's details are seen first. The extra parentheses
    // keep the macro from splitting the list at its commas.
    EXPECT_EQ(crLabels(rows), (QStringList{u"Type"_s, u"Brand"_s, u"Model"_s, u"Serial"_s, u"Steel"_s,
                                           u"Handle material"_s, u"Quantity"_s, u"Paid"_s, u"Value now"_s,
                                           u"Gain / loss"_s, u"Tester Note"_s, u"Wave"_s, u"Grip"_s}));
    // A later entry of the same label replaces the earlier one; the place stays the first one's.
    EXPECT_EQ(crFind(rows, u"Tester Note"_s)->values, (QStringList{u"4500K"_s, u"5000K"_s}));
    EXPECT_EQ(crFind(rows, u"Grip"_s)->values, (QStringList{kDash, u"rubber"_s}));
    EXPECT_TRUE(crFind(rows, u"Type"_s)->identical);
    // No pieces give no rows at all, not a table of empty captions.
    EXPECT_TRUE(compareRows({}, u"USD"_s, kRates).empty());
}

TEST(CompareRows, MaterialCaptionFollowsTheSharedCategory) {
    struct Case {
        QStringList categories;
        QString caption;
    };
    // Two pens name the body, a knife beside a pen gets the neutral caption, and "Knife " still
    // counts as a knife despite its capital and trailing space.
    const Case cases[] = {
        {{u"pen"_s, u"pen"_s}, u"Body material"_s},
        {{u"knife"_s, u"pen"_s}, u"Material"_s},
        {{u"knife"_s, u"Knife "_s}, u"Handle material"_s},
    };
    for (const Case& c : cases) {
        std::vector<Knife> items;
        for (const QString& category : c.categories) {
            Knife k = crPiece(category);
            k.category = category;
            k.handleMaterial = u"Titanium"_s;
            items.push_back(k);
        }
        const auto rows = compareRows(items, u"USD"_s, kRates);
        // Type, Brand and Model are filled for these pieces, so the material row stands at index
        // 3; the size is checked before that index is read.
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows[3].label, c.caption) << c.categories.join(u',').toStdString();
    }
}

TEST(CompareRows, GainCarriesItsSignAndTone) {
    struct Case {
        std::optional<double> value;
        QString text;
        std::optional<QString> tone;
    };
    // The price paid is 100 + 12.50 shipping = 112.50. A value of 100 gives a loss of 12.50, 200
    // gives a gain of 87.50, and an equal value counts as a gain of zero with the "up" tone. The
    // minus is U+2212, not a hyphen.
    const Case cases[] = {
        {100, u"\u2212$12.50"_s, kCompareToneDown},
        {112.5, u"+$0"_s, kCompareToneUp},
        {200, u"+$87.50"_s, kCompareToneUp},
    };
    for (const Case& c : cases) {
        Knife a = crPiece(u"a"_s);
        a.purchasePrice = 100;
        a.shippingCost = 12.5;
        a.currentValue = c.value;
        Knife b = crPiece(u"b"_s);
        b.currentValue = 50; // no price paid: no gain
        const auto rows = compareRows({a, b}, u"USD"_s, kRates);
        EXPECT_EQ(crFind(rows, u"Paid"_s)->values, (QStringList{u"$112.50"_s, kDash}));
        const CompareRow* gain = crFind(rows, u"Gain / loss"_s);
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(gain->values, (QStringList{c.text, kDash})) << c.text.toStdString();
        // The tones line up with the pieces, and a piece without a gain holds an empty tone
        // instead of being skipped.
        EXPECT_EQ(gain->tones, (std::vector<std::optional<QString>>{c.tone, std::nullopt}));
        EXPECT_EQ(crFind(rows, u"Value now"_s)->tones, std::nullopt);
    }
    // In another display currency every amount is converted first.
    Knife eur = crPiece(u"e"_s);
    // The price stays at 100 EUR, while the current value of 100 counts as dollars and becomes 100
    // * 0.5 = 50 EUR, so the result is 50 - 100 = -50.
    eur.purchasePrice = 100;
    eur.purchaseCurrency = u"EUR"_s;
    eur.currentValue = 100;
    const auto rows = compareRows({eur}, u"EUR"_s, kRates);
    EXPECT_EQ(crFind(rows, u"Gain / loss"_s)->values, (QStringList{u"\u2212\u20AC50"_s}));
}

TEST(CompareRows, IdenticalComparesExactlyAndEmptyWordsStay) {
    std::vector<Knife> items;
    // The third colour differs in letter case alone, which must be enough to make the row not
    // identical.
    for (const QString& color : {u"Black"_s, u"Black"_s, u"black"_s}) {
        Knife k = crPiece(color);
        k.bladeColor = color;
        // Assigning an empty string sets the field, unlike leaving it untouched, which would leave
        // the row out.
        k.bladeShape = QString();
        k.brand = u"Same"_s;
        items.push_back(k);
    }
    const auto rows = compareRows(items, u"USD"_s, kRates);
    EXPECT_FALSE(crFind(rows, u"Blade color"_s)->identical);
    EXPECT_TRUE(crFind(rows, u"Brand"_s)->identical);
    // An empty stored shape is a value written as a dash: the row stays, identical.
    const CompareRow* shape = crFind(rows, u"Blade shape"_s);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->values, (QStringList{kDash, kDash, kDash}));
    EXPECT_TRUE(shape->identical);
}

} // namespace
} // namespace dadav
