// SPDX-License-Identifier: GPL-3.0-or-later
// The tier studio controller on the manual clock with a fake repository and channel: loading,
// binding and polls, other screens' events, boards made, switched and deleted, the debounced and
// structural saves, placements with their conflicts, repairs and Retry, and disposal.
#include "features/live/tier_studio_controller.h"

#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "features/live/tier_studio_test_fixture.h"
#include "features/live/tier_test_harness.h"
#include "testing/log_capture.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::FakeTierRepository;
using test::runTask;
using test::tierPiece;
using test::tierRows;
using TierStudio = test::TierStudioTest;

// ---- loading and binding ----

TEST_F(TierStudio, AMemberWithoutBoardsHasNothingBound) {
    // With no board to bind there is nothing to poll either, so no channel is opened, no task is
    // left sleeping on the clock and the tallies are not read.
    start();
    EXPECT_FALSE(studio->loading());
    EXPECT_EQ(studio->activeId(), std::nullopt);
    EXPECT_TRUE(repo->openedTokens.isEmpty());
    EXPECT_EQ(clock.pendingSleeps(), 0u);
    EXPECT_EQ(repo->tallyCalls, 0);
}

TEST_F(TierStudio, AFailedLoadKeepsTheErrorAndRetryLoadsAgain) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    // The failure hits the first list read only: the second load below succeeds although the test
    // never clears it. Its exception text must show up in the log line, after the fixed prefix.
    repo->listFailure = std::make_exception_ptr(std::runtime_error("offline"));
    // Set up before start(), because the line to be captured is written during that first load.
    test::LogCapture log(QStringLiteral("dadav.ui"));
    start();
    EXPECT_TRUE(studio->loadError());
    EXPECT_FALSE(studio->loading());
    EXPECT_TRUE(studio->boards().empty());
    EXPECT_TRUE(repo->openedTokens.isEmpty());
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("Tier lists load failed: offline")));
    runTask(studio->load());
    settle();
    EXPECT_FALSE(studio->loadError());
    ASSERT_EQ(studio->boards().size(), 1u);
    EXPECT_EQ(repo->openedTokens.size(), 1);
}

// Disposal lands while the list read is still waiting. The task must still run to its end, so that
// a caller awaiting load() is not left hanging, but the board it brought may be neither shown nor
// bound.
TEST_F(TierStudio, DisposedWhileLoadingDropsTheResult) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    repo->holdList = true;
    TierStudioController::Options options;
    options.clock = &clock;
    studio = std::make_unique<TierStudioController>(repo, options);
    QSignalSpy spy(studio.get(), &TierStudioController::changed);
    // The controller is passed as a parameter and not captured. Parameters are copied into the
    // coroutine's frame, while captures stay in the lambda object, a temporary that is gone at the
    // end of this statement, before the held read resumes the coroutine.
    auto loading = test::startTask([](TierStudioController* c) -> QCoro::Task<bool> {
        co_await c->load();
        co_return true;
    }(studio.get()));
    settle();
    studio->dispose();
    // Drops the signals counted so far, from the start of the load and from the disposal, so that
    // the final count of zero speaks only for the late result.
    spy.clear();
    repo->listGate.complete(true);
    settle();
    EXPECT_TRUE(loading->has_value());
    EXPECT_TRUE(studio->boards().empty());
    EXPECT_TRUE(repo->openedTokens.isEmpty());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(TierStudio, BindingOpensOneChannelAndStartsThePolls) {
    // The board added last is the one bound after loading, so the older one is added first and
    // stays free as the target of the switch below.
    const TierListRow second = repo->addBoard(QStringLiteral("Older"), tierRows(3));
    const TierListRow first = repo->addBoard(QStringLiteral("Newest"), tierRows(3));
    start();
    EXPECT_EQ(studio->activeId(), first.id);
    EXPECT_EQ(repo->openedTokens, QStringList{first.shareToken});
    EXPECT_TRUE(studio->channelOpen());
    EXPECT_EQ(repo->tallyCalls, 1); // the vote poll runs at once
    EXPECT_EQ(std::count(bounds.begin(), bounds.end(), 10000), 1);

    // The board poll: 15 s plus the pinned 2.5 s; it reads the version only while nothing moved.
    advance(17499ms);
    EXPECT_EQ(repo->versionCalls, 0);
    advance(1ms);
    EXPECT_EQ(repo->versionCalls, 1);
    EXPECT_EQ(repo->publicBoardCalls, 0);
    // The vote poll: every 4 s plus jitter while voting is closed.
    EXPECT_EQ(repo->tallyCalls, 1 + 17500 / 4299); // the jitter is pinned to its largest, 299 ms

    // Switching closes the channel of the board left behind and opens one for the new board, so
    // there is a second token in the list and the first channel is closed, not reused.
    studio->switchTo(second.id);
    settle();
    EXPECT_TRUE(repo->channels.front()->closed);
    EXPECT_EQ(repo->openedTokens.size(), 2);
    EXPECT_EQ(repo->openedTokens.back(), second.shareToken);
}

