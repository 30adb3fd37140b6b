// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_log_form.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

namespace text = maintenance_form_text;

// Exercises the maintenance log form's checks, the rows it builds for the log and its handling of
// local time. This helper gives the tests an acceptable form with one chosen action, which they
// then edit field by field. The form goes through the check, which gives a message or the accepted
// values, and the entry builder combines the form with such values into JSON rows. The tests at
// the end need the Berlin time zone and skip themselves elsewhere.
MaintenanceLogForm form(QSet<QString> chosen = {u"clean"_s}) {
    MaintenanceLogForm f;
    // This order, not the order inside the chosen set, decides the order of the rows and of the
    // names in the logged message.
    f.offered = {u"sharpening"_s, u"stropping"_s, u"pivot_lubrication"_s, u"clean"_s, u"other"_s};
    f.chosen = std::move(chosen);
    f.date = QDate(2025, 3, 9);
    f.time = QTime(14, 30);
    return f;
}

// Most refused cases break two checks at once, so a pass shows which check comes first and not
// merely that the form is refused.
TEST(MaintenanceLogChecks, RefuseInTheirOrderWithTheFirstMessage) {
    const struct {
        const char* name;
        std::function<void(MaintenanceLogForm&)> edit;
        std::optional<QString> error;
    } cases[] = {
        {"valid", [](MaintenanceLogForm&) {}, std::nullopt},
        {"no action, bad cost too",
         [](MaintenanceLogForm& f) {
             // With no action and an unreadable cost, the message about actions must win.
             f.chosen.clear();
             f.cost = u"."_s;
         },
         text::kPickAction},
        {"bad cost before bad duration",
         [](MaintenanceLogForm& f) {
             f.cost = u"."_s;
             f.duration = u"x"_s;
         },
         text::kBadCost},
        {"bad duration before invalid time",
         [](MaintenanceLogForm& f) {
             f.duration = u"-5"_s;
             // A default QTime is invalid, so no local date-time can be made from it in whatever
             // zone the test runs. That reaches the skipped-time refusal without needing a clock
             // change.
             f.time = QTime();
         },
         text::kBadDuration},
        {"invalid time before other without notes",
         [](MaintenanceLogForm& f) {
             f.time = QTime();
             // The notes are still empty here, so the "other" check would fail as well if the time
             // check did not come before it.
             f.chosen.insert(u"other"_s);
         },
         text::kSkippedTime},
        {"other with blank notes",
         [](MaintenanceLogForm& f) {
             f.chosen.insert(u"other"_s);
             // Notes made only of spaces count as no notes.
             f.notes = u"  "_s;
         },
         text::kDescribeOther},
        {"other with notes",
         [](MaintenanceLogForm& f) {
             f.chosen = {u"other"_s};
             f.notes = u"Re-tightened"_s;
         },
         std::nullopt},
    };
    // Each case starts from a fresh form, so one case's edits can't leak into the next.
    for (const auto& c : cases) {
        MaintenanceLogForm f = form();
        c.edit(f);
        EXPECT_EQ(checkMaintenanceLogForm(f).error, c.error) << c.name;
    }
}

