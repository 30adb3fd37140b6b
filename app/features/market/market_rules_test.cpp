// SPDX-License-Identifier: GPL-3.0-or-later
// The pure rules of the market: steadiness, the verdict, both list controls, the retention badge,
// market money, the range bar's geometry and the watch snack bar.
#include "features/market/market_rules.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// A typed empty value, so the case tables can mix numbers and gaps in the same column.
constexpr std::optional<double> kNone = std::nullopt;

// Builds the row as JSON and reads it through fromRow, so the tests use the records' own parsing.
// A missing number leaves its key out, while modelRow writes null, which puts both forms of a gap
// under test.
BrandValue brandRow(const char* brand, std::optional<double> median, std::optional<double> sd, int sales = 0,
                    int models = 0) {
    Json row = {{"brand", brand}, {"sale_count", sales}, {"model_count", models}};
    if (median)
        row["median_price"] = *median;
    if (sd)
        row["price_stddev"] = *sd;
    return BrandValue::fromRow(row);
}

ModelValue modelRow(const char* brand, const char* model, std::optional<double> median,
                    std::optional<double> sd, int sales = 0) {
    Json row = {{"brand", brand}, {"model", model}, {"sale_count", sales}};
    // The key is always there and holds null when the number is missing.
    row["median_price"] = median ? Json(*median) : Json();
    row["price_stddev"] = sd ? Json(*sd) : Json();
    return ModelValue::fromRow(row);
}

// Reduces the rows to one name each, so a whole order can be compared at once. Models give the
// model name, because test rows may share a brand.
template <typename Row>
QStringList brandsOf(const std::vector<Row>& rows) {
    QStringList out;
    for (const Row& row : rows) {
        if constexpr (std::is_same_v<Row, ModelValue>)
            out << row.model();
        else
            out << row.brand();
    }
    return out;
}