// The steps are laid against board ticks 17.5 s apart. The first falls at 17.5 s, the failed edit
// ends at 18.2 s, the wait after it runs to 35.7 s and so passes the tick at 35 s, and 16.5 s more
// leads to 52.2 s, 300 ms before the third.
TEST_F(TierStudio, ThePollFetchesANewerBoardUnlessLocalRowsStillHaveToBeWritten) {
    const TierListRow b =
        repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("p"), 0, 0)});
    start();
    // Moves the stored board to a newer version without an event, so that the poll is the only way
    // the studio can learn of it.
    repo->touch(b.id);
    advance(17500ms);
    EXPECT_EQ(repo->publicBoardCalls, 1);
    EXPECT_EQ(board().updatedAt, repo->stored(b.id).updatedAt);

    // A failed row edit is still dirty: the next tick does not fetch.
    repo->updateFailure = std::make_exception_ptr(std::runtime_error("down"));
    studio->updateTier(0, QStringLiteral("TOP"), std::nullopt);
    advance(700ms);
    EXPECT_TRUE(studio->needsRetry());
    repo->touch(b.id);
    advance(17500ms);
    // The second tick did read the version, and it was newer, but the fetch was held back: taking
    // the server's rows here would have replaced the label "TOP" that has not been written yet.
    EXPECT_EQ(repo->versionCalls, 2);
    EXPECT_EQ(repo->publicBoardCalls, 1);
    EXPECT_EQ(board().tiers[0].label, QStringLiteral("TOP"));

    // A poll that brings the same version takes the server's rows, keeping a title typed just now.
    studio->retrySave();
    settle();
    EXPECT_FALSE(studio->needsRetry());
    advance(16500ms); // the next tick is at 52.5 s
    // The title is typed 300 ms before the tick, inside the 700 ms debounce, so it is still
    // unwritten when the poll fetches. Unlike unwritten rows, an unwritten title does not stop the
    // fetch; it is laid over the fetched board.
    studio->updateTitle(QStringLiteral("Local title"));
    repo->touch(b.id);
    advance(300ms);
    EXPECT_EQ(repo->publicBoardCalls, 2);
    EXPECT_EQ(board().title, QStringLiteral("Local title"));
}