// Surrounding spaces are accepted in both fields, and empty text means no value rather than zero.
// 2147483647 is the largest 32-bit int, so one more must be refused instead of wrapping. A sign, a
// fraction or letters also fail for the duration, and a cost has to be a finite number, which
// rules out "1e999" as an overflow.
TEST(MaintenanceLogChecks, CostAndDurationTexts) {
    const struct {
        const char* cost;
        const char* duration;
        std::optional<QString> error;
        std::optional<int> minutes;
    } cases[] = {
        {"12.50", "0", std::nullopt, 0},
        {" 12.50 ", " 40 ", std::nullopt, 40},
        {"", "", std::nullopt, std::nullopt},
        {"", "2147483647", std::nullopt, 2147483647},
        {"", "2147483648", text::kBadDuration, std::nullopt},
        {"", "99999999999999999999", text::kBadDuration, std::nullopt},
        {"", "-5", text::kBadDuration, std::nullopt},
        {"", "+5", text::kBadDuration, std::nullopt},
        {"", "1.5", text::kBadDuration, std::nullopt},
        {"", "abc", text::kBadDuration, std::nullopt},
        {".", "", text::kBadCost, std::nullopt},
        {"inf", "", text::kBadCost, std::nullopt},
        {"nan", "", text::kBadCost, std::nullopt},
        {"1e999", "", text::kBadCost, std::nullopt},
    };
    for (const auto& c : cases) {
        MaintenanceLogForm f = form();
        f.cost = QString::fromUtf8(c.cost);
        f.duration = QString::fromUtf8(c.duration);
        const MaintenanceLogCheck check = checkMaintenanceLogForm(f);
        EXPECT_EQ(check.error, c.error) << c.cost << " / " << c.duration;
        // A refused form fixes no duration, so the minutes are compared only for accepted ones.
        if (!check.error) {
            EXPECT_EQ(check.accepted.durationMinutes, c.minutes) << c.duration;
        }
    }
}

// Fills in fields for sharpening, for the pivot and for the session as a whole, with sharpening
// and clean chosen. Sharpening is offered first, so its row comes first and takes the cost and the
// duration.
TEST(MaintenanceLogEntries, OneRowPerActionInOfferedOrderWithCostOnTheFirstOnly) {
    MaintenanceLogForm f = form({u"clean"_s, u"sharpening"_s}); // tapped clean first
    f.cost = u"25"_s;
    f.duration = u"40"_s;
    f.angle = u"17"_s;
    f.gritLow = u"400"_s;
    f.gritHigh = u"many"_s;     // unreadable: stored as null without a message
    f.lubricant = u"  KPL  "_s; // pivot row not shown: not written
    f.torque = u"12"_s;
    f.notes = u"  Touched up  "_s;
    f.performedBy = u"third_party"_s;
    const MaintenanceLogCheck check = checkMaintenanceLogForm(f);
    // The unreadable upper grit must not block the form, unlike an unreadable cost or duration.
    ASSERT_FALSE(check.error);
    // Written by hand instead of taken from the check, whose action date depends on the zone of
    // the machine running the test.
    const MaintenanceLogAccepted accepted{.durationMinutes = 40, .actionDate = u"2025-03-09T13:30:00.000Z"_s};

    const std::vector<Json> entries = maintenanceLogEntries(f, accepted);

    ASSERT_EQ(entries.size(), 2U);
    // Comparing the dumped text pins the key order and the number types too: cost "25" becomes
    // 25.0 and angle "17" becomes 17.0, while grit "400" stays the integer 400.
    EXPECT_EQ(entries[0].dump(),
              R"({"action_type":"sharpening","action_date":"2025-03-09T13:30:00.000Z","notes":"Touched up",)"
              R"("cost":25.0,"duration_minutes":40,"performed_by":"third_party","sharpening_angle":17.0,)"
              R"("sharpening_grit_low":400,"sharpening_grit_high":null})");
    // The second row keeps the cost and duration keys but with null, and has no sharpening columns
    // at all.
    EXPECT_EQ(entries[1].dump(),
              R"({"action_type":"clean","action_date":"2025-03-09T13:30:00.000Z","notes":"Touched up",)"
              R"("cost":null,"duration_minutes":null,"performed_by":"third_party"})");
    EXPECT_EQ(maintenanceLoggedMessage(maintenanceChosenActions(f)), u"Sharpening, Clean logged."_s);
}

