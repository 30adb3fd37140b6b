// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/documents.h"

#include "core/errors/errors.h"
#include "data/knife.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dadav {
namespace {

// Checks the money rules and record builders with tables of input and expected result, each row
// naming itself when it fails. Formatting and rounding come first, then conversion with good,
// missing and unusable rates, and last the bill of sale and schedule lines built from small sample
// knives. The rates in these tests are units of a currency per US dollar, so 0.5 for EUR turns 100
// USD into 50 EUR and 100 EUR into 200 USD.
TEST(DocumentMoney, WritesAmountsInTheirCurrency) {
    struct Case {
        const char* code;
        double amount;
        const char* shown;
    };
    // The rows cover the choice of decimals: whole amounts drop them, HUF and ISK never show them,
    // KWD has three and CLF four. An unknown code stands in for its own symbol with two decimals.
    // The empty code takes the fallback form of number, blank, code, which is why "1,235 " ends in
    // a blank.
    const Case cases[] = {
        {"USD", 1200, "$1,200"},       {"USD", 1200.5, "$1,200.50"}, {"USD", 0.004, "$0.00"},
        {"USD", -0.001, "$0.00"},      {"USD", 1234.5, "$1,234.50"}, {"USD", 1234567.891, "$1,234,567.89"},
        {"EUR", -20, "-€20"},          {"EUR", -20.456, "-€20.46"},  {"JPY", 1234.5, "¥1,235"},
        {"HUF", 99.99, "Ft100"},       {"IDR", 1500.25, "Rp1,500"},  {"ISK", 10.5, "kr11"},
        {"KWD", 12.3456, "din12.346"}, {"CLF", 1.23456, "UF1.2346"}, {"CLP", 1500.4, "$1,500"},
        {"CAD", 5.25, "$5.25"},        {"INR", 99.5, "₹99.50"},      {"NOK", 10.1, "kr10.10"},
        {"XYZ", 12.5, "XYZ12.50"},     {"XYZ", 7.5, "XYZ7.50"},      {"", 1234.6, "1,235 "},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(documentMoney(QString::fromUtf8(each.code), each.amount), QString::fromUtf8(each.shown))
            << each.code << " " << each.amount;
    }
}

TEST(DocumentMoney, RoundsHalfAwayFromZeroWithoutNegativeZero) {
    struct Case {
        const char* code;
        double amount;
        double rounded;
    };
    // Halves move away from zero on both sides: -0.125 scales to exactly -12.5, then to -13,
    // giving -0.13. KWD rounds at the third decimal, so 1.0005 becomes 1.001.
    const Case cases[] = {
        {"USD", 2.675, 2.68}, // the product is exactly 267.5
        {"USD", 1.005, 1.0},  // the product 100.4999... rounds down
        {"USD", 2.345, 2.35}, {"USD", -2.5, -2.5}, {"USD", -0.125, -0.13}, {"ISK", 1234.5, 1235},
        {"JPY", -0.4, 0},     {"HUF", 99.5, 100},  {"KWD", 1.0005, 1.001}, {"XYZ", 1.005, 1.0},
    };
    for (const Case& each : cases) {
        EXPECT_DOUBLE_EQ(roundDocumentMoney(QString::fromUtf8(each.code), each.amount), each.rounded)
            << each.code << " " << each.amount;
    }
    const double zero = roundDocumentMoney(QStringLiteral("USD"), -0.001);
    EXPECT_EQ(zero, 0.0);
    // The equality check above also holds for negative zero, so the sign bit has to be tested
    // separately.
    EXPECT_FALSE(std::signbit(zero));
    const double huge = std::numeric_limits<double>::max();
    // Scaling the largest double by 100 overflows, and the amount must then come back unchanged
    // instead of as infinity. NaN takes the same way out.
    EXPECT_EQ(roundDocumentMoney(QStringLiteral("USD"), huge), huge);
    EXPECT_TRUE(std::isnan(roundDocumentMoney(QStringLiteral("USD"), std::nan(""))));
}

// One table holds both answers for the same 100 units, so the difference shows in each row:
// without a usable rate the document keeps 100 and the report gets nothing.
TEST(DocumentMoney, ConversionFallsBackToTheAmountForDocumentsButNotForTheReport) {
    const CurrencyRates rates{{QStringLiteral("EUR"), 0.5},
                              {QStringLiteral("BAD"), 0.0},
                              {QStringLiteral("INF"), std::numeric_limits<double>::infinity()}};
    struct Case {
        const char* from;
        const char* to;
        double document;
        std::optional<double> report;
    };
    const Case cases[] = {
        {"USD", "EUR", 50, 50},
        {"EUR", "USD", 200, 200},
        {"EUR", "EUR", 100, 100},
        {"USD", "GBP", 100, std::nullopt}, // no rate
        {"BAD", "USD", 100, std::nullopt}, // a zero rate
        {"INF", "USD", 100, std::nullopt}, // not finite
    };
    for (const Case& each : cases) {
        const QString from = QString::fromUtf8(each.from), to = QString::fromUtf8(each.to);
        EXPECT_DOUBLE_EQ(convertForDocument(from, to, rates, 100), each.document) << each.from << each.to;
        // The extra parentheses are needed because the preprocessor does not treat braces as
        // grouping and would split the macro arguments at the comma inside them.
        EXPECT_EQ((CollectionReportCurrency{to, rates}.convert(100, from)), each.report)
            << each.from << each.to;
    }
    const CollectionReportCurrency eur{QStringLiteral("EUR"), rates};
    EXPECT_EQ(eur.convert(std::nullopt, QStringLiteral("USD")), std::nullopt);
    EXPECT_EQ(eur.convert(std::nan(""), QStringLiteral("USD")), std::nullopt);
    // Same currency on both sides, so the rate plays no part and the result shows the rounding to
    // cents that the report conversion adds.
    EXPECT_EQ(eur.convert(10.555, QStringLiteral("EUR")), 10.56);
}

TEST(DocumentMoney, ValidateRefusesCodesWithoutAUsableRate) {
    // "eur" is given a good rate on purpose, so that the capital-letter pattern alone can refuse
    // it. "BAD" has the right form and fails on its negative rate, and USD is left out because it
    // must pass without an entry.
    const CurrencyRates rates{
        {QStringLiteral("EUR"), 0.9}, {QStringLiteral("BAD"), -1}, {QStringLiteral("eur"), 0.9}};
    for (const char* ok : {"USD", "EUR"})
        EXPECT_NO_THROW((CollectionReportCurrency{QString::fromUtf8(ok), rates}.validate())) << ok;
    for (const char* bad : {"usd", "eur", "GBP", "BAD", "EURO", ""}) {
        // Caught by hand because the message is compared as well as the type. If nothing is
        // thrown, ADD_FAILURE marks the case as failed.
        try {
            CollectionReportCurrency{QString::fromUtf8(bad), rates}.validate();
            ADD_FAILURE() << bad << " passed";
        } catch (const StateError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Exchange rate for ") +
                                                           QString::fromUtf8(bad) +
                                                           QStringLiteral(" is unavailable. Try again before "
                                                                          "creating the report."));
        }
    }
}