TEST_F(TierStudio, RemoteEventsApplyOnlyWhenNewer) {
    const TierListRow b = repo->addBoard(
        QStringLiteral("A"), tierRows(3),
        {tierPiece(QStringLiteral("a"), std::nullopt, 0), tierPiece(QStringLiteral("b"), 0, 0)});
    start();
    // An event older than the held version must change neither the pieces nor the version, so the
    // version is kept here for comparison.
    const QString held = board().updatedAt;
    const Json older{
        {"itemId", "a"}, {"tier", 1}, {"index", 0}, {"version", "2025-01-01T00:00:00Z"}, {"nonce", 1}};
    channel().deliver(kTierPlaceEvent, older);
    settle();
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:t:0 b:0:0"));
    EXPECT_EQ(board().updatedAt, held);

    // Row 5 does not exist on a board of three rows, so the piece goes to the tray instead. There
    // "b" takes slot 0 as asked and pushes "a" from slot 0 to slot 1, and the event's version is
    // taken over.
    const Json beyond{
        {"itemId", "b"}, {"tier", 5}, {"index", 0}, {"version", "2027-01-01T00:00:00Z"}, {"nonce", 2}};
    channel().deliver(kTierPlaceEvent, beyond);
    settle();
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:t:1 b:t:0"));
    EXPECT_EQ(board().updatedAt, QStringLiteral("2027-01-01T00:00:00Z"));

    // A newer version alone is not enough: here "tiers" is an object where a list of rows belongs,
    // so the event is ignored. The next delivery is a well-formed payload under an unknown event
    // name, and it is ignored too.
    channel().deliver(kTierBoardEvent, Json{{"tiers", Json::object()},
                                            {"items", Json::array()},
                                            {"nonce", 1},
                                            {"version", "2028-01-01T00:00:00Z"}});
    channel().deliver(QStringLiteral("other"), beyond);
    settle();
    EXPECT_EQ(board().tiers.size(), 3u);
    // This payload sits inside a broadcast envelope, while the placement above was delivered bare.
    // Both shapes have to be understood.
    const Json replaced{
        {"type", "broadcast"},
        {"payload", TierBoardEvent{QStringLiteral("2028-01-01T00:00:00Z"), 1, tierRows(1), {}}.toJson()}};
    channel().deliver(kTierBoardEvent, replaced);
    settle();
    EXPECT_EQ(board().tiers.size(), 1u);
    EXPECT_TRUE(board().items.empty());
}

// ---- boards ----

TEST_F(TierStudio, CreatingFromAStarterAndCopying) {
    start();
    // An unknown starter name is ignored and leaves the current choice, "classic", in place.
    studio->chooseStarter(QStringLiteral("nope"));
    EXPECT_EQ(studio->starter(), QStringLiteral("classic"));
    studio->chooseStarter(QStringLiteral("power"));
    runTask(studio->createList());
    settle();
    ASSERT_EQ(repo->created.size(), 1u);
    EXPECT_EQ(repo->created[0].first, QStringLiteral("Power tier list"));
    EXPECT_EQ(repo->created[0].second, tierPreset(QStringLiteral("power"))->tiers);
    ASSERT_NE(studio->active(), nullptr);
    EXPECT_TRUE(board().items.empty());
    EXPECT_EQ(board().config.toJson().dump(), "{}");
    EXPECT_EQ(repo->openedTokens.size(), 1);
    EXPECT_FALSE(studio->creating());

    // The source name is exactly as long as a board name may be, 80 characters. The copy must get
    // a name that still fits, and here it gets the same one.
    studio->updateTitle(QString(80, u't'));
    advance(700ms);
    runTask(studio->createList(true));
    settle();
    ASSERT_EQ(repo->created.size(), 2u);
    EXPECT_EQ(repo->created[1].first, QString(80, u't'));
    EXPECT_EQ(studio->boards().size(), 2u);
    // The new board goes to the front of the list and becomes the bound one.
    EXPECT_EQ(studio->boards().front().id, *studio->activeId());

    repo->createFailure = std::make_exception_ptr(std::runtime_error("quota"));
    runTask(studio->createList());
    EXPECT_EQ(studio->message(), QStringLiteral("Couldn't create that board: quota"));
    EXPECT_EQ(studio->boards().size(), 2u);
}

