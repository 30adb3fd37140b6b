// SPDX-License-Identifier: GPL-3.0-or-later
// Room voting in the studio: the tally poll's pace from bind on, reads that never overlap nor land
// on another board, and the vote actions on the write chain with their busy label and errors.
#include "core/errors/errors.h"
#include "features/live/tier_studio_test_fixture.h"
#include "testing/log_capture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::finished;
using test::runTask;
using test::startTask;
using test::tierPiece;
using test::tierRows;
using TierVoting = test::TierStudioTest;

TEST_F(TierVoting, ThePollPaceFollowsTheRoomFromBindOn) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    random = 120;
    start();
    EXPECT_EQ(repo->tallyCalls, 1); // at once on bind
    ASSERT_TRUE(studio->voting());
    EXPECT_FALSE(studio->voting()->enabled);

    // Closed: 4000 ms plus the drawn 120 ms between reads.
    advance(4119ms);
    EXPECT_EQ(repo->tallyCalls, 1);
    advance(1ms);
    EXPECT_EQ(repo->tallyCalls, 2);
    EXPECT_NE(std::find(bounds.begin(), bounds.end(), 300), bounds.end());

    // Opening reads at once after the action; the next wait still ends on the closed pace, and from
    // then on the room's pace is 850 ms plus the jitter.
    runTask(studio->setVotingEnabled(true));
    EXPECT_EQ(repo->tallyCalls, 3);
    EXPECT_TRUE(studio->voting()->enabled);
    advance(4120ms);
    EXPECT_EQ(repo->tallyCalls, 4);
    advance(969ms);
    EXPECT_EQ(repo->tallyCalls, 4);
    advance(1ms);
    EXPECT_EQ(repo->tallyCalls, 5);
    advance(970ms);
    EXPECT_EQ(repo->tallyCalls, 6);

    // Closing: once a read shows the room closed, the pace drops back to 4000 ms.
    runTask(studio->setVotingEnabled(false));
    advance(970ms);
    const int afterClosing = repo->tallyCalls;
    advance(4119ms);
    EXPECT_EQ(repo->tallyCalls, afterClosing);
    advance(1ms);
    EXPECT_EQ(repo->tallyCalls, afterClosing + 1);
}

TEST_F(TierVoting, AReadInFlightNeitherOverlapsTheNextNorLandsOnAnotherBoard) {
    const TierListRow older = repo->addBoard(QStringLiteral("Older"), tierRows(3));
    repo->addBoard(QStringLiteral("Newest"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    repo->holdTallies = true;
    repo->tallies = Json{{"enabled", true}};
    start();
    ASSERT_EQ(repo->tallyGate.size(), 1);

    studio->switchTo(older.id);
    settle();
    EXPECT_EQ(repo->tallyCalls, 1); // the new board's first read waits for the old one
    repo->tallyGate.complete(true);
    settle();
    EXPECT_FALSE(studio->voting()); // the old board's answer is dropped
    EXPECT_EQ(repo->tallyCalls, 2);
    repo->tallyGate.complete(true);
    settle();
    ASSERT_TRUE(studio->voting());
    EXPECT_TRUE(studio->voting()->aggregates.empty()); // read against the older board's pieces
}

TEST_F(TierVoting, EachActionShowsItsLabelWhileItRunsAndThenTheTallies) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    repo->tallies = Json{{"enabled", true}};
    start();
    struct Case {
        QString label;
        std::function<QCoro::Task<void>()> run;
        QString call;
    };
    const Case cases[] = {
        {QStringLiteral("toggle"), [this] { return studio->setVotingEnabled(true); },
         QStringLiteral("set_tier_voting true")},
        {QStringLiteral("reveal"), [this] { return studio->revealTile(QStringLiteral("a")); },
         QStringLiteral("reveal_tier_vote a")},
        {QStringLiteral("reset"), [this] { return studio->resetPiece(QStringLiteral("a")); },
         QStringLiteral("reset_tier_vote_piece a")},
        {QStringLiteral("reset-all"), [this] { return studio->resetAllVotes(); },
         QStringLiteral("reset_all_tier_votes")},
    };
    repo->holdVotes = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        repo->voteFailure = std::make_exception_ptr(std::runtime_error("earlier failure"));
        auto failed = startTask(finished(c.run()));
        settle();
        repo->voteGate.complete(true);
        settle();
        ASSERT_TRUE(failed->has_value());
        EXPECT_EQ(studio->voteError(), QStringLiteral("earlier failure"));

        const int reads = repo->tallyCalls;
        auto running = startTask(finished(c.run()));
        settle();
        EXPECT_EQ(studio->voteBusy(), c.label);
        EXPECT_EQ(studio->voteError(), std::nullopt); // cleared as the next action starts
        EXPECT_EQ(repo->voteCalls.back(), c.call);
        repo->voteGate.complete(true);
        settle();
        ASSERT_TRUE(running->has_value());
        EXPECT_EQ(studio->voteBusy(), QString());
        EXPECT_EQ(repo->tallyCalls, reads + 1); // read at once, without waiting for the poll
    }
}