// The base record for the tests below: bought in EUR, with no price, value or sale set, so each
// test adds just what it examines.
Knife knife() {
    Knife item;
    item.id = QStringLiteral("k1");
    item.brand = QStringLiteral("Acme");
    item.model = QStringLiteral("Falcon");
    item.variant = QStringLiteral("Carbon");
    item.category = QStringLiteral("knife");
    item.purchaseCurrency = QStringLiteral("EUR");
    return item;
}

TEST(DocumentMoney, DescribeKnifeJoinsThePresentParts) {
    Knife item = knife();
    EXPECT_EQ(describeKnife(item), QStringLiteral("Acme Falcon Carbon"));
    item.model.clear();
    item.variant.reset();
    EXPECT_EQ(describeKnife(item), QStringLiteral("Acme"));
    // With brand, model and variant all empty the result is an empty string, not a lone blank.
    item.brand.clear();
    item.variant = QStringLiteral("");
    EXPECT_EQ(describeKnife(item), QString());
}

TEST(DocumentMoney, BuildBillOfSale) {
    const CurrencyRates rates{{QStringLiteral("EUR"), 0.5}};
    struct Case {
        const char* name;
        std::optional<double> soldPrice;
        std::optional<QString> soldCurrency;
        std::optional<double> currentValue;
        const char* display;
        std::optional<double> price;
        const char* currency;
        bool estimate;
    };
    // Sold rows all carry a current value of 400 that must be ignored. In the unsold rows 400 USD
    // becomes 200 EUR at 0.5, and stays 400 where SEK has no rate. The zero price guards against
    // treating 0 as "not sold".
    const Case cases[] = {
        {"sold, own currency", 250, QStringLiteral("GBP"), 400, "EUR", 250, "GBP", false},
        {"sold, purchase currency", 250, std::nullopt, 400, "USD", 250, "EUR", false},
        {"sold for nothing", 0, QStringLiteral("USD"), 400, "EUR", 0, "USD", false},
        {"unsold, converted", std::nullopt, std::nullopt, 400, "EUR", 200, "EUR", true},
        {"unsold, no rate", std::nullopt, std::nullopt, 400, "SEK", 400, "SEK", true},
        {"unsold, no value", std::nullopt, std::nullopt, std::nullopt, "EUR", std::nullopt, "EUR", true},
    };
    for (const Case& each : cases) {
        Knife item = knife();
        item.soldPrice = each.soldPrice;
        item.soldCurrency = each.soldCurrency;
        item.currentValue = each.currentValue;
        item.serialNumber = QStringLiteral("SN-1");
        item.condition = QStringLiteral("like_new");
        item.soldAt = QStringLiteral("2026-03-01");
        item.soldTo = QStringLiteral("Pat");
        item.soldVia = QStringLiteral("Forum");
        const BillOfSaleData data = buildBillOfSale(item, QString::fromUtf8(each.display), rates);
        EXPECT_EQ(data.price, each.price) << each.name;
        EXPECT_EQ(data.currency, QString::fromUtf8(each.currency)) << each.name;
        EXPECT_EQ(data.isEstimate, each.estimate) << each.name;
        // The descriptive fields are the same in every case, since they are copied whether or not
        // the knife was sold.
        EXPECT_EQ(data.description, QStringLiteral("Acme Falcon Carbon"));
        EXPECT_EQ(data.serialNumber, QStringLiteral("SN-1"));
        EXPECT_EQ(data.condition, QStringLiteral("like_new"));
        EXPECT_EQ(data.soldAt, QStringLiteral("2026-03-01"));
        EXPECT_EQ(data.buyerName, QStringLiteral("Pat"));
        EXPECT_EQ(data.soldVia, QStringLiteral("Forum"));
    }
}

