// SPDX-License-Identifier: GPL-3.0-or-later
// Today's carry card content: carried ids outside the scope are skipped, only known values are
// summed, the header's value part, and the categories the sheets start from.
#include "features/daily_carry/daily_carry_card.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

KnifeRef dcPiece(const char* id, std::optional<double> value) {
    auto knife = std::make_shared<Knife>();
    knife->id = QString::fromUtf8(id);
    knife->currentValue = value;
    return knife;
}

TEST(TodaysCarryContent, SkipsUnknownIdsAndSumsKnownValues) {
    const std::vector<KnifeRef> scoped{dcPiece("a", 120.5), dcPiece("b", std::nullopt), dcPiece("c", 30)};
    DailyCarry today{.carryDate = u"2026-12-15"_s, .itemIds = {u"c"_s, u"gone"_s, u"a"_s}};
    TodaysCarryContent content = todaysCarryContent(today, scoped, {u"knife"_s});
    ASSERT_EQ(content.carried.size(), 2U);
    EXPECT_EQ(content.carried[0]->id, u"c"_s); // carry order, not list order
    EXPECT_EQ(content.pocketValue, 150.5);
    EXPECT_EQ(content.categories, QStringList{u"knife"_s}); // today's list is empty

    today.itemIds = {u"b"_s};
    today.categories = {u"flashlight"_s};
    content = todaysCarryContent(today, scoped, {u"knife"_s});
    EXPECT_EQ(content.pocketValue, std::nullopt);
    EXPECT_EQ(content.categories, QStringList{u"flashlight"_s});
    EXPECT_EQ(todaysCarryHeader(content.pocketValue), u"TODAY'S CARRY"_s);
    EXPECT_EQ(todaysCarryHeader(1234.0), u"TODAY'S CARRY \u00b7 $1,234 in your pocket"_s);

    EXPECT_TRUE(todaysCarryContent(std::nullopt, scoped, {}).carried.empty());
    EXPECT_EQ(dailyCarryValue({}), std::nullopt);
}

} // namespace
} // namespace dadav