// Leaving a board writes its waiting title at once, to the board it was typed on and not to the
// one being opened. The debounce must end with the switch, or the same title would be written
// again 700 ms later.
TEST_F(TierStudio, SwitchingAwaySavesTheOldBoardsTitle) {
    const TierListRow older = repo->addBoard(QStringLiteral("Older"), tierRows(3));
    const TierListRow newer = repo->addBoard(QStringLiteral("Newer"), tierRows(3));
    start();
    studio->updateTitle(QStringLiteral("Renamed"));
    studio->switchTo(older.id);
    settle();
    ASSERT_EQ(repo->updates.size(), 1u);
    EXPECT_EQ(repo->updates[0].boardId, newer.id);
    EXPECT_EQ(repo->updates[0].changes.dump(), R"({"title":"Renamed"})");
    advance(700ms);
    EXPECT_EQ(repo->updates.size(), 1u); // the debounce went with the switch
}

TEST_F(TierStudio, DeletingTheLastBoardLeavesNothingBound) {
    repo->addBoard(QStringLiteral("Only"), tierRows(3));
    start();
    runTask(studio->deleteList());
    settle();
    EXPECT_EQ(studio->activeId(), std::nullopt);
    EXPECT_TRUE(channel().closed);
    EXPECT_EQ(repo->openedTokens.size(), 1);
    EXPECT_EQ(repo->deleteCalls, 1);
}

// ---- saves ----

TEST_F(TierStudio, ABurstOfTypingIsOneWriteOfTheTitle) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    start();
    // Each keystroke restarts the 700 ms wait, and at 300 ms apart none of the first four gets
    // that far. After the loop the last one is 300 ms old, so 399 ms more makes 699 and nothing is
    // written; one more millisecond makes 700.
    for (const char* text : {"P", "Po", "Pow", "Powe", "Power"}) {
        studio->updateTitle(QString::fromLatin1(text));
        advance(300ms);
    }
    EXPECT_TRUE(repo->updates.empty());
    advance(399ms);
    EXPECT_TRUE(repo->updates.empty());
    advance(1ms);
    ASSERT_EQ(repo->updates.size(), 1u);
    EXPECT_EQ(repo->updates[0].changes.dump(), R"({"title":"Power"})");
    EXPECT_FALSE(repo->updates[0].structural);
    EXPECT_TRUE(channel().sent.empty()); // field saves without rows are not announced
}

// Removing and moving a row are written without a debounce, each on its own. Both calls are made
// before the event loop runs, yet they give two writes and two announcements, with nonces 1 and 2
// in that order.
TEST_F(TierStudio, StructuralWritesAreAnnouncedWithCountedNonces) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), 1, 0)});
    start();
    studio->deleteRow(1);
    studio->moveRow(0, 1);
    settle();
    ASSERT_EQ(repo->updates.size(), 2u);
    EXPECT_TRUE(repo->updates[0].structural);
    ASSERT_EQ(channel().sent.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(channel().sent[static_cast<std::size_t>(i)].first, kTierBoardEvent);
        const Json& payload = channel().sent[static_cast<std::size_t>(i)].second;
        EXPECT_EQ(payload["nonce"], i + 1);
        EXPECT_TRUE(asBoardEvent(payload).has_value());
    }
    EXPECT_EQ(board().tiers.size(), 2u);
    // The piece stood in the removed row 1, so it went to the tray and was not deleted with its
    // row.
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:t:0"));
    // One prune for each of the two structural writes.
    EXPECT_EQ(repo->pruneCalls, 2);
}

