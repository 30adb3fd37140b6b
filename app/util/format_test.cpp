// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/format.h"

#include "testing/time_zone_scope.h"

#include <gtest/gtest.h>

#include <limits>

namespace dadav {
namespace {

// Checks the display, form input, date picker and initial helpers of the format header. The tests
// list their cases in small tables whose rows hold an input and the exact text, number or bounds
// expected, and one loop runs them and prints the failing input. The conversion tables hold
// function pointers, so helpers with the same signature share a loop. Tests that turn a UTC moment
// into a calendar day first fix the local zone with a scope object, which has to stay alive
// through the calls.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using test::TimeZoneScope;

// Pins a different rounding for each kind: 100 mm / 25.4 = 3.937 shows as 3.94", 4 mm as blade
// stock is 0.1575 and shows as 0.157", and 100 g / 28.35 = 3.527 shows as 3.5 oz. Lengths and
// weights drop trailing zeros, while stock keeps them, so 25.4 mm is 1" as a length but 1.000" as
// stock.
TEST(MeasurementDisplayTest, ConvertsRoundsAndTrimsPerKind) {
    struct Case {
        QString (*format)(std::optional<double>);
        std::optional<double> value;
        const char* shown;
    };
    const Case cases[] = {
        {lengthIn, 101.6, "4\""},         {lengthIn, 25.4, "1\""},    {lengthIn, 95.25, "3.75\""},
        {lengthIn, 100, "3.94\""},        {lengthIn, 0, "0\""},       {stockIn, 4, "0.157\""},
        {stockIn, 3, "0.118\""},          {stockIn, 25.4, "1.000\""}, {weightOz, 100, "3.5 oz"},
        {weightOz, 28.349523125, "1 oz"}, {weightOz, 0, "0 oz"},
    };
    // The failure message dereferences the value, so every row of this table must hold one;
    // missing values go through the loop below.
    for (const Case& each : cases)
        EXPECT_EQ(each.format(each.value), QString::fromUtf8(each.shown)) << *each.value;
    // NaN and infinity must show the same dash as a missing value, in all three formatters.
    for (auto format : {lengthIn, stockIn, weightOz}) {
        EXPECT_EQ(format(std::nullopt), kMissingValue);
        EXPECT_EQ(format(kNaN), kMissingValue);
        EXPECT_EQ(format(kInf), kMissingValue);
    }
}

TEST(MeasurementInputTest, ShowsInchesAndOuncesForEditing) {
    struct Case {
        QString (*toInput)(std::optional<double>);
        std::optional<double> value;
        const char* text;
    };
    const Case cases[] = {
        {lengthMmToInput, 95.25, "3.75"},    {lengthMmToInput, 100, "3.94"},
        {lengthMmToInput, 101.6, "4"},       {stockMmToInput, 4, "0.157"},
        {stockMmToInput, 25.4, "1"},         {stockMmToInput, 3.175, "0.125"},
        {weightGToInput, 100, "3.53"},       {weightGToInput, 56.69904625, "2"},
        {lengthMmToInput, std::nullopt, ""}, {stockMmToInput, std::nullopt, ""},
        {weightGToInput, kNaN, ""},
    };
    // Some rows hold no value, so the message prints -1 for them instead of dereferencing.
    for (const Case& each : cases)
        EXPECT_EQ(each.toInput(each.value), QString::fromUtf8(each.text)) << each.value.value_or(-1);
}

// The stored number is rounded after conversion: 3.94 * 25.4 = 100.076 becomes 100.08 mm, 0.157 *
// 25.4 = 3.9878 becomes 3.988 mm, and 3.5 oz is 99.223 g, stored as 99.22. The comparison is
// exact, so the rounding must give the same double as the literal.
TEST(MeasurementInputTest, StoresTypedTextBackRoundedPerKind) {
    struct Case {
        std::optional<double> (*toStored)(const QString&);
        const char* typed;
        std::optional<double> stored;
    };
    // The rejected rows cover a trailing unit, a decimal comma and numbers that are not finite.
    // Unlike the money field, a measurement field does not read 3,5 as 3.5, and 1e999 is too large
    // for a double, so it stores nothing.
    const Case cases[] = {
        {lengthInputToMm, "3.75", 95.25},
        {lengthInputToMm, "  4 ", 101.6},
        {lengthInputToMm, "3.94", 100.08},
        {stockInputToMm, "0.157", 3.988},
        {stockInputToMm, ".125", 3.175},
        {weightInputToG, "3.5", 99.22},
        {weightInputToG, "1", 28.35},
        {lengthInputToMm, "", std::nullopt},
        {lengthInputToMm, "3.5in", std::nullopt},
        {stockInputToMm, "abc", std::nullopt},
        {weightInputToG, "3,5", std::nullopt},
        {weightInputToG, "1e999", std::nullopt},
        {weightInputToG, "nan", std::nullopt},
        {lengthInputToMm, "inf", std::nullopt},
    };
    for (const Case& each : cases)
        EXPECT_EQ(each.toStored(QString::fromUtf8(each.typed)), each.stored) << each.typed;
}

TEST(MeasurementInputTest, ShownInputReadsBackToTheSameInches) {
    // What the form shows for a stored value must store back what it shows, not drift.
    for (const double mm : {95.25, 100.0, 0.0, 12.7, 3.988}) {
        // The millimetres may change on the first trip, but the shown text may not: 100 mm shows
        // 3.94, which stores 100.08 mm, and that shows 3.94 again.
        const std::optional<double> stored = lengthInputToMm(lengthMmToInput(mm));
        // Stops the test on an empty result, because the next line dereferences it.
        ASSERT_TRUE(stored) << mm;
        EXPECT_EQ(lengthMmToInput(*stored), lengthMmToInput(mm)) << mm;
    }
}

// Halves round away from zero rather than to the even neighbour: 10.5 ISK gives 11 and 1234.5 JPY
// gives 1,235. ISK and SEK share the sign kr, yet only ISK loses its decimals, so the choice must
// follow the code and not the symbol. CHF stands for the currencies without a symbol, and a minus
// sign goes before the symbol.
TEST(MoneyTest, FormatsInTheCurrencysSymbolWithDecimalsOnlyWhereTheyCount) {
    struct Case {
        std::optional<double> amount;
        const char* code;
        const char* shown;
    };
    const Case cases[] = {
        {1234.5, "USD", "$1,234.50"},
        {1234, "USD", "$1,234"},
        {0, "USD", "$0"},
        {0.5, "USD", "$0.50"},
        {1234567.891, "USD", "$1,234,567.89"},
        {-12.5, "USD", "-$12.50"},
        {1234.5, "JPY", "¥1,235"},
        {1234.5, "KRW", "₩1,235"},
        {99.9, "HUF", "Ft100"},
        {1500.25, "IDR", "Rp1,500"},
        {10.5, "ISK", "kr11"},
        {10.5, "SEK", "kr10.50"},
        {19.99, "EUR", "€19.99"},
        {20, "GBP", "£20"},
        {5.25, "CAD", "$5.25"},
        {5.25, "AUD", "$5.25"},
        {5.25, "NZD", "$5.25"},
        {5.25, "MXN", "$5.25"},
        {5.25, "CHF", "CHF5.25"},
        {std::nullopt, "USD", "\u2014"},
        {kNaN, "USD", "\u2014"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(money(each.amount, QString::fromUtf8(each.code)), QString::fromUtf8(each.shown))
            << each.code << " " << each.amount.value_or(-1);
    }
    // Covers the default arguments, USD with two decimals.
    EXPECT_EQ(money(1234.5), QStringLiteral("$1,234.50"));
}

// Later decimal points are dropped while their digits stay, so 1.2.3 becomes 1.23. With commas
// alone, the first acts as the point and 1,2,3 also gives 1.23; with both signs the commas go, so
// 1.234,5 becomes 1.2345. A minus sign is dropped, and so is a digit outside 0 to 9, such as the
// Arabic one in the last row.
TEST(MoneyInputTest, KeepsDigitsAndOneDecimalPoint) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"1,234.50", "1234.50"}, {"12,5", "12.5"}, {"1.234,5", "1.2345"}, {"$ 12", "12"}, {"1.2.3", "1.23"},
        {"1,2,3", "1.23"},       {"", ""},         {"abc", ""},           {"-5", "5"},    {".5", ".5"},
        {"1٢3", "13"},
    };
    for (const Case& each : cases) {
        const QString typed = QString::fromUtf8(each.typed);
        EXPECT_EQ(formatMoneyInput(typed, typed.size()).text, QString::fromUtf8(each.kept)) << each.typed;
    }
}

