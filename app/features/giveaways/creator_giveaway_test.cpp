// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted-giveaway row read column by column, the posting map, the countdown text and the list
// and detail compositions.
#include "features/giveaways/creator_giveaway.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

// Pins the row type, the draft and the pure functions that build the lists, without a backend or a
// container. Rows start from hostedRow(), pass through the CreatorGiveaway constructor, which
// rejects malformed columns, and are then read by getters or handed to the compose functions. Time
// enters as an argument, so the fixed instant here decides what is open or past.
const Timestamp kNow = Timestamp::parse(std::string_view("2026-03-10T12:00:00Z"));

// A row of the table with `extra` merged over a minimal open external giveaway.
Json hostedRow(const Json& extra = Json::object()) {
    // The smallest row the constructor accepts in these tests; its draw lies after kNow, so it is
    // open until a case says otherwise.
    Json r = {{"id", "g1"}, {"host_user_id", "h1"}, {"draws_at", "2026-03-14T01:00:00+00:00"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r[it.key()] = it.value();
    return r;
}
CreatorGiveaway giveaway(const Json& extra = Json::object()) {
    return CreatorGiveaway(hostedRow(extra));
}

// Open and past are not opposites. An in-app giveaway whose draw time has passed without a winner
// is neither, whereas an external one becomes past by time alone. A recorded winner makes either
// kind past, even when draws_at is still ahead.
TEST(CreatorGiveawayTest, StateFollowsEntryModeAndDraw) {
    struct Case {
        const char* name;
        Json extra;
        bool open;
        bool past;
    };
    const std::vector<Case> cases = {
        {"external before the draw", Json::object(), true, false},
        {"external after the draw", {{"draws_at", "2026-03-01T00:00:00Z"}}, false, true},
        {"no entry mode is external",
         {{"entry_mode", nullptr}, {"draws_at", "2026-03-01T00:00:00Z"}},
         false,
         true},
        {"in-app before the draw", {{"entry_mode", "dadav"}}, true, false},
        {"in-app waiting for its draw",
         {{"entry_mode", "dadav"}, {"draws_at", "2026-03-01T00:00:00Z"}},
         false,
         false},
        {"in-app drawn", {{"entry_mode", "dadav"}, {"winner_drawn_at", "2026-03-09T00:00:00Z"}}, false, true},
        {"external drawn early", {{"winner_drawn_at", "2026-03-09T00:00:00Z"}}, false, true},
    };
    for (const Case& c : cases) {
        const CreatorGiveaway g = giveaway(c.extra);
        EXPECT_EQ(g.isOpen(kNow), c.open) << c.name;
        EXPECT_EQ(g.isPast(kNow), c.past) << c.name;
    }
    // The drawing time takes precedence over the planned one; the line below covers the fallback
    // to draws_at when no winner was drawn.
    EXPECT_EQ(giveaway({{"winner_drawn_at", "2026-03-09T00:00:00Z"}}).pastAt(),
              Timestamp::parse(std::string_view("2026-03-09T00:00:00Z")));
    EXPECT_EQ(giveaway().pastAt(), giveaway().drawsAt());
}

TEST(CreatorGiveawayTest, GettersReadTheirColumnsWithDefaults) {
    // Missing text columns give a label or an empty string, while missing numbers and times stay
    // empty, so a caller can tell unknown from zero.
    const CreatorGiveaway bare = giveaway();
    EXPECT_EQ(bare.hostLabel(), u"A DADAV member"_s);
    EXPECT_EQ(bare.winnerLabel(), u"A DADAV member"_s);
    EXPECT_EQ(bare.title(), QString());
    EXPECT_EQ(bare.prize(), QString());
    EXPECT_EQ(bare.entryMode(), u"external"_s);
    EXPECT_EQ(bare.prizeValueUsd(), std::nullopt);
    EXPECT_EQ(bare.totalEntries(), std::nullopt);
    EXPECT_EQ(bare.claimBy(), std::nullopt);
    EXPECT_EQ(bare.claimByLabel(), std::nullopt);
    EXPECT_FALSE(bare.isDrawn());

    const CreatorGiveaway full = giveaway({{"host_name", "Mara"},
                                           {"winner_name", "Ben"},
                                           {"prize", "A Spyderco"},
                                           {"prize_value_usd", 149},
                                           {"total_entries", 4.9},
                                           {"claim_by", "2026-07-04T17:30:00Z"},
                                           {"claimed_at", "2026-07-04T16:00:00.123456Z"}});
    EXPECT_EQ(full.hostLabel(), u"Mara"_s);
    EXPECT_EQ(full.winnerLabel(), u"Ben"_s);
    EXPECT_EQ(full.prizeValueUsd(), 149.0);
    EXPECT_EQ(full.totalEntries(), 4) << "the fraction is dropped";
    // All six fractional digits must survive parsing; rounding to milliseconds would leave 123000.
    EXPECT_EQ(full.claimedAt()->micros() % 1000000, 123456);
    // Daylight time (UTC-5) has begun by March 14.
    EXPECT_EQ(full.drawsLabel(), u"Fri, Mar 13, 8:00 PM CT"_s);
    // 17:30 UTC less five hours of daylight time is 12:30 PM.
    EXPECT_EQ(full.claimByLabel(), u"Sat, Jul 4, 12:30 PM CT"_s);
}

// The check is on the JSON type, not on truthiness: the string "true" and the number 1 both count
// as false.
TEST(CreatorGiveawayTest, DrawInProgressCountsOnlyAJsonTrue) {
    EXPECT_TRUE(giveaway({{"draw_in_progress", true}}).drawInProgress());
    EXPECT_FALSE(giveaway({{"draw_in_progress", "true"}}).drawInProgress());
    EXPECT_FALSE(giveaway({{"draw_in_progress", 1}}).drawInProgress());
    EXPECT_FALSE(giveaway().drawInProgress());
}

TEST(CreatorGiveawayTest, PlatformIsTheLinksHostWithoutOneLeadingWww) {
    const std::vector<std::pair<Json, QString>> cases = {
        {"https://www.youtube.com/live/abc", u"youtube.com"_s},
        {"https://kick.com/mara", u"kick.com"_s},
        {"https://www.www.example.org", u"www.example.org"_s},
        {"", u"the creator's platform"_s},
        {nullptr, u"the creator's platform"_s},
        {"not a link", u"the creator's platform"_s},
        {"https://www./x", u"the creator's platform"_s},
    };
    for (const auto& [url, platform] : cases)
        EXPECT_EQ(giveaway({{"url", url}}).platform(), platform) << url.dump();
}

TEST(CreatorGiveawayTest, AMalformedRowFailsWhenItArrives) {
    // Most entries start from a valid row and spoil one column, so the throw can be traced to that
    // column; the second lacks host_user_id. Numbers sent as strings are refused, not converted.
    const std::vector<Json> bad = {
        Json::array(),
        {{"id", "g1"}, {"draws_at", "2026-03-14T01:00:00Z"}},
        hostedRow({{"draws_at", "tomorrow"}}),
        hostedRow({{"title", 5}}),
        hostedRow({{"prize_value_usd", "150"}}),
        hostedRow({{"total_entries", "3"}}),
        hostedRow({{"winner_drawn_at", "soon"}}),
        hostedRow({{"claim_by", 12}}),
    };
    for (const Json& r : bad)
        EXPECT_ANY_THROW(CreatorGiveaway{r}) << r.dump();
}

// The comparison is on dumped text, so key order matters. The expected order is not alphabetical,
// which means Json has to keep insertion order, unlike the default nlohmann type.
TEST(CreatorGiveawayDraftTest, ToJsonHoldsAllThirteenKeysInOrder) {
    CreatorGiveawayDraft draft;
    draft.title = u"Spring drop"_s;
    draft.prize = u"A folder"_s;
    // 20:00 in Chicago on March 13 is 01:00 UTC on March 14, so the expected text also proves the
    // conversion to UTC.
    draft.drawsAt = QDateTime(QDate(2026, 3, 13), QTime(20, 0), QTimeZone("America/Chicago"));
    const Json json = draft.toJson();
    // Unset values are written as null and not left out, so the server receives every key each
    // time.
    EXPECT_EQ(
        json.dump(),
        R"({"title":"Spring drop","prize":"A folder","prize_value_usd":null,"image_url":null,"url":null,)"
        R"("ships_to":null,"draws_at":"2026-03-14T01:00:00.000Z","entry_mode":"external",)"
        R"("draw_mode":"host","claim_window_hours":null,"follow_to_enter":false,"channel_id":null,)"
        R"("accept_host_terms":false})");

    draft.prizeValueUsd = 149.5;
    draft.url = u"https://kick.com/mara"_s;
    draft.entryMode = u"dadav"_s;
    draft.drawMode = u"auto"_s;
    draft.claimWindowHours = 48;
    draft.followToEnter = true;
    draft.channelId = u"@mara"_s;
    draft.acceptHostTerms = true;
    const Json filled = draft.toJson();
    EXPECT_EQ(filled["prize_value_usd"], Json(149.5));
    EXPECT_EQ(filled["claim_window_hours"], Json(48));
    EXPECT_EQ(filled["channel_id"], Json("@mara"));
    EXPECT_EQ(filled["accept_host_terms"], Json(true));
}

// Rounding up happens before the split into units: 59 min 30 s becomes 60 minutes and so reads 1h
// 0m, and a single millisecond still reads 1m. Once a larger unit appears, the smaller ones stay
// even at zero, as in 1d 0h 5m. Zero and negative times share one text.
TEST(CreatorGiveawayCountdownTest, MinutesRoundUpIntoDaysAndHours) {
    const std::vector<std::pair<std::chrono::microseconds, QString>> cases = {
        {0us, u"Drawing now"_s},
        {-5s, u"Drawing now"_s},
        {1ms, u"1m"_s},
        {61s, u"2m"_s},
        {59min + 30s, u"1h 0m"_s},
        {25h, u"1d 1h 0m"_s},
        {24h + 5min, u"1d 0h 5m"_s},
        {48h + 3h + 4min, u"2d 3h 4m"_s},
    };
    for (const auto& [remaining, text] : cases)
        EXPECT_EQ(creatorGiveawayCountdown(remaining), text) << remaining.count();
}

TEST(CreatorGiveawayBrowseTest, SplitsActiveAndPast) {
    std::vector<CreatorGiveaway> all = {
        giveaway({{"id", "late-external"}, {"draws_at", "2026-03-20T00:00:00Z"}}),
        giveaway({{"id", "ended-external"}, {"draws_at", "2026-03-05T00:00:00Z"}}),
        giveaway({{"id", "closed-in-app"}, {"entry_mode", "dadav"}, {"draws_at", "2026-03-04T00:00:00Z"}}),
        giveaway({{"id", "drawn"}, {"entry_mode", "dadav"}, {"winner_drawn_at", "2026-03-08T00:00:00Z"}}),
        giveaway(
            {{"id", "drawn-early"}, {"entry_mode", "dadav"}, {"winner_drawn_at", "2026-03-02T00:00:00Z"}}),
    };
    // Only in-app giveaways are counted, whether drawn or not; the two external ids are left out.
    EXPECT_EQ(countedCreatorGiveawayIds(all),
              (QStringList{u"closed-in-app"_s, u"drawn"_s, u"drawn-early"_s}));
    // closed-in-app no longer takes entries but has no winner yet, so it belongs with the active
    // ones.
    const CreatorGiveawayBrowse browse =
        composeCreatorGiveawayBrowse(all, {{u"drawn"_s, 3}}, {u"drawn"_s}, u"v1"_s, kNow);
    QStringList active;
    for (const CreatorGiveaway& g : browse.active)
        active << g.id();
    QStringList past;
    for (const CreatorGiveaway& g : browse.past)
        past << g.id();
    EXPECT_EQ(active, (QStringList{u"late-external"_s, u"closed-in-app"_s})) << "the server's order, no sort";
    // Sorting uses pastAt, which mixes two columns: drawn on March 8, the external one by its
    // draws_at of March 5, then drawn-early on March 2.
    EXPECT_EQ(past, (QStringList{u"drawn"_s, u"ended-external"_s, u"drawn-early"_s})) << "newest first";
    EXPECT_EQ(browse.counts.value(u"drawn"_s), 3);
    EXPECT_EQ(browse.viewerId, u"v1"_s);

    // Days run from 10 to 27 and start again after 18 rows, so the input is not sorted and holds
    // ties. The newest, February 27, is the row with i = 17 and must move to the front, and the 30
    // rows are cut to 24.
    std::vector<CreatorGiveaway> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(
            giveaway({{"id", "d" + std::to_string(i)},
                      {"winner_drawn_at", "2026-02-" + std::to_string(10 + i % 18) + "T00:00:00Z"}}));
    const CreatorGiveawayBrowse cut = composeCreatorGiveawayBrowse(many, {}, {}, std::nullopt, kNow);
    EXPECT_EQ(cut.past.size(), 24u);
    EXPECT_TRUE(cut.active.empty());
    EXPECT_EQ(cut.past.front().pastAt(), Timestamp::parse(std::string_view("2026-02-27T00:00:00Z")));
}

// The order is live count, then the row's total, then zero: 4 beats 9, 9 stands in when the map
// has no such id, and with neither the result is 0.
TEST(CreatorGiveawayDetailTest, EntriesFallBackToTheRowsTotal) {
    const CreatorGiveaway counted = giveaway({{"total_entries", 9}});
    EXPECT_EQ(composeCreatorGiveawayDetail(counted, {{u"g1"_s, 4}}, {}, std::nullopt).entries, 4);
    EXPECT_EQ(composeCreatorGiveawayDetail(counted, {}, {}, std::nullopt).entries, 9);
    // The entered flag comes from finding the row's id in the set, and the candidate is passed
    // through unchanged.
    const CreatorGiveawayDetail none =
        composeCreatorGiveawayDetail(giveaway(), {}, {u"g1"_s}, Json{{"name", "Ava"}});
    EXPECT_EQ(none.entries, 0);
    EXPECT_TRUE(none.entered);
    EXPECT_EQ(none.candidate, (Json{{"name", "Ava"}}));
}

} // namespace
} // namespace dadav
