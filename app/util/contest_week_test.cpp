// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/contest_week.h"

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

} // namespace
} // namespace dadav
