// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/contest_week.h"

#include "core/time/timestamp.h"
#include "testing/time_zone_scope.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(ContestWeekLabel, WritesTheMondayInUsEnglishWithOrWithoutTheYear) {
    struct Case {
        const char* week;
        bool includeYear;
        const char* label;
    };
    const Case cases[] = {
        {"2026-12-07", false, "Week of Dec 7"},
        {"2026-12-07", true, "Week of Dec 7, 2026"},
        {"2027-01-04", true, "Week of Jan 4, 2027"},
        // Read as a plain calendar date: the last day of a month never slips to a neighbour.
        {"2026-05-31", true, "Week of May 31, 2026"},
        {"0999-03-02", true, "Week of Mar 2, 0999"},
        // Not a date: the stored words stay readable instead of an empty label.
        {"soon", false, "Week of soon"},
        {"2026-02-30", true, "Week of 2026-02-30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contestWeekLabel(QString::fromUtf8(c.week), c.includeYear), QString::fromUtf8(c.label))
            << c.week;
}

TEST(ContestWeekStart, IsTheUtcMondayOfTheInstantInEveryDeviceZone) {
    struct Case {
        const char* instant;
        const char* week;
    };
    const Case cases[] = {
        // The last minute of a week still belongs to it; its next instant starts the next one.
        {"2026-12-13T23:59:00Z", "2026-12-07"},
        {"2026-12-13T23:59:59.999999Z", "2026-12-07"},
        {"2026-12-14T00:00:00Z", "2026-12-14"},
        // Written in another zone, the instant is what counts: Monday 00:30 in Paris is Sunday UTC.
        {"2026-12-14T00:30:00+01:00", "2026-12-07"},
        {"2026-12-13T19:30:00-05:00", "2026-12-14"},
        // Across a month and a year.
        {"2027-01-01T12:00:00Z", "2026-12-28"},
        {"2026-03-01T08:00:00Z", "2026-02-23"},
        {"1969-12-31T23:00:00Z", "1969-12-29"},
    };
    for (const char* zone : {"UTC", "America/Los_Angeles", "Pacific/Kiritimati", "Asia/Kolkata"}) {
        const test::TimeZoneScope scope(zone);
        for (const Case& c : cases)
            EXPECT_EQ(contestWeekStart(Timestamp::parse(std::string_view(c.instant))),
                      QString::fromUtf8(c.week))
                << c.instant << " in " << zone;
    }
}

} // namespace
} // namespace dadav
