// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/zoned_time.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>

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

Timestamp at(const char* utc) {
    return Timestamp::parse(std::string_view(utc));
}

// The bounds themselves and one microsecond before each; 2026 starts its count on 1 March and ends
// daylight time on 1 November, both Sundays.
TEST(ZonedTime, UsCentralSwitchesAtTheFixedBounds) {
    using std::chrono::hours;
    using std::chrono::microseconds;
    struct Case {
        const char* utc;
        int offsetHours;
    };
    for (const Case& c : {
             Case{"2026-03-08T08:00:00Z", 5},
             Case{"2026-03-08T07:59:59.999999Z", 6},
             Case{"2026-11-01T07:00:00Z", 6},
             Case{"2026-11-01T06:59:59.999999Z", 5},
             Case{"2027-03-14T08:00:00Z", 5},
             Case{"2027-03-14T07:59:59.999999Z", 6},
             Case{"2027-11-07T07:00:00Z", 6},
             Case{"2027-11-07T06:59:59.999999Z", 5},
             // 1 March 2020 was a Sunday too: the second one is the 8th.
             Case{"2020-03-08T08:00:00Z", 5},
             Case{"2020-03-01T08:00:00Z", 6},
             // 1 November 2015 was a Sunday.
             Case{"2015-11-01T07:00:00Z", 6},
             Case{"2015-11-01T06:59:59Z", 5},
         }) {
        EXPECT_EQ(usCentral(at(c.utc)), at(c.utc) - hours(c.offsetHours)) << c.utc;
    }
    EXPECT_EQ(usCentral(at("2026-03-15T00:07:00Z")).toIso(Timestamp::Precision::Millis),
              "2026-03-14T19:07:00.000Z");
}

// The rule agrees with the zone database for every six hours of 2007 to 2037 and at every switch.
TEST(ZonedTime, UsCentralMatchesTheZoneDatabaseFrom2007To2037) {
    const QTimeZone chicago{QByteArray(kUsCentralZone)};
    ASSERT_TRUE(chicago.isValid());
    const auto expected = [&](Timestamp t) {
        return t + std::chrono::seconds(chicago.offsetFromUtc(t.toQDateTime()));
    };
    const Timestamp from = at("2007-01-01T00:00:00Z");
    const Timestamp to = at("2038-01-01T00:00:00Z");
    int mismatches = 0;
    for (Timestamp t = from; t < to && mismatches < 5; t += std::chrono::hours(6)) {
        if (usCentral(t) != expected(t)) {
            ++mismatches;
            ADD_FAILURE() << t.toIso();
        }
    }
    for (QTimeZone::OffsetData change : chicago.transitions(from.toQDateTime(), to.toQDateTime())) {
        const Timestamp t = Timestamp::fromQDateTime(change.atUtc);
        for (const Timestamp probe : {t, t - std::chrono::microseconds(1)})
            EXPECT_EQ(usCentral(probe), expected(probe)) << probe.toIso();
    }
}

TEST(ZonedTime, UnknownZoneIsAnError) {
    EXPECT_THROW((void)toZone(Timestamp(), QByteArray("Mars/Olympus_Mons")), TimestampFormatError);
}

} // namespace
} // namespace dadav