TEST_F(TierStudio, AFailedSaveIsRetriedWithTheNextEdit) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    start();
    // The check constraint's name in the server's text is what a message about the title can be
    // drawn from; 23514 is PostgreSQL's code for a check violation in general.
    repo->updateFailure = std::make_exception_ptr(
        PostgrestException(QStringLiteral("violates check constraint \"live_tier_lists_title_check\""),
                           QStringLiteral("23514")));
    studio->updateTitle(QString(81, u't'));
    advance(700ms);
    EXPECT_TRUE(studio->needsRetry());
    EXPECT_EQ(studio->message(),
              QStringLiteral("That board name is too long to save \u2014 80 characters max."));
    // The colour edit marks only the rows as changed. The title is in the next write because the
    // failed save left it marked, and the success of that write clears both the Retry state and
    // the message.
    studio->updateTier(0, std::nullopt, QStringLiteral("#000000"));
    advance(700ms);
    ASSERT_EQ(repo->updates.size(), 2u);
    EXPECT_TRUE(repo->updates[1].changes.contains("title"));
    EXPECT_TRUE(repo->updates[1].changes.contains("tiers"));
    EXPECT_FALSE(studio->needsRetry());
    EXPECT_EQ(studio->message(), std::nullopt);
}

// Mend: dirty names belong to their board, so a save queued for the old board writes only its
// names, and edits on the new board made while it waits are kept.
TEST_F(TierStudio, DirtyFieldsStayWithTheirBoard) {
    const TierListRow older = repo->addBoard(QStringLiteral("Older"), tierRows(3));
    const TierListRow newer = repo->addBoard(QStringLiteral("Newer"), tierRows(3));
    start();
    // Holds the title's write open after the switch, so that the next edit is made on the other
    // board while the first board's save has no answer yet.
    repo->holdUpdates = true;
    studio->updateTitle(QStringLiteral("Newer renamed"));
    studio->switchTo(older.id);
    settle();
    ASSERT_EQ(repo->updates.size(), 1u);
    studio->setShowNames(true);
    // The held write fails while the older board is bound. Its title must not be put among the
    // older board's changes, which is why the next write carries only the config.
    repo->updateGate.fail(std::make_exception_ptr(std::runtime_error("down")));
    settle();
    EXPECT_EQ(repo->updates[0].changes.dump(), R"({"title":"Newer renamed"})");
    advance(700ms);
    ASSERT_EQ(repo->updates.size(), 2u);
    EXPECT_EQ(repo->updates[1].boardId, older.id);
    EXPECT_EQ(repo->updates[1].changes.dump(), R"({"config":{"showNames":true}})");
    repo->updateGate.complete(true);
    settle();
    // The failed title went back under its own board, and Retry there writes it.
    studio->switchTo(newer.id);
    studio->retrySave();
    settle();
    ASSERT_EQ(repo->updates.size(), 3u);
    EXPECT_EQ(repo->updates[2].boardId, newer.id);
    EXPECT_EQ(repo->updates[2].changes.dump(), R"({"title":"Newer renamed"})");
}

// Mend: while a structural write is open, a save carrying the rows carries the pieces too, and its
// success settles the structural write.
TEST_F(TierStudio, RowsAreNeverWrittenWithoutTheirPieces) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), 2, 0)});
    start();
    repo->updateFailure = std::make_exception_ptr(std::runtime_error("down"));
    // With row 0 gone the piece in row 2 belongs to row 1. This write fails, so the server still
    // has three rows and the old row number.
    studio->deleteRow(0);
    settle();
    EXPECT_TRUE(studio->needsRetry());
    // Adding a row is a debounced save that would normally need the rows alone. Sent that way now,
    // the server would pair the new rows with the piece's old number 2, so the pieces go along
    // with number 1.
    studio->addRow();
    advance(700ms);
    ASSERT_EQ(repo->updates.size(), 2u);
    const Json& save = repo->updates[1].changes;
    EXPECT_TRUE(save.contains("tiers"));
    ASSERT_TRUE(save.contains("items"));
    EXPECT_EQ(save["items"][0]["tier"], 1);
    EXPECT_FALSE(studio->needsRetry());
    studio->retrySave(); // nothing structural is left to resend
    settle();
    EXPECT_EQ(repo->updates.size(), 2u);
}