TEST(MaintenanceLogEntries, ValuesOfAnUnchosenActionAndEmptyTextsAreNotWritten) {
    MaintenanceLogForm f = form({u"clean"_s}); // sharpening was chosen, its angle typed, then unchosen
    f.angle = u"20"_s;
    f.notes = u"   "_s;
    // No duration is set in the accepted values, so the row gets null for it.
    const std::vector<Json> entries = maintenanceLogEntries(f, {.actionDate = u"2025-03-09T13:30:00.000Z"_s});
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].dump(),
              R"({"action_type":"clean","action_date":"2025-03-09T13:30:00.000Z","notes":null,"cost":null,)"
              R"("duration_minutes":null,"performed_by":null})");

    // Sharpening and stropping are named here in the reverse of the offered order, which the rows
    // must restore.
    MaintenanceLogForm pivot = form({u"stropping"_s, u"sharpening"_s, u"pivot_lubrication"_s});
    pivot.lubricant = u"  "_s;
    pivot.torque = u"7.5"_s;
    // Empty accepted values are enough because only the action types and the pivot columns are
    // looked at.
    const auto rows = maintenanceLogEntries(pivot, {});
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].at("action_type"), "sharpening");
    EXPECT_EQ(rows[1].at("action_type"), "stropping");
    // The pivot row takes this column, so a blank lubricant is stored as null and the key is still
    // there.
    EXPECT_EQ(rows[2].at("pivot_lubricant"), nullptr);
    EXPECT_EQ(rows[2].at("torque_inlb"), 7.5);
    EXPECT_EQ(maintenanceLoggedMessage(maintenanceChosenActions(pivot)),
              u"Sharpening, Stropping, Pivot Lubrication logged."_s);
}

// Run by the ctest that sets TZ=Europe/Berlin: clocks go forward at 02:00 on 30 March 2025 and
// back at 03:00 on 26 October 2025.
class MaintenanceLocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so the Berlin clock times below are
        // not checked against another zone.
        if (qEnvironmentVariable("DADAV_TEST_ZONE") != u"Europe/Berlin")
            GTEST_SKIP() << "runs with TZ=Europe/Berlin";
    }
};

TEST_F(MaintenanceLocalTime, ASkippedTimeIsNoneAndARepeatedOneIsKept) {
    EXPECT_FALSE(maintenanceLocalTime(QDate(2025, 3, 30), QTime(2, 30)));
    // The gap runs from 02:00 up to 03:00: 02:00 is the first skipped minute, 01:59 the last one
    // before it and 03:00 the first one after it.
    EXPECT_FALSE(maintenanceLocalTime(QDate(2025, 3, 30), QTime(2, 0)));
    EXPECT_TRUE(maintenanceLocalTime(QDate(2025, 3, 30), QTime(1, 59)));
    EXPECT_TRUE(maintenanceLocalTime(QDate(2025, 3, 30), QTime(3, 0)));
    // 02:30 occurs twice that night, first in summer time and then in winter time, and must not be
    // mistaken for a skipped time.
    const auto repeated = maintenanceLocalTime(QDate(2025, 10, 26), QTime(2, 30));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->time(), QTime(2, 30));
    const auto seconds = maintenanceLocalTime(QDate(2025, 3, 9), QTime(14, 30, 59));
    ASSERT_TRUE(seconds);
    EXPECT_EQ(seconds->time(), QTime(14, 30));
}

TEST_F(MaintenanceLocalTime, TheAcceptedActionDateIsUtcWithMilliseconds) {
    MaintenanceLogForm f = form();
    // Berlin is one hour ahead of UTC in early March, so 14:30 becomes 13:30.
    EXPECT_EQ(checkMaintenanceLogForm(f).accepted.actionDate, u"2025-03-09T13:30:00.000Z"_s);
    f.date = QDate(2025, 7, 1);
    f.time = QTime(0, 15);
    // In July the offset is two hours, so 00:15 on 1 July falls on the previous day and month in
    // UTC, at 22:15 on 30 June.
    EXPECT_EQ(checkMaintenanceLogForm(f).accepted.actionDate, u"2025-06-30T22:15:00.000Z"_s);
    f.date = QDate(2025, 3, 30);
    f.time = QTime(2, 30);
    EXPECT_EQ(checkMaintenanceLogForm(f).error, text::kSkippedTime);
    // The time is still 02:30 from the step above; on this date it occurs twice, so the form is
    // accepted.
    f.date = QDate(2025, 10, 26);
    EXPECT_EQ(checkMaintenanceLogForm(f).error, std::nullopt);
}

} // namespace
} // namespace dadav
