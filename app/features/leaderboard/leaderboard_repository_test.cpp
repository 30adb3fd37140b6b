// SPDX-License-Identifier: GPL-3.0-or-later
// The board table, the value texts and tiers, and the procedures each board and standing asks.
#include "features/leaderboard/leaderboard_repository.h"

#include "core/backend/backend_client.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;

// Checks the board table, the texts made from metrics and places, and the requests behind boards
// and standings. The first three tests need no server. The other two run against a ScriptedWindow
// whose server answers paths with replies registered beforehand; runTask drives the tasks to their
// end, and the recorded requests show which procedure was asked, with what body or how often. The
// order of steps matters there, because last() looks at the latest request and the request counts
// carry on through a test.
TEST(BoardDef, FindsEachBoardAndFallsBackToTheScore) {
    EXPECT_EQ(QString::fromUtf8(boardDef(u"mover"_s).title), u"Biggest mover"_s);
    EXPECT_TRUE(boardDef(u"mover"_s).showsTier);
    EXPECT_EQ(QString::fromUtf8(boardDef(u"avgprice"_s).metricLabel), u"Avg $/knife"_s);
    EXPECT_FALSE(boardDef(u"avgprice"_s).showsTier);
    for (const QString& unknown : {u"nope"_s, QString(), u"Score"_s})
        EXPECT_EQ(QString::fromUtf8(boardDef(unknown).key), u"score"_s) << unknown.toStdString();
    // Only the mover hides its value.
    for (const LeaderboardBoard& board : kLeaderboardBoards)
        EXPECT_EQ(board.showsTier, QString::fromUtf8(board.key) == u"mover") << board.key;
}

// The halves tell this rounding from others: 2.5 weeks must give 3, where rounding to even would
// give 2, and a score of -2.5 must give -3. For "fastest", 0.125 is scaled to exactly 12.5 and so
// shows 13. The "brands" row proves that grouping commas belong to the money boards alone.
TEST(FormatMetric, RoundsHalvesAwayFromZeroInEachBoardsForm) {
    const struct {
        const char* key;
        double metric;
        const char* text;
    } cases[] = {
        {"value", 12345.6, "$12,346"}, {"avgprice", 999.5, "$1,000"},    {"value", 1234567.0, "$1,234,567"},
        {"value", 0.4, "$0"},          {"fastest", 0.237, "+24%"},       {"fastest", 1.5, "+150%"},
        {"fastest", 0.0, "+0%"},       {"fastest", 0.125, "+13%"},       {"streak", 3.0, "3 wks"},
        {"streak", 2.5, "3 wks"},      {"hottest", 7.0, "+7"},           {"hottest", 6.5, "+7"},
        {"brands", 1234.0, "1234"},    {"score", 12345.5, "12346"},      {"score", -2.5, "-3"},
        {"wins", 2.49, "2"},           {"unknown", 999999.5, "1000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMetric(QString::fromUtf8(c.key), c.metric), QString::fromUtf8(c.text))
            << c.key << " " << c.metric;
}

// The edges belong to their band: 5 of 100 divides to the same double as the literal 0.05, so it
// is still "Top 5%". Small boards may have no top band, since 1 of 50 is 0.02 and 1 of 1 is 1.0,
// which ends as "Ranked".
TEST(LeaderboardTierLabel, TakesTheFirstBandThePlaceFallsIn) {
    const struct {
        std::int64_t rank;
        std::optional<std::int64_t> total;
        const char* label;
    } cases[] = {
        {1, 100, "Top 1%"},   {5, 100, "Top 5%"},          {6, 100, "Top 10%"}, {10, 100, "Top 10%"},
        {25, 100, "Top 25%"}, {26, 100, "Ranked"},         {1, 50, "Top 5%"},   {3, 0, "Ranked"},
        {1, -4, "Ranked"},    {1, std::nullopt, "Ranked"}, {1, 1, "Ranked"},
    };
    // The -1 only fills the failure message when a case has no total; the function itself gets the
    // missing value.
    for (const auto& c : cases)
        EXPECT_EQ(leaderboardTierLabel(c.rank, c.total), QString::fromUtf8(c.label))
            << c.rank << " of " << c.total.value_or(-1);
}

TEST(LeaderboardRepository, TheScoreBoardAndTheOthersAskTheirOwnProcedures) {
    test::ScriptedWindow w;
    LeaderboardRepository& repository = *w.container->read(leaderboardRepositoryProvider);
    w.backend.server.on("POST", u"/rest/v1/rpc/leaderboard"_s,
                        ScriptedResponse::json(200, R"([{"rank":1,"score":500},{"rank":2,"score":400}])"));
    w.backend.server.on("POST", u"/rest/v1/rpc/leaderboard_board"_s,
                        ScriptedResponse::json(200, R"([{"rank":1,"metric":0.3}])"));
    const std::vector<LeaderboardEntry> score = runTask(repository.board(u"score"_s, u"friends"_s));
    // The score board's request must carry no p_category, and the limit is the value of
    // kLeaderboardRows.
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_scope":"friends","p_limit":50})"));
    ASSERT_EQ(score.size(), 2u);
    // These rows send no metric, so 400 comes from the score, and it also shows that the server's
    // order is kept.
    EXPECT_EQ(score[1].metric(), 400.0);
    EXPECT_EQ(runTask(repository.board(u"fastest"_s, u"global"_s)).front().metric(), 0.3);
    EXPECT_EQ(w.backend.server.last().jsonBody(),
              Json::parse(R"({"p_scope":"global","p_limit":50,"p_category":"fastest"})"));

    w.backend.server.on("POST", u"/rest/v1/rpc/my_collection_rank"_s,
                        ScriptedResponse::json(200, R"([{"rank":7,"total":70,"score":123}])"));
    w.backend.server.on("POST", u"/rest/v1/rpc/my_board_rank"_s, ScriptedResponse::json(200, "[]"));
    const std::optional<LeaderboardStanding> mine = runTask(repository.standing(u"score"_s));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->rank(), 7);
    // The score standing takes no parameters, yet the body must be an empty object.
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::object());
    EXPECT_EQ(runTask(repository.standing(u"wins"_s)), std::nullopt) << "no place is no failure";
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_category":"wins"})"));

    // This reply takes over from the empty list set for the same path above. It is a bare object,
    // which the list check refuses even though its content would make a valid standing.
    w.backend.server.on("POST", u"/rest/v1/rpc/my_board_rank"_s,
                        ScriptedResponse::json(200, R"({"rank":1})"));
    EXPECT_THROW((void)runTask(repository.standing(u"wins"_s)), JsonFormatError);
    // Here the list is fine and its row is not: the rank is text, so building the entry throws and
    // the error comes out through the task.
    w.backend.server.on("POST", u"/rest/v1/rpc/leaderboard"_s,
                        ScriptedResponse::json(200, R"([{"rank":"1"}])"));
    EXPECT_THROW((void)runTask(repository.board(u"score"_s, u"global"_s)), JsonFormatError);
}

