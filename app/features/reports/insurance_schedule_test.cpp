// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/insurance_schedule.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the schedule's texts, its UTC date and its ordering with totals, using small hand-made
// records. The helper builds a member through the same JSON parsing the type offers, and a null
// pointer becomes a JSON null, so an absent name can be told from a blank one. The tests share no
// state.
Me scheduleMe(const char* displayName, const char* handle) {
    Json row{{"id", "m1"}, {"role", "member"}};
    row["display_name"] = displayName ? Json(displayName) : Json(nullptr);
    row["handle"] = handle ? Json(handle) : Json(nullptr);
    return Me::fromJson(row);
}

TEST(InsuranceSchedule, OwnerLineFallsBackFromNameToHandleToNothing) {
    EXPECT_EQ(scheduleOwnerName(scheduleMe("  Ava Stone ", "ava")), u"Ava Stone"_s);
    // A name of spaces counts as absent, so the trimmed handle is used, with "@" in front.
    EXPECT_EQ(scheduleOwnerName(scheduleMe("   ", " ava ")), u"@ava"_s);
    EXPECT_EQ(scheduleOwnerName(scheduleMe(nullptr, "  ")), QString());
    EXPECT_EQ(scheduleOwnerName(std::nullopt), QString());
    EXPECT_EQ(scheduleSubtitle({}, u"2026-01-02"_s, u"EUR"_s),
              u"Valued 2026-01-02 \u00B7 All figures in EUR"_s);
    EXPECT_EQ(scheduleSubtitle(u"@ava"_s, u"2026-01-02"_s, u"EUR"_s),
              u"@ava \u00B7 Valued 2026-01-02 \u00B7 All figures in EUR"_s);
}

TEST(InsuranceSchedule, ValuationDateIsTheUtcDay) {
    // 23:30 in New York on the 31st is already the 1st in UTC.
    const QDateTime lateEvening(QDate(2025, 12, 31), QTime(23, 30), QTimeZone("America/New_York"));
    // New York is five hours behind UTC in December, so 23:30 becomes 04:30 on the next day, which
    // here also changes the year.
    EXPECT_EQ(scheduleValuationDate(lateEvening), u"2026-01-01"_s);
    EXPECT_EQ(scheduleFileName(scheduleValuationDate(lateEvening)),
              u"dadav-insurance-schedule-2026-01-01.pdf"_s);
    // A three-digit year shows that the year is padded to four digits.
    EXPECT_EQ(scheduleValuationDate(QDateTime(QDate(987, 3, 4), QTime(12, 0), Qt::UTC)), u"0987-03-04"_s);
}

TEST(InsuranceSchedule, LinesFollowTheOrderAndTheNoticeCountsUnvaluedUnits) {
    Knife cheap;
    cheap.id = u"a"_s;
    cheap.brand = u"Zeta"_s;
    cheap.currentValue = 10;
    cheap.quantity = 3;
    Knife unvalued;
    unvalued.id = u"b"_s;
    unvalued.brand = u"Alpha"_s;
    unvalued.quantity = 2;
    // The unvalued item is passed first, so finding Zeta in front proves that the sort ran. The
    // total is 10 x 3 = 30, while the units are 3 + 2 = 5, because unvalued pieces still count as
    // units.
    const InsuranceScheduleView byValue =
        insuranceScheduleView({unvalued, cheap}, ScheduleSort::value, u"USD"_s, {{u"USD"_s, 1.0}});
    ASSERT_EQ(byValue.lines.size(), 2u);
    EXPECT_EQ(byValue.lines[0].description, u"Zeta"_s);
    EXPECT_EQ(byValue.totals.units, 5);
    EXPECT_EQ(byValue.totals.totalValue, 30);
    EXPECT_EQ(
        scheduleUnvaluedNotice(byValue.totals),
        u"2 of 5 units carry no valuation and contribute nothing to the total value above. They stay listed "
        u"below with a dash."_s);
    // The same items under the name order put Alpha first, though it has no value.
    EXPECT_EQ(insuranceScheduleView({unvalued, cheap}, ScheduleSort::brandModel, u"USD"_s, {{u"USD"_s, 1.0}})
                  .lines[0]
                  .description,
              u"Alpha"_s);
    EXPECT_EQ(scheduleUnvaluedNotice(ScheduleTotals{}), QString());
}

} // namespace
} // namespace dadav
