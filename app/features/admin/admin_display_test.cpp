// SPDX-License-Identifier: GPL-3.0-or-later
// The display reads of the staff screens: dates and ages, the partial-totals flag, the page control,
// the strict row and map reads, and the two records read here.
#include "features/admin/admin_date.h"
#include "features/admin/admin_json.h"
#include "features/admin/admin_records.h"

#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

TEST(AdminDate, ShowsLocalMinutesAndADashForAnythingElse) {
    const test::TimeZoneScope zone("UTC-1"); // one hour east of UTC
    struct Case {
        Json value;
        QString shown;
    };
    const std::vector<Case> cases{
        {"2024-03-05T14:07:09Z", u"2024-03-05 15:07"_s},
        {"2024-03-05", u"2024-03-05 00:00"_s},
        {"2024-03-05 23:59:59.999", u"2024-03-05 23:59"_s}, // cut, not rounded
        {"2024-12-31T23:30:00-01:00", u"2025-01-01 01:30"_s},
        {"2024-03-05T08", u"2024-03-05 08:00"_s},
        {nullptr, u"\u2014"_s},
        {"", u"\u2014"_s},
        {"soon", u"\u2014"_s},
        {20240305, u"\u2014"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(adminDate(c.value), c.shown);
    }
}

TEST(AdminTimeAgo, CountsWholeUnitsAndShowsNowForTheFuture) {
    const Timestamp now = Timestamp::parse(std::string_view("2026-01-01T12:00:00Z"));
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Case {
        std::chrono::microseconds ago;
        QString shown;
    };
    const std::vector<Case> cases{
        {seconds(30), u"now"_s}, {minutes(59), u"59m"_s},
        {minutes(61), u"1h"_s},  {hours(23) + minutes(59), u"23h"_s},
        {hours(24), u"1d"_s},    {hours(24 * 3 + 5), u"3d"_s},
        {-hours(2), u"now"_s},
    };
    for (const Case& c : cases) {
        const QString created = (now - c.ago).toIsoString();
        SCOPED_TRACE(created.toStdString());
        EXPECT_EQ(adminTimeAgo(created, now), c.shown);
    }
    EXPECT_EQ(adminTimeAgo(u"yesterday"_s, now), QString());
}

TEST(AdminScope, WarnsOnlyForATruncatedKeyHoldingTrue) {
    struct Case {
        const char* scope;
        bool warns;
    };
    const Case cases[] = {
        {R"({"digest_truncated":true})", true},
        {R"({"rows":10,"truncated":true})", true},
        {R"({"digest_truncated":"true"})", false},
        {R"({"digest_truncated":1})", false},
        {R"({"digest_truncated":false})", false},
        {R"({"complete":true})", false},
        {R"({})", false},
        {R"(null)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        EXPECT_EQ(adminScopeTruncated(Json::parse(c.scope)), c.warns);
    }
}

TEST(AdminPager, ReadsPageTotalAndOnlyATrueHasMore) {
    struct Case {
        const char* data;
        AdminPagerState state;
        QString label;
    };
    const std::vector<Case> cases{
        {R"({})", {1, u"0"_s, false, false}, u"Page 1 \u00b7 0 total"_s},
        {R"({"page":null,"total":null,"has_more":null})",
         {1, u"0"_s, false, false},
         u"Page 1 \u00b7 0 total"_s},
        {R"({"page":2.9,"total":120,"has_more":true})",
         {2, u"120"_s, true, true},
         u"Page 2 \u00b7 120 total"_s},
        {R"({"page":1,"total":"many","has_more":"true"})",
         {1, u"many"_s, false, false},
         u"Page 1 \u00b7 many total"_s},
        {R"({"page":7,"total":3,"has_more":false})", {7, u"3"_s, true, false}, u"Page 7 \u00b7 3 total"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const AdminPagerState state = adminPagerState(Json::parse(c.data));
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(state.label(), c.label);
    }
}

TEST(AdminRowsAndMap, ReadEmptyForNullAndFailForOtherTypes) {
    EXPECT_TRUE(adminRows(nullptr).empty());
    EXPECT_TRUE(adminRows(Json()).empty());
    EXPECT_EQ(adminRows(Json::parse(R"([{"a":1},{}])")).size(), 2u);
    EXPECT_THROW((void)adminRows(Json::parse(R"({"a":1})")), JsonFormatError);
    EXPECT_THROW((void)adminRows(Json::parse(R"([{"a":1},2])")), JsonFormatError);
    EXPECT_THROW((void)adminRows(Json("rows")), JsonFormatError);

    EXPECT_EQ(adminMap(nullptr), Json::object());
    EXPECT_EQ(adminMap(Json()), Json::object());
    EXPECT_EQ(adminMap(Json::parse(R"({"k":true})")), Json::parse(R"({"k":true})"));
    EXPECT_THROW((void)adminMap(Json::parse("[]")), JsonFormatError);
    EXPECT_THROW((void)adminMap(Json(3)), JsonFormatError);
}

TEST(AdminRecords, ActionsLabelAndOverviewCountsFollowTheirDefaults) {
    const AdminAction bare(Json::object());
    EXPECT_EQ(bare.label(), u"action"_s);
    EXPECT_EQ(bare.actorHandle(), std::nullopt);
    EXPECT_EQ(AdminAction(Json{{"action", "ban"}}).label(), u"ban"_s);
    EXPECT_EQ(AdminAction(Json{{"event", "user.ban"}, {"action", "ban"}}).label(), u"user.ban"_s);
    EXPECT_THROW(AdminAction(Json{{"category", 3}}), JsonFormatError);
    EXPECT_THROW((void)AdminAction(Json::array()), JsonFormatError);

    const AdminOverview empty(Json::object());
    EXPECT_EQ(empty.users() + empty.knives() + empty.invites() + empty.banned() + empty.comparisons(), 0);
    EXPECT_TRUE(empty.actions().empty());
    const AdminOverview full(Json::parse(
        R"({"users":12.9,"knives":-3.5,"invites":null,"banned":2,"comparisons":1,"actions":[{"event":"a"}]})"));
    EXPECT_EQ(full.users(), 12);
    EXPECT_EQ(full.knives(), -3) << "toward zero";
    EXPECT_EQ(full.invites(), 0);
    ASSERT_EQ(full.actions().size(), 1u);
    for (const char* bad : {R"({"users":"12"})", R"({"actions":[1]})", R"({"actions":{}})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)AdminOverview(Json::parse(bad)), JsonFormatError);
    }
}

} // namespace
} // namespace dadav
