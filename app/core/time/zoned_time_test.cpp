// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/zoned_time.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(ZonedTime, UsCentralFollowsDaylightSaving) {
    struct Case {
        const char* utc;
        const char* date;
        int hour;
        int offset;
    };
    for (const Case& c : {
             // Standard time: UTC-6. 03:30Z is still the previous evening in Chicago.
             Case{"2024-01-15T03:30:00.250000Z", "2024-01-14", 21, -6 * 3600},
             // Daylight saving: UTC-5.
             Case{"2024-07-04T04:59:59Z", "2024-07-03", 23, -5 * 3600},
             Case{"2024-07-04T05:00:00Z", "2024-07-04", 0, -5 * 3600},
         }) {
        const CivilTime t = toUsCentral(Timestamp::parse(std::string_view(c.utc)));
        EXPECT_EQ(t.date.toIso(), c.date) << c.utc;
        EXPECT_EQ(t.hour, c.hour) << c.utc;
        EXPECT_EQ(t.offsetSeconds, c.offset) << c.utc;
    }
    EXPECT_EQ(toUsCentral(Timestamp::parse(std::string_view("2024-01-15T03:30:00.250000Z"))).microsecond,
              250000);
}

TEST(ZonedTime, UnknownZoneIsAnError) {
    EXPECT_THROW((void)toZone(Timestamp(), QByteArray("Mars/Olympus_Mons")), TimestampFormatError);
}

} // namespace
} // namespace dadav
