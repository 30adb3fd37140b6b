// SPDX-License-Identifier: GPL-3.0-or-later
// The recycle bin's days left (microsecond arithmetic cut towards zero, never negative), its
// subtitle wording and a row's title.
#include "features/collection_screen/trash_items.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

TEST(TrashDaysLeft, CountsWholeDaysOfTheWindow) {
    const Timestamp now = Timestamp::parse(u"2026-03-31T12:00:00.000000+00:00"_s);
    struct Case {
        QString deletedAt;
        std::int64_t days;
        QString subtitle;
    };
    const Case cases[] = {
        {u"2026-03-31T11:59:59.999999+00:00"_s, 29, u"Gone forever in 29 days"_s}, // a moment ago
        {u"2026-03-31T12:00:00.000000+00:00"_s, 30, u"Gone forever in 30 days"_s},
        {u"2026-03-02T12:00:00.000001+00:00"_s, 1, u"Gone forever in 1 day"_s},
        {u"2026-03-02T12:00:00.000000+00:00"_s, 1, u"Gone forever in 1 day"_s},
        {u"2026-03-02T11:59:59.999999+00:00"_s, 0, u"Purging soon"_s}, // the last 24 hours
        {u"2026-01-01T00:00:00Z"_s, 0, u"Purging soon"_s},             // past the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deletedAt.toStdString());
        const auto days = trashDaysLeft(c.deletedAt, now);
        ASSERT_TRUE(days);
        EXPECT_EQ(*days, c.days);
        EXPECT_EQ(trashSubtitle(*days), c.subtitle);
    }
    EXPECT_EQ(trashDaysLeft(u"yesterday"_s, now), std::nullopt);
}

TEST(TrashTitle, JoinsTheNonEmptyNames) {
    EXPECT_EQ(trashTitle(Json{{"brand", "Case"}, {"model", "Peanut"}}), u"Case Peanut"_s);
    EXPECT_EQ(trashTitle(Json{{"brand", ""}, {"model", "Peanut"}}), u"Peanut"_s);
    EXPECT_EQ(trashTitle(Json{{"brand", nullptr}}), QString());
}

} // namespace
} // namespace dadav