TEST_F(TierStudio, AddRowStopsAtTwelveAndCyclesThePalette) {
    repo->addBoard(QStringLiteral("A"), tierRows(0));
    start();
    // The thirteenth call adds nothing, as twelve rows is the limit. A new row's label counts from
    // one, so the row at index 6 is "ROW 7".
    for (int i = 0; i < 13; ++i)
        studio->addRow();
    ASSERT_EQ(board().tiers.size(), 12u);
    EXPECT_EQ(board().tiers[6], (TierDef{QStringLiteral("ROW 7"), QStringLiteral("#00E5FF")}));
    EXPECT_EQ(board().tiers[1].color, QStringLiteral("#7B61FF"));
}

TEST_F(TierStudio, PublishingSavesFirstAndLinksFollowTheBoard) {
    const TierListRow b = repo->addBoard(QStringLiteral("A"), tierRows(3));
    start();
    // The two tokens are not interchangeable: ranking and the image use the share token, while
    // voting and its QR code use the view token.
    EXPECT_EQ(studio->rankUrl(), QStringLiteral("https://site.example/rank/") + b.shareToken);
    EXPECT_EQ(studio->voteUrl(), QStringLiteral("https://site.example/vote/") + b.viewToken);
    EXPECT_EQ(studio->qrUrl(), QStringLiteral("https://site.example/api/tiers/qr/") + b.viewToken);
    EXPECT_EQ(studio->imageUrl(),
              QStringLiteral("https://site.example/api/tiers/") + b.shareToken + QStringLiteral("/image"));
    EXPECT_EQ(studio->publishedUrl(), std::nullopt);

    // Publishing first writes what is waiting. When that write fails it stops there, without a
    // published link and with the publishing flag cleared, so that it can be started again.
    repo->updateFailure = std::make_exception_ptr(std::runtime_error("down"));
    studio->setLogo(QStringLiteral("https://img.example/logo.png"));
    runTask(studio->publishList());
    EXPECT_EQ(studio->publishedUrl(), std::nullopt);
    EXPECT_FALSE(studio->publishing());
    // The config is still marked from the failed save, and clearing the logo leaves it empty. It
    // is written as an empty object, not skipped, and publishing then goes through.
    studio->setLogo(std::nullopt);
    runTask(studio->publishList());
    EXPECT_EQ(repo->updates.back().changes.dump(), R"({"config":{}})");
    EXPECT_EQ(studio->publishedUrl(), QStringLiteral("https://site.example/t/published-board"));

    repo->tallies = Json{{"enabled", true}, {"reveals", Json::array({{{"itemId", "x"}, {"total", 1}}})}};
    runTask(studio->refreshVotes());
    EXPECT_FALSE(studio->hasReveals()); // "x" is not on the board
}

// ---- placements ----

TEST_F(TierStudio, APlacementFollowsTheServersSlotAndIsAnnounced) {
    repo->addBoard(QStringLiteral("A"), tierRows(3),
                   {tierPiece(QStringLiteral("a"), std::nullopt, 0), tierPiece(QStringLiteral("b"), 0, 0),
                    tierPiece(QStringLiteral("c"), 0, 1)});
    start();
    const QString before = board().updatedAt;
    // The studio asks for slot 5 and the server answers with slot 0. Both the board and the
    // announcement must use the answer, or other screens would put the piece in another place than
    // the server did.
    repo->acceptAtIndex = 0;
    runTask(studio->place(QStringLiteral("a"), 0, 5));
    settle();
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:0:0 b:0:1 c:0:2"));
    EXPECT_TRUE(isNewerTierVersion(before, board().updatedAt));
    ASSERT_EQ(channel().sent.size(), 1u);
    EXPECT_EQ(channel().sent[0].second.dump(), R"({"itemId":"a","tier":0,"index":0,"version":")" +
                                                   board().updatedAt.toStdString() + R"(","nonce":1})");
    EXPECT_FALSE(studio->saving());

    // Two quick moves: the second is sent with the version the first returned.
    repo->acceptAtIndex.reset();
    // A QCoro task starts running when it is called, so both moves are under way before either is
    // awaited. The second has to wait for the first one's version; sent with the same version it
    // would be refused as a conflict.
    auto first = studio->place(QStringLiteral("b"), std::nullopt, 0);
    auto second = studio->place(QStringLiteral("b"), 2, 0);
    runTask(std::move(first));
    runTask(std::move(second));
    ASSERT_EQ(repo->placements.size(), 3u);
    EXPECT_NE(repo->placements[1].expected, repo->placements[2].expected);
    EXPECT_EQ(itemsOf(board()), itemsOf(repo->stored(board().id)));
    EXPECT_EQ(board().updatedAt, repo->stored(board().id).updatedAt);
    EXPECT_EQ(studio->message(), std::nullopt); // both were accepted
}