TEST(MarketRules, SteadinessAndCoefficientOfVariation) {
    struct Case {
        std::optional<double> median;
        std::optional<double> sd;
        QString label;
        std::optional<double> cv;
    };
    // A median of 100 makes the standard deviation read as a percentage, which puts the pairs just
    // below and exactly on each limit. The unrated rows cover a zero, a negative and a missing
    // median, and a missing standard deviation.
    const Case cases[] = {
        {100, 17.9, kSteady, 0.179},     {100, 18, kModerate, 0.18}, // 0.18 itself is no longer steady
        {100, 34.99, kModerate, 0.3499}, {100, 35, kVolatile, 0.35}, // 0.35 itself is volatile
        {200, 0, kSteady, 0.0},                                      // no spread at all
        {0, 10, kUnrated, kNone},        {-5, 1, kUnrated, kNone},
        {kNone, 10, kUnrated, kNone},    {100, kNone, kUnrated, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(steadinessLabel(c.median, c.sd), c.label)
            << c.median.value_or(-1) << " " << c.sd.value_or(-1);
        const auto cv = coeffVar(c.median, c.sd);
        // An assertion that stops the test, because the check below reads both values and must not
        // run when only one side has one.
        ASSERT_EQ(cv.has_value(), c.cv.has_value());
        if (cv) {
            // Allows for the last bits of the division, since the expected values are written as
            // decimals.
            EXPECT_DOUBLE_EQ(*cv, *c.cv);
        }
    }
    EXPECT_EQ(steadinessColour(kSteady), market_colour::kGreen);
    EXPECT_EQ(steadinessColour(kVolatile), market_colour::kRed);
    // A text that is none of the labels falls through to the same grey as "Unrated".
    EXPECT_EQ(steadinessColour(u"anything"_s), market_colour::kGrey);
}

TEST(MarketRules, TheFourVerdicts) {
    struct Case {
        ModelValue a;
        ModelValue b;
        QString verdict;
    };
    // The first pair has coefficients 0.1 and 0.5, so the same model wins on price and steadiness.
    // The second has 0.4 and 0.6, so the dearer model is the less steady one. In the third, the
    // missing median leaves both comparisons without a winner, which reads the same as the
    // identical pair after it.
    const Case cases[] = {
        {modelRow("Spyderco", "Para 3", 200, 20, 1), modelRow("Civivi", "Elementum", 60, 30),
         u"Spyderco Para 3 holds value better \u2014 higher median resale and steadier prices."_s},
        {modelRow("A", "One", 100, 40), modelRow("B", "Two", 150, 90),
         u"B Two commands the higher median resale, though the two trade off on price steadiness."_s},
        {modelRow("A", "One", 100, 10), modelRow("B", "Two", kNone, kNone),
         u"These two are closely matched on resale value."_s},
        {modelRow("A", "One", 100, 10), modelRow("A", "One", 100, 10),
         u"These two are closely matched on resale value."_s},
        // Equal medians, different steadiness.
        {modelRow("A", "One", 100, 30), modelRow("B", "Two", 100, 10),
         u"Both sit at a similar median resale, but B Two has held value more steadily."_s},
        // A higher median with the steadiness unknown on one side.
        {modelRow("A", "One", 120, kNone), modelRow("B", "Two", 100, 10),
         u"A One commands the higher median resale, though the two trade off on price steadiness."_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVerdict(c.a, c.b), c.verdict);
}

TEST(MarketRules, BrandControlsSortBothWaysWithMissingMediansLast) {
    // The input order differs from each order expected below, so a list left unsorted fails every
    // case. The values within each sort column are distinct, so no result rests on ties. The
    // classes come from 20/150 (0.13), 30/60 (0.5) and 40/200 (0.2).
    const std::vector<BrandValue> rows = {
        brandRow("benchmade", 150, 20, 30, 4), // Steady
        brandRow("Civivi", 60, 30, 50, 9),     // Volatile
        brandRow("Acme", kNone, kNone, 5, 1),  // Unrated
        brandRow("Spyderco", 200, 40, 80, 12), // Moderate
    };
    struct Case {
        BrandSort sort;
        bool ascending;
        QStringList order;
    };
    // Acme, without a median, is last in both median cases, yet first in descending steadiness,
    // where its rank of 3 is sorted like any other number.
    const Case cases[] = {
        {BrandSort::Median, true, {u"Civivi"_s, u"benchmade"_s, u"Spyderco"_s, u"Acme"_s}},
        {BrandSort::Median, false, {u"Spyderco"_s, u"benchmade"_s, u"Civivi"_s, u"Acme"_s}},
        {BrandSort::Sales, false, {u"Spyderco"_s, u"Civivi"_s, u"benchmade"_s, u"Acme"_s}},
        {BrandSort::Sales, true, {u"Acme"_s, u"benchmade"_s, u"Civivi"_s, u"Spyderco"_s}},
        {BrandSort::Models, false, {u"Spyderco"_s, u"Civivi"_s, u"benchmade"_s, u"Acme"_s}},
        {BrandSort::Models, true, {u"Acme"_s, u"benchmade"_s, u"Civivi"_s, u"Spyderco"_s}},
        {BrandSort::Steadiness, true, {u"benchmade"_s, u"Spyderco"_s, u"Civivi"_s, u"Acme"_s}},
        {BrandSort::Steadiness, false, {u"Acme"_s, u"Civivi"_s, u"Spyderco"_s, u"benchmade"_s}},
        // Code unit by code unit: capitals first.
        {BrandSort::Name, true, {u"Acme"_s, u"Civivi"_s, u"Spyderco"_s, u"benchmade"_s}},
        {BrandSort::Name, false, {u"benchmade"_s, u"Spyderco"_s, u"Civivi"_s, u"Acme"_s}},
    };
    // The empty query and the empty filter keep all rows, so only the sort decides the outcome.
    for (const Case& c : cases)
        EXPECT_EQ(brandsOf(applyBrandControls(rows, c.ascending, {}, c.sort, {})), c.order)
            << int(c.sort) << " " << c.ascending;
    EXPECT_EQ(brandsOf(rows), (QStringList{u"benchmade"_s, u"Civivi"_s, u"Acme"_s, u"Spyderco"_s}))
        << "the input stays as it was";
}

TEST(MarketRules, BrandControlsFilterAndQuery) {
    // The sale counts are left at 0, so the sort by sales used below finds only ties. The stable
    // sort then keeps the input order, and the expected lists can be written in that order.
    const std::vector<BrandValue> rows = {brandRow("Benchmade", 150, 20), brandRow("Civivi", 60, 30),
                                          brandRow("Acme", kNone, kNone), brandRow("Spyderco", 200, 40)};
    struct Case {
        QString query;
        QSet<QString> filter;
        QStringList kept;
    };
    // The query and the filter must both pass: "e" is in Benchmade, Acme and Spyderco, and of
    // these only Spyderco is Moderate, at 40/200 = 0.2. The padded "  CIV " shows that blanks and
    // case do not matter.
    const Case cases[] = {
        {{}, {}, {u"Benchmade"_s, u"Civivi"_s, u"Acme"_s, u"Spyderco"_s}},
        {{}, {kSteady}, {u"Benchmade"_s}}, // "Unrated" only passes an empty set
        {{}, {kSteady, kVolatile}, {u"Benchmade"_s, u"Civivi"_s}},
        {u"  CIV "_s, {}, {u"Civivi"_s}},
        {u"e"_s, {kModerate}, {u"Spyderco"_s}},
        {u"zzz"_s, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brandsOf(applyBrandControls(rows, true, c.query, BrandSort::Sales, c.filter)), c.kept)
            << c.query.toStdString();
}

TEST(MarketRules, ModelControlsMatchBrandAndModelTogether) {
    // The rows share a brand, so the name sort is decided by the model part. Manix 2 has no median
    // and must stay last in both median orders.
    const std::vector<ModelValue> rows = {modelRow("Spyderco", "Para 3", 180, 10, 40),
                                          modelRow("Spyderco", "Manix 2", kNone, kNone, 10),
                                          modelRow("Spyderco", "Delica 4", 90, 10, 60)};
    struct Case {
        QString query;
        ModelSort sort;
        bool ascending;
        QStringList order;
    };
    // "spyderco p" runs from the brand across the space into the model, so it matches only when
    // the two are searched as one text. Neither field holds it alone.
    const Case cases[] = {
        {u"spyderco"_s, ModelSort::Sales, false, {u"Delica 4"_s, u"Para 3"_s, u"Manix 2"_s}},
        {u"spyderco p"_s, ModelSort::Sales, false, {u"Para 3"_s}},
        {{}, ModelSort::Median, true, {u"Delica 4"_s, u"Para 3"_s, u"Manix 2"_s}},
        {{}, ModelSort::Median, false, {u"Para 3"_s, u"Delica 4"_s, u"Manix 2"_s}},
        {{}, ModelSort::Name, true, {u"Delica 4"_s, u"Manix 2"_s, u"Para 3"_s}},
        {{}, ModelSort::Name, false, {u"Para 3"_s, u"Manix 2"_s, u"Delica 4"_s}},
        {{}, ModelSort::Sales, true, {u"Manix 2"_s, u"Para 3"_s, u"Delica 4"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brandsOf(applyModelControls(rows, c.ascending, c.query, c.sort)), c.order)
            << c.query.toStdString() << " " << int(c.sort) << " " << c.ascending;
}

TEST(MarketRules, RetentionBadgesAndMoney) {
    struct Badge {
        std::optional<double> retention;
        std::optional<RetentionBadge> badge;
    };
    // 0.85 and 0.6 sit exactly on the limits and belong to the better badge. 0.5949 is 59.49
    // percent, which rounds down to 59.
    const Badge badges[] = {
        {0.912, RetentionBadge{market_colour::kCyan, u"HOLDS 91%"_s}},
        {0.85, RetentionBadge{market_colour::kCyan, u"HOLDS 85%"_s}},
        {0.6, RetentionBadge{market_colour::kLightGrey, u"RESELLS ~60%"_s}},
        {0.5949, RetentionBadge{market_colour::kAmber, u"FADES TO 59%"_s}},
        {0.005, RetentionBadge{market_colour::kAmber, u"FADES TO 1%"_s}}, // half a point rounds up
        {kNone, std::nullopt},
    };
    // Compares colour and label together, and a missing retention must give no badge at all.
    for (const Badge& b : badges)
        EXPECT_EQ(retentionChip(b.retention), b.badge) << b.retention.value_or(-1);

    struct Money {
        std::optional<double> amount;
        QString text;
    };
    // The -2.5 case tells the rounding modes apart: halves away from zero give -3, while halves to
    // even would give -2. The 12345 case shows that no thousands separator is added.
    const Money money[] = {{129.5, u"$130"_s},     {249.5, u"$250"_s}, {141.4, u"$141"_s},
                           {12345.0, u"$12345"_s}, {0.0, u"$0"_s},     {-2.5, u"$-3"_s},
                           {kNone, u"\u2014"_s}};
    for (const Money& m : money)
        EXPECT_EQ(marketMoney(m.amount), m.text) << m.amount.value_or(-1);
    EXPECT_EQ(typicalRangeText(119.5, 180.4), u"$120 \u2013 $180"_s);
    // One missing quartile is enough for the dash; the known one is not shown alone.
    EXPECT_EQ(typicalRangeText(120, kNone), u"\u2014"_s);
    EXPECT_EQ(dropKindColour(u"restock"_s), market_colour::kAmber);
    EXPECT_EQ(dropKindColour(u"price_drop"_s), market_colour::kGreen);
    // A kind that is neither of the two named ones takes the default colour.
    EXPECT_EQ(dropKindColour(u"sale"_s), market_colour::kCyan);
}

TEST(MarketRules, RangeBarGeometry) {
    struct Case {
        std::optional<double> low, high, q1, q3, median;
        double width;
        std::optional<RangeBarGeometry> geometry;
    };
    // For the first case the span is 200, so the quartiles fall at 0.25 and 0.75 of 400: the band
    // starts at 100 and is 200 wide. The median at 0.5 gives 200 - 5 = 195. The geometry is
    // compared exactly, which works because these fractions have exact binary forms. A median of
    // 900 is clamped to the bar's end, where 395 is cut to 390 to keep the marker inside. The last
    // four cases have a missing bound, equal bounds or reversed bounds.
    const Case cases[] = {
        {100, 300, 150, 250, 200, 400,
         RangeBarGeometry{100, 200, 195, u"$100"_s, u"IQR $150\u2013$250"_s, u"$300"_s}},
        // Without quartiles the band spans the track and the label names the bounds.
        {100, 300, kNone, kNone, kNone, 400,
         RangeBarGeometry{0, 400, kNone, u"$100"_s, u"IQR $100\u2013$300"_s, u"$300"_s}},
        // Coinciding quartiles: a band 2 wide.
        {100, 300, 200, 200, 200, 400,
         RangeBarGeometry{200, 2, 195, u"$100"_s, u"IQR $200\u2013$200"_s, u"$300"_s}},
        // A median outside the range holds the marker at the ends; quartiles outside are clamped.
        {100, 300, 50, 400, 50, 400,
         RangeBarGeometry{0, 400, 0, u"$100"_s, u"IQR $50\u2013$400"_s, u"$300"_s}},
        {100, 300, 150, 250, 900, 400,
         RangeBarGeometry{100, 200, 390, u"$100"_s, u"IQR $150\u2013$250"_s, u"$300"_s}},
        {kNone, 300, 150, 250, 200, 400, std::nullopt},
        {100, kNone, 150, 250, 200, 400, std::nullopt},
        {300, 300, 300, 300, 300, 400, std::nullopt},
        {300, 100, 150, 250, 200, 400, std::nullopt},
    };
    // Equality covers the three texts as well as the positions, and a case without geometry must
    // return none.
    for (const Case& c : cases)
        EXPECT_EQ(rangeBarGeometry(c.low, c.high, c.q1, c.q3, c.median, c.width), c.geometry)
            << c.low.value_or(-1) << " " << c.high.value_or(-1) << " " << c.median.value_or(-1);
}

TEST(MarketRules, WatchAddedSnackBar) {
    // The reply's 3 checks per day differ from the chosen 1, so the text shows that the reply
    // takes precedence.
    EXPECT_EQ(watchAddedText(Json{{"spent", 6}, {"checksPerDay", 3}, {"windowDays", 14}}, 1),
              u"Watching \u2014 6 credits \u00b7 3\u00d7/day for 14 days."_s);
    // Without a count in the reply, the chosen 6 is shown, while the credits and days still come
    // from the reply.
    EXPECT_EQ(watchAddedText(Json{{"spent", 10}, {"windowDays", 7}}, 6),
              u"Watching \u2014 10 credits \u00b7 6\u00d7/day for 7 days."_s);
}

} // namespace
} // namespace dadav
