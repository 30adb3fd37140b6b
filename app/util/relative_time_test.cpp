// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/relative_time.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Holds now fixed and checks both sides of each change of unit, plus missing and unreadable times,
// which give an empty text.
TEST(RelativeTime, MinutesHoursDaysAndMonths) {
    const Timestamp now = Timestamp::parse(u"2026-06-01T12:00:00Z"_s);
    struct Case {
        std::optional<QString> at;
        QString text;
    };
    // The pairs sit a second or a day apart: 59 seconds is just now and 60 is 1m, 3599 seconds is
    // 59m and 3600 is 1h, 29 days stay days and 30 become 1mo.
    const Case cases[] = {
        {std::nullopt, {}},
        {u"yesterday"_s, {}},
        {u"2026-06-01T11:59:01Z"_s, u"just now"_s},
        {u"2026-06-01T12:00:30Z"_s, u"just now"_s}, // a clock running ahead
        {u"2026-06-01T11:59:00Z"_s, u"1m ago"_s},
        {u"2026-06-01T11:55:00.500Z"_s, u"4m ago"_s},
        {u"2026-06-01T11:00:01Z"_s, u"59m ago"_s},
        {u"2026-06-01T11:00:00Z"_s, u"1h ago"_s},
        {u"2026-05-31T12:00:01Z"_s, u"23h ago"_s},
        {u"2026-05-31T12:00:00Z"_s, u"1d ago"_s},
        {u"2026-05-03T12:00:00Z"_s, u"29d ago"_s},
        {u"2026-05-02T12:00:00Z"_s, u"1mo ago"_s},
        {u"2025-06-01T12:00:00+00:00"_s, u"12mo ago"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeTime(c.at, now), c.text) << c.at.value_or(u"(none)"_s).toStdString();
}

} // namespace
} // namespace dadav