TEST_F(TierStudio, AConflictShowsTheServersPieces) {
    const TierListRow b =
        repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    start();
    repo->touch(b.id); // another screen wrote first
    runTask(studio->place(QStringLiteral("a"), 1, 0));
    EXPECT_EQ(studio->message(), kTierConflict);
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:t:0"));
    EXPECT_EQ(board().updatedAt, repo->stored(b.id).updatedAt);
    // A conflict is a definite answer and the server's pieces have been taken over, so there is
    // nothing to resend and nothing to announce.
    EXPECT_FALSE(studio->needsRetry());
    EXPECT_TRUE(channel().sent.empty());
}

TEST_F(TierStudio, AFailedPlacementIsRepairedOrRolledBackAndRetried) {
    const TierListRow b = repo->addBoard(
        QStringLiteral("A"), tierRows(3),
        {tierPiece(QStringLiteral("a"), std::nullopt, 0), tierPiece(QStringLiteral("b"), 1, 0)});
    start();
    // Repaired from the server's board.
    repo->placementFailure = std::make_exception_ptr(std::runtime_error("timeout"));
    runTask(studio->place(QStringLiteral("a"), 0, 0));
    settle();
    EXPECT_TRUE(studio->needsRetry());
    EXPECT_EQ(studio->message(),
              QStringLiteral("Couldn't save: timeout. It's still on screen \u2014 press Retry."));
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:t:0 b:1:0"));
    // The failed request leaves it open whether the server stored the move, so its board is read
    // once and shown as it is, with "a" still in the tray.
    EXPECT_EQ(repo->publicBoardCalls, 1);

    // Rolled back when the server can't be read; a malformed reply is a failure too.
    repo->publicBoardFails = true;
    // The outer optional says that the fake has an answer prepared, and the empty inner one is
    // that answer: a reply that could not be read as a placement result.
    repo->placementAnswer = std::optional<TierPlacementResult>();
    studio->unplace(QStringLiteral("b"));
    settle();
    EXPECT_EQ(studio->message(), kTierMalformedPlacement);
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:t:0 b:1:0"));

    // The poll keeps off while the placement is to be resent; Retry moves the piece again.
    repo->touch(b.id);
    advance(17500ms);
    // The two reads are those made after the two failed placements, the second of which failed
    // itself. The tick that passed in between added none.
    EXPECT_EQ(repo->publicBoardCalls, 2);
    repo->publicBoardFails = false;
    const QString current = repo->stored(b.id).updatedAt;
    // The touch above left the studio a version behind. This event carries the stored version, so
    // the Retry is sent with one the server accepts. It also moves "a" to row 2, which the Retry
    // of "b" must leave alone.
    channel().deliver(
        kTierPlaceEvent,
        Json{{"itemId", "a"}, {"tier", 2}, {"index", 0}, {"version", current.toStdString()}, {"nonce", 9}});
    settle();
    studio->retrySave();
    settle();
    EXPECT_FALSE(studio->needsRetry());
    EXPECT_EQ(repo->placements.back().itemId, QStringLiteral("b"));
    EXPECT_EQ(repo->placements.back().tier, std::nullopt);
    EXPECT_EQ(itemsOf(board()), QStringLiteral("a:2:0 b:t:0"));
}

