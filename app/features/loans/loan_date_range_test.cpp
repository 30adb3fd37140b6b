// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loan_date_range.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Runs a table of picker inputs through the range function, comparing all three resulting days,
// then checks the text form of one day. The cases cover missing bounds, a start day before or
// after the bounds, and text that is not a date. Today is fixed at 16 December 2026, so the
// results do not depend on the clock.
TEST(LoanPickerRange, BoundsDefaultAndTheStartDayIsClampedIntoThem) {
    const QDate today(2026, 12, 16);
    const struct {
        std::optional<QString> value, first, last;
        // Expected days in member order: first, initial, last.
        LoanPickerRange range;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {QDate(1900, 1, 1), today, QDate(2100, 1, 1)}},
        {u"2026-03-04"_s,
         std::nullopt,
         std::nullopt,
         {QDate(1900, 1, 1), QDate(2026, 3, 4), QDate(2100, 1, 1)}},
        {std::nullopt,
         u"2026-12-20"_s,
         std::nullopt,
         {QDate(2026, 12, 20), QDate(2026, 12, 20), QDate(2100, 1, 1)}},
        {std::nullopt,
         std::nullopt,
         u"2026-12-01"_s,
         {QDate(1900, 1, 1), QDate(2026, 12, 1), QDate(2026, 12, 1)}},
        {u"2026-11-01"_s, u"2026-11-05"_s, u"2026-12-16"_s, {QDate(2026, 11, 5), QDate(2026, 11, 5), today}},
        {u"2027-01-01"_s, u"2026-11-05"_s, u"2026-12-16"_s, {QDate(2026, 11, 5), today, today}},
        {u"not a date"_s, std::nullopt, std::nullopt, {QDate(1900, 1, 1), today, QDate(2100, 1, 1)}},
    };
    for (const auto& c : cases) {
        const LoanPickerRange range = loanPickerRange(c.value, c.first, c.last, today);
        // The message identifies the case by its value, or a dash if it has none.
        EXPECT_EQ(range.first, c.range.first) << c.value.value_or(u"-"_s).toStdString();
        EXPECT_EQ(range.initial, c.range.initial) << c.value.value_or(u"-"_s).toStdString();
        EXPECT_EQ(range.last, c.range.last);
    }
    // A one-digit month and day show the zero padding.
    EXPECT_EQ(loanDateText(QDate(2026, 1, 5)), u"2026-01-05"_s);
}

} // namespace
} // namespace dadav