TEST(LeaderboardProviders, BoardsAreKeptPerScopeAndStandingsPerBoard) {
    test::ScriptedWindow w;
    w.backend.server.on("POST", u"/rest/v1/rpc/leaderboard_board"_s, ScriptedResponse::json(200, "[]"));
    w.backend.server.on("POST", u"/rest/v1/rpc/my_board_rank"_s,
                        ScriptedResponse::json(200, R"([{"rank":2}])"));
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    // The keys differ in scope alone, so they stay apart only while LeaderboardKey's equality
    // takes the scope into account.
    const LeaderboardKey global{u"value"_s, u"global"_s};
    const LeaderboardKey friends{u"value"_s, u"friends"_s};
    (void)runTask(awaited(w.container->future(leaderboardProvider(global))));
    (void)runTask(awaited(w.container->future(leaderboardProvider(friends))));
    (void)runTask(awaited(w.container->future(leaderboardProvider(global))));
    // Three reads make two requests: the third repeats the first key and is answered from what was
    // kept.
    EXPECT_EQ(w.backend.server.requestsTo(u"/rest/v1/rpc/leaderboard_board"_s).size(), 2);
    EXPECT_EQ(runTask(awaited(w.container->future(leaderboardStandingProvider(u"value"_s))))->rank(), 2);
    (void)runTask(awaited(w.container->future(leaderboardStandingProvider(u"value"_s))));
    // The second read of the same board's standing sends nothing.
    EXPECT_EQ(w.backend.server.requestsTo(u"/rest/v1/rpc/my_board_rank"_s).size(), 1);

    // Signing out changes the member, so the kept values no longer serve. Only the global board
    // and the standing are asked for again, which takes the counts from 2 to 3 and from 1 to 2.
    runTask(w.backend.client->auth().signOut());
    (void)runTask(awaited(w.container->future(leaderboardProvider(global))));
    (void)runTask(awaited(w.container->future(leaderboardStandingProvider(u"value"_s))));
    EXPECT_EQ(w.backend.server.requestsTo(u"/rest/v1/rpc/leaderboard_board"_s).size(), 3);
    EXPECT_EQ(w.backend.server.requestsTo(u"/rest/v1/rpc/my_board_rank"_s).size(), 2);
}

} // namespace
} // namespace dadav