TEST_F(TierVoting, ARevealNeedsAnOpenRoomAndTellsAPieceThatChanged) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    start();
    runTask(studio->revealTile(QStringLiteral("a")));
    EXPECT_TRUE(repo->voteCalls.isEmpty()); // the room is closed

    runTask(studio->setVotingEnabled(true));
    test::LogCapture log(QStringLiteral("dadav.ui"));
    repo->voteFailure = std::make_exception_ptr(TierVoteException());
    runTask(studio->revealTile(QStringLiteral("a")));
    EXPECT_EQ(repo->voteCalls.back(), QStringLiteral("reveal_tier_vote a"));
    EXPECT_EQ(studio->voteError(), QStringLiteral("That piece changed before the reveal. Try again."));
    EXPECT_EQ(studio->voteBusy(), QString());
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("Tier vote action failed")));

    // A rebind clears the error and the tallies until the first answer.
    repo->holdTallies = true;
    const QString same = board().id;
    studio->switchTo(same);
    settle();
    EXPECT_EQ(studio->voteError(), std::nullopt);
    EXPECT_FALSE(studio->voting());
    EXPECT_FALSE(studio->hasReveals());
    runTask(studio->revealTile(QStringLiteral("a")));
    EXPECT_EQ(repo->voteCalls.size(), 2); // before the first tallies: nothing
}

TEST_F(TierVoting, ActionsWaitForQueuedWritesAndEndWithTheSession) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    repo->tallies = Json{{"enabled", true}};
    start();
    repo->holdPlacements = true;
    auto placing = startTask(finished(studio->place(QStringLiteral("a"), 0, 0)));
    auto revealing = startTask(finished(studio->revealTile(QStringLiteral("a"))));
    settle();
    EXPECT_TRUE(repo->voteCalls.isEmpty()); // behind the placement
    repo->placementGate.complete(true);
    settle();
    EXPECT_TRUE(revealing->has_value());
    EXPECT_EQ(repo->voteCalls, QStringList{QStringLiteral("reveal_tier_vote a")});

    placing = startTask(finished(studio->place(QStringLiteral("a"), 1, 0)));
    auto resetting = startTask(finished(studio->resetAllVotes()));
    settle();
    repo->viewer = QStringLiteral("member-2");
    repo->placementGate.complete(true);
    settle();
    EXPECT_TRUE(resetting->has_value()); // refused quietly
    EXPECT_EQ(repo->voteCalls.size(), 1);
    EXPECT_EQ(studio->voteBusy(), QString());
    EXPECT_EQ(studio->voteError(), std::nullopt);
}

TEST_F(TierVoting, WithoutABoardNothingPollsOrActs) {
    start();
    runTask(studio->setVotingEnabled(true));
    runTask(studio->resetPiece(QStringLiteral("a")));
    runTask(studio->resetAllVotes());
    runTask(studio->refreshVotes());
    advance(10s);
    EXPECT_TRUE(repo->voteCalls.isEmpty());
    EXPECT_EQ(repo->tallyCalls, 0);
    EXPECT_EQ(studio->voteBusy(), QString());
}

} // namespace
} // namespace dadav