TEST(MoneyInputTest, MovesTheCaretByTheChangeInLength) {
    // "$12" with the caret after "1": the dropped sign moves it back one.
    EXPECT_EQ(formatMoneyInput(QStringLiteral("$12"), 2).caret, 1);
    // At the end it stays at the end.
    EXPECT_EQ(formatMoneyInput(QStringLiteral("1,234.50"), 8).caret, 7);
    // Never before the start, never past the end.
    EXPECT_EQ(formatMoneyInput(QStringLiteral("$$$1"), 0).caret, 0);
    // A caret beyond the text is pulled back to its end, here from 9 to 2.
    EXPECT_EQ(formatMoneyInput(QStringLiteral("12"), 9).caret, 2);
}

// The zone must be fixed for the expected days to hold on every machine: 03:00 UTC on 15 March is
// 22:00 on the 14th in Chicago. A day that does not exist, such as 30 February, shows the dash, as
// does an empty string.
TEST(ShortDateTest, ShowsTheLocalDayOfDatesAndTimes) {
    const TimeZoneScope zone("America/Chicago");
    struct Case {
        std::optional<QString> text;
        const char* shown;
    };
    const Case cases[] = {
        {QStringLiteral("2026-03-14"), "Mar 14, 2026"},
        {QStringLiteral("2026-09-05T10:00:00"), "Sep 5, 2026"},
        // Past midnight in UTC is still the evening before in Chicago.
        {QStringLiteral("2026-03-15T03:00:00Z"), "Mar 14, 2026"},
        {QStringLiteral("2026-03-15T03:00:00.123456+00:00"), "Mar 14, 2026"},
        {QStringLiteral("2026-12-31 23:59"), "Dec 31, 2026"},
        {QStringLiteral("not a date"), "\u2014"},
        {QStringLiteral("2026-02-30"), "\u2014"},
        {QString(), "\u2014"},
        {std::nullopt, "\u2014"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(shortDate(each.text), QString::fromUtf8(each.shown))
            << each.text.value_or(QStringLiteral("none")).toStdString();
}

class DatePickerBoundsTest : public ::testing::Test {
protected:
    // The hour defaults to noon; the cases that test the edge of a day pass their own.
    static QDateTime at(int year, int month, int day, int hour = 12) {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::LocalTime);
    }
    // Nine in the morning leaves room for a moment that is later than now but still today, which
    // the 23:00 case uses.
    const QDateTime now = at(2026, 12, 15, 9);
    const QDate today{2026, 12, 15};
    const QDate earliest{1900, 1, 1};
};

// The opening day is held between the first and last day: a sale in 2019 before an acquisition in
// 2020 opens on the acquired day, and a sale in 2027 opens on today. Days are compared, not
// moments, so 23:00 today is accepted although it is after now, while midnight tomorrow gives no
// picker.
TEST_F(DatePickerBoundsTest, SoldPickerRunsFromTheAcquiredDayToToday) {
    struct Case {
        const char* what;
        std::optional<QDateTime> acquired;
        std::optional<QDateTime> sold;
        std::optional<DatePickerBounds> bounds;
    };
    const Case cases[] = {
        {"no dates", std::nullopt, std::nullopt, DatePickerBounds{earliest, today, today}},
        {"acquired and sold", at(2020, 5, 1), at(2024, 2, 3),
         DatePickerBounds{{2020, 5, 1}, {2024, 2, 3}, today}},
        {"sold before acquired", at(2020, 5, 1), at(2019, 1, 1),
         DatePickerBounds{{2020, 5, 1}, {2020, 5, 1}, today}},
        {"sold in the future", std::nullopt, at(2027, 1, 1), DatePickerBounds{earliest, today, today}},
        {"acquired today, late in the day", at(2026, 12, 15, 23), std::nullopt,
         DatePickerBounds{today, today, today}},
        {"acquired tomorrow", at(2026, 12, 16, 0), std::nullopt, std::nullopt},
    };
    for (const Case& each : cases)
        EXPECT_EQ(soldDatePickerBounds(each.acquired, each.sold, now), each.bounds) << each.what;
}

// This picker always has bounds, so the table holds them without an optional. A sold day before
// today becomes the last day and pulls a later acquired day back to it. The first day is 1 January
// 1900 unless an earlier day forces it down: acquired in 1850 starts there, and sold in 1880
// leaves a single day to choose.
TEST_F(DatePickerBoundsTest, AcquiredPickerEndsAtAnEarlierSoldDay) {
    struct Case {
        const char* what;
        std::optional<QDateTime> acquired;
        std::optional<QDateTime> sold;
        DatePickerBounds bounds;
    };
    const Case cases[] = {
        {"no dates", std::nullopt, std::nullopt, {earliest, today, today}},
        {"sold last week", std::nullopt, at(2026, 12, 8), {earliest, {2026, 12, 8}, {2026, 12, 8}}},
        {"acquired after the sale",
         at(2026, 12, 10),
         at(2026, 12, 8),
         {earliest, {2026, 12, 8}, {2026, 12, 8}}},
        {"sold in the future", at(2026, 1, 2), at(2027, 1, 1), {earliest, {2026, 1, 2}, today}},
        {"acquired in 1850", at(1850, 6, 1), std::nullopt, {{1850, 6, 1}, {1850, 6, 1}, today}},
        {"sold in 1880", std::nullopt, at(1880, 3, 3), {{1880, 3, 3}, {1880, 3, 3}, {1880, 3, 3}}},
        {"acquired in the future", at(2030, 1, 1), std::nullopt, {earliest, today, today}},
    };
    for (const Case& each : cases)
        EXPECT_EQ(acquiredDatePickerBounds(each.acquired, each.sold, now), each.bounds) << each.what;
}

TEST_F(DatePickerBoundsTest, ReducesMomentsToTheirLocalDay) {
    // Set before the local times below are built. The fixture's now already exists by this point,
    // so the test makes its own.
    const TimeZoneScope zone("America/Chicago");
    // 03:00 UTC on the 16th is the evening of the 15th in Chicago: today, not tomorrow.
    const QDateTime utcMorning(QDate(2026, 12, 16), QTime(3, 0), Qt::UTC);
    // The acquired moment is 21:00 in Chicago, an hour after this now, yet both fall on the 15th,
    // so the picker must still be offered.
    const QDateTime localNow(QDate(2026, 12, 15), QTime(20, 0), Qt::LocalTime);
    const auto bounds = soldDatePickerBounds(utcMorning, std::nullopt, localNow);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->first, QDate(2026, 12, 15));
}

// Leading spaces are skipped. The accented e written as two code points and the emoji, which takes
// two QChar units, must come back whole, so taking the first QChar would fail here.
TEST(NameInitial, IsTheFirstGraphemeInUpperCaseOrADotForNoName) {
    const struct {
        QString name;
        QString initial;
    } cases[] = {
        {QStringLiteral("ben"), QStringLiteral("B")},
        {QStringLiteral("  \u00e9lodie"), QStringLiteral("\u00c9")},
        {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},
        {QStringLiteral("\U0001F52A knives"), QStringLiteral("\U0001F52A")},
        {QStringLiteral("Group"), QStringLiteral("G")},
        {QString(), QStringLiteral("\u2022")},
        {QStringLiteral("   "), QStringLiteral("\u2022")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameInitial(c.name), c.initial) << c.name.toStdString();
}

} // namespace
} // namespace dadav