TEST(DocumentMoney, ScheduleLinesAndTotals) {
    const CurrencyRates rates{{QStringLiteral("EUR"), 0.5}};
    Knife costed = knife(); // EUR purchase: 100 + 10 + 10 = 120 EUR = 240 USD
    costed.purchasePrice = 100;
    costed.shippingCost = 10;
    costed.taxPaid = 10;
    costed.currentValue = 300;
    costed.quantity = 2;
    costed.coverImageUrl = QStringLiteral("https://example.com/a.jpg");
    costed.acquiredDate = QStringLiteral("2025-01-02");
    Knife bare = knife(); // neither cost nor value, quantity raised to 1
    bare.quantity = 0;
    // Its quantity of -3 is raised to 1 as well, so it adds 100 to the cost total once.
    Knife foreign = knife(); // no rate for its purchase currency: the cost stays unconverted
    foreign.purchaseCurrency = QStringLiteral("SEK");
    foreign.purchasePrice = 100;
    foreign.quantity = -3;
    Knife unvalued = knife();
    unvalued.purchaseCurrency = QStringLiteral("USD");
    unvalued.purchasePrice = 100;
    unvalued.quantity = 3;

    // The checks below go by index, which relies on the lines keeping the order of the knives.
    const auto lines = buildScheduleLines({costed, bare, foreign, unvalued}, QStringLiteral("USD"), rates);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].cost, 240);
    EXPECT_EQ(lines[0].value, 300);
    EXPECT_EQ(lines[0].quantity, 2);
    EXPECT_EQ(lines[0].coverUrl, QStringLiteral("https://example.com/a.jpg"));
    EXPECT_EQ(lines[0].acquiredDate, QStringLiteral("2025-01-02"));
    EXPECT_EQ(lines[1].cost, std::nullopt);
    EXPECT_EQ(lines[1].value, std::nullopt);
    EXPECT_EQ(lines[1].quantity, 1);
    EXPECT_EQ(lines[2].cost, 100);
    EXPECT_EQ(lines[2].quantity, 1);
    EXPECT_EQ(lines[3].cost, 100);

    const ScheduleTotals totals = scheduleTotals(lines);
    EXPECT_EQ(totals.lineCount, 4);
    // 2 + 1 + 1 + 3 units, counted after the quantities 0 and -3 were raised to 1.
    EXPECT_EQ(totals.units, 7);
    // 240 for each of two units, 100 for the foreign knife, and 100 for each of three unvalued
    // ones: 880 in all.
    EXPECT_DOUBLE_EQ(totals.totalCost, 240 * 2 + 100 + 300);
    EXPECT_DOUBLE_EQ(totals.totalValue, 600);
    // The units without a value are 1 + 1 + 3. Units are counted here, not lines, which would give
    // 3.
    EXPECT_EQ(totals.unvaluedUnits, 5);
    EXPECT_EQ(scheduleTotals({}), ScheduleTotals{});

    // Not rounded when built: a third of a euro stays a third.
    Knife third = knife();
    third.currentValue = 1.0 / 3.0;
    // The value counts as USD although the knife was bought in EUR, so a third at 0.5 gives 1/6
    // EUR, about 0.1667. Rounding to cents while building would give 0.17 and fail here.
    EXPECT_DOUBLE_EQ(*buildScheduleLines({third}, QStringLiteral("EUR"), rates)[0].value, 1.0 / 6.0);
}

} // namespace
} // namespace dadav
