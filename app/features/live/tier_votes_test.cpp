// SPDX-License-Identifier: GPL-3.0-or-later
// Audience tallies: a reply read against the board, winners, and percentages that add up to 100.
#include "features/live/tier_votes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Feeds hand-written replies to tierVotingState and checks what survives, then checks plurality
// and percentagesTo100 on small lists. The replies mix good entries with wrong types, unknown
// pieces and numbers out of range, so that one call covers many rules. The tests that read replies
// share this two-piece board, and its order fixes which aggregate is at index 0 and 1.
const QStringList kIds{QStringLiteral("a"), QStringLiteral("b")};

// Takes the row and votes as Json so that a test can pass wrong kinds of number, such as 1.0 or
// 2.5.
Json tally(const char* id, Json tier, Json votes) {
    return Json{{"itemId", id}, {"tier", std::move(tier)}, {"votes", std::move(votes)}};
}

TEST(TierVotes, RepliesWithoutStateAreNone) {
    EXPECT_FALSE(tierVotingState(Json::object(), kIds, 3));
    // The text "true" is not a boolean, so the reply is refused.
    EXPECT_FALSE(tierVotingState(Json{{"enabled", "true"}}, kIds, 3));
    // The object inside would be accepted, but the reply itself is an array.
    EXPECT_FALSE(tierVotingState(Json::array({{{"enabled", true}}}), kIds, 3));
    // `tallies` and `health` have the wrong type here, yet the reply is still read, with zeroed
    // counts for both pieces.
    const auto bare = tierVotingState(Json{{"enabled", false}, {"tallies", "x"}, {"health", 3}}, kIds, 3);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->enabled);
    EXPECT_EQ(bare->activeItemId, std::nullopt);
    ASSERT_EQ(bare->aggregates.size(), 2u);
    EXPECT_EQ(bare->aggregates[0].second.counts, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(bare->aggregates[0].second.winners.empty());
    EXPECT_FALSE(bare->hasReveals());
}

TEST(TierVotes, TalliesAreBoundedAndOnlyForTheBoard) {
    // For "b", row 12 is out of range, row 1.0 is not a whole number and 2.5 votes read as 0,
    // which leaves only the 2 votes in row 11. The unknown piece and the bare text are skipped.
    const Json reply{
        {"enabled", true},
        {"activeItemId", "b"},
        {"tallies", Json::array({tally("a", 0, 3), tally("a", 1, -5), tally("a", 2, 250000), tally("a", 0, 4),
                                 tally("b", 12, 9), tally("b", 11, 2), tally("b", 1.0, 7), tally("zz", 0, 50),
                                 tally("b", 3, 2.5), "junk"})},
        {"health", {{"acceptedWrites10s", 7}, {"newVoters10s", 1000000}}}};
    const auto state = tierVotingState(reply, kIds, 14);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->activeItemId, QStringLiteral("b"));
    ASSERT_EQ(state->aggregates.size(), 2u); // "zz" adds nothing
    const TierVoteAggregate& a = *state->aggregate(QStringLiteral("a"));
    ASSERT_EQ(a.counts.size(), 12u); // 14 rows, counted up to 12
    EXPECT_EQ(a.counts[0], 4);       // the later tally replaces
    EXPECT_EQ(a.counts[1], 0);
    EXPECT_EQ(a.counts[2], 100000);
    // 4 + 0 + 100000: each row is capped, but their sum may pass the cap.
    EXPECT_EQ(a.total, 100004);
    EXPECT_EQ(a.winners, (std::vector<int>{2}));
    const TierVoteAggregate& b = *state->aggregate(QStringLiteral("b"));
    EXPECT_EQ(b.counts[11], 2);
    // nlohmann holds 1.0 as floating point, so its 7 votes are dropped rather than put in row 1.
    EXPECT_EQ(b.counts[1], 0);
    EXPECT_EQ(b.counts[3], 0);
    EXPECT_EQ(b.total, 2);
    EXPECT_EQ(state->acceptedWrites10s, 7);
    EXPECT_EQ(state->newVoters10s, 100000);
}

TEST(TierVotes, RevealsReplaceTheLiveCounts) {
    // Piece "a" has both a live tally and a reveal, to show which one wins. Piece "b" has a reveal
    // with unusable fields, which must still count as revealed.
    const Json reply{{"enabled", true},
                     {"tallies", Json::array({tally("a", 0, 3)})},
                     {"reveals", Json::array({{{"itemId", "a"},
                                               {"counts", {{"1", 4}, {"2", 4}, {"3", -2}, {"12", 9}}},
                                               {"winnerTiers", Json::array({2, 1, 2, 15, "3"})},
                                               {"total", 11}},
                                              {{"itemId", "zz"}, {"total", 1}},
                                              {{"itemId", "b"}, {"counts", "x"}, {"winnerTiers", 4}}})}};
    const auto state = tierVotingState(reply, kIds, 3);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->hasReveals());
    EXPECT_EQ(state->aggregates[0].first, QStringLiteral("a")); // keeps its place
    const TierVoteAggregate& a = state->aggregates[0].second;
    EXPECT_TRUE(a.revealed);
    // Twelve places although the board has 3 rows. The 3 live votes in row 0 are gone, -2 reads as
    // 0 and key "12" is never looked up.
    EXPECT_EQ(a.counts, (std::vector<int>{0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // In the reply's order, not ascending; the second 2, the 15 and the text "3" are dropped.
    EXPECT_EQ(a.winners, (std::vector<int>{2, 1}));
    EXPECT_EQ(a.total, 11); // the reply's figure, not the sum
    const TierVoteAggregate& b = state->aggregates[1].second;
    EXPECT_TRUE(b.revealed);
    EXPECT_EQ(b.counts, std::vector<int>(12, 0));
    EXPECT_TRUE(b.winners.empty());
    // No total was sent, which reads as 0.
    EXPECT_EQ(b.total, 0);
}

TEST(TierVotes, PluralityAndPercentages) {
    EXPECT_TRUE(plurality({0, 0, 0}).empty());
    EXPECT_TRUE(plurality({}).empty());
    EXPECT_EQ(plurality({3, 5, 5}), (std::vector<int>{1, 2}));
    // The negative count is taken as 0, so the row with 2 votes wins alone.
    EXPECT_EQ(plurality({-4, 2}), (std::vector<int>{1}));
    EXPECT_EQ(plurality({200000, 100000}), (std::vector<int>{0, 1})); // both capped

    struct Case {
        std::vector<qint64> counts;
        std::vector<int> percentages;
    };
    // Six equal rows get 16 each, which makes 96, and the 4 missing points go to the first four.
    // In the case with -3 the negative row counts as 0, so the other holds the full 100.
    const Case cases[] = {
        {{1, 1, 1}, {34, 33, 33}},
        {{2, 1}, {67, 33}},
        {{0, 0}, {0, 0}},
        {{1, 0, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0, 0}},
        {{-3, 1}, {0, 100}},
        {{1, 1, 1, 1, 1, 1}, {17, 17, 17, 17, 16, 16}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percentagesTo100(c.counts), c.percentages);
}

} // namespace
} // namespace dadav