TEST_F(TierStudio, DisposingWritesDirtyFieldsOnceAndNothingAfterSignOut) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    start();
    studio->updateTitle(QStringLiteral("Last words"));
    // Disposal does not wait for the debounce: the title goes out at once, and after another 60 s
    // there is still one write and no task sleeping on the clock.
    studio->dispose();
    settle();
    ASSERT_EQ(repo->updates.size(), 1u);
    EXPECT_EQ(repo->updates[0].changes.dump(), R"({"title":"Last words"})");
    EXPECT_TRUE(channel().closed);
    advance(60s);
    EXPECT_EQ(repo->updates.size(), 1u);
    EXPECT_EQ(clock.pendingSleeps(), 0u);
    // Caught by hand because the message is checked as well as the type.
    try {
        runTask(studio->place(QStringLiteral("x"), 0, 0));
        ADD_FAILURE() << "a write after disposal ran";
    } catch (const StateError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), kTierSessionEnded);
    }

    auto other = std::make_shared<FakeTierRepository>();
    other->addBoard(QStringLiteral("B"), tierRows(3));
    TierStudioController::Options options;
    options.clock = &clock;
    TierStudioController signedOut(other, options);
    runTask(signedOut.load());
    signedOut.updateTitle(QStringLiteral("Too late"));
    // The sign-out comes before the disposal, so the waiting title has no member left to be
    // written for and must be dropped, unlike in the first half of the test.
    other->viewer.reset();
    signedOut.dispose();
    settle();
    EXPECT_TRUE(other->updates.empty());
}

TEST_F(TierStudio, AnotherMemberSignedInEndsTheSession) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    start();
    repo->holdPlacements = true;
    auto inFlight = test::startTask([](TierStudioController* c) -> QCoro::Task<bool> {
        co_await c->place(QStringLiteral("a"), 0, 0);
        co_return true;
    }(studio.get()));
    settle();
    // The member changes while the placement is on its way, so the answer arrives in a session
    // that is no longer the one that asked.
    repo->viewer = QStringLiteral("member-2");
    repo->placementGate.complete(true);
    settle();
    EXPECT_TRUE(inFlight->has_value());
    EXPECT_FALSE(studio->saving());
    EXPECT_TRUE(channel().sent.empty()); // the late answer is dropped, nothing announced
    try {
        runTask(studio->place(QStringLiteral("a"), 1, 0));
        ADD_FAILURE() << "a write for another member ran";
    } catch (const StateError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), kTierSessionEnded);
    }
    // Still only the first placement: the second was refused before it reached the repository.
    EXPECT_EQ(repo->placements.size(), 1u);
    // The event below has a newer version and would normally be applied, but the ended session
    // must ignore events as well as refuse writes.
    const QString before = board().updatedAt;
    channel().deliver(
        kTierPlaceEvent,
        Json{{"itemId", "a"}, {"tier", 2}, {"index", 0}, {"version", "2027-01-01T00:00:00Z"}, {"nonce", 1}});
    settle();
    EXPECT_EQ(board().updatedAt, before);
}

TEST_F(TierStudio, TokensNeverReachTheLog) {
    const TierListRow b =
        repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    start();
    test::LogCapture log(QStringLiteral("dadav.ui"));
    // The token is put into the error text itself, as that text is what goes into both the log
    // line and the message on screen. The failure must still be logged, only without the token.
    repo->placementFailure =
        std::make_exception_ptr(std::runtime_error("no board for " + b.shareToken.toStdString()));
    runTask(studio->place(QStringLiteral("a"), 0, 0));
    const QString lines = log.lines().join(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Tier placement failed"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(b.shareToken)) << lines.toStdString();
    EXPECT_FALSE(studio->message()->contains(b.shareToken));
}

} // namespace
} // namespace dadav
