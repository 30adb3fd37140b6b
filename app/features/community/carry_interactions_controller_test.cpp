// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/carry_interactions_controller.h"

#include "core/errors/errors.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::HeldAnswers;

// Exercises the controller with a manual clock and with repository answers that stay open until a
// test completes or fails them. That makes the state between a call and its answer visible. A test
// calls an action, answers it, lets settle() run the waiting coroutines and then reads state().
// Unless told otherwise a carry belongs to "o1", is not liked and has 2 likes and 3 comments,
// while the viewer is "me", and the expected numbers follow from these.
CarryFeedEntry carry(const char* owner = "o1", bool liked = false, std::int64_t likes = 2,
                     std::int64_t comments = 3) {
    return CarryFeedEntry{.likeCount = likes,
                          .commentCount = comments,
                          .liked = liked,
                          .userId = QString::fromUtf8(owner),
                          .handle = u"ann"_s,
                          .carryDate = u"2026-01-09"_s};
}

Json comment(int n, const char* author = "a") {
    // The fraction starts from 100000 so that it keeps six digits and the times sort as text in
    // the order of n: comment 49 ends in .100049Z.
    return Json{{"id", "c" + std::to_string(n)},
                {"user_id", author},
                {"name", "Ann"},
                {"body", "b"},
                {"created_at", "2026-01-09T10:00:00." + std::to_string(100000 + n) + "Z"}};
}

// Covers from up to from + count - 1, so page(48, 5) gives c48 to c52.
std::vector<Json> page(int from, int count) {
    std::vector<Json> rows;
    for (int n = from; n < from + count; ++n)
        rows.push_back(comment(n));
    return rows;
}

// The repository's actions held until the test answers them.
struct HeldActions {
    HeldAnswers<CarryLikeResult> likes;
    HeldAnswers<std::vector<Json>> pages;
    // Posting and deleting return nothing, so the bool here is only something to complete them
    // with.
    HeldAnswers<bool> posts;
    HeldAnswers<bool> deletes;
    std::vector<CarryCommentCursor> cursors;
    std::optional<QString> viewer = u"me"_s;

    CarryFeedActions actions() {
        // The lambdas capture this, so the HeldActions object must outlive each controller built
        // from it.
        return CarryFeedActions{
            .setLiked = [this](CarryFeedEntry, bool) { return test::answerOf(likes.hold()); },
            .comments =
                [this](CarryFeedEntry, CarryCommentCursor cursor) {
                    cursors.push_back(cursor);
                    return test::answerOf(pages.hold());
                },
            .addComment = [this](CarryFeedEntry, QString) { return test::settledOf(posts.hold()); },
            .deleteComment = [this](QString) { return test::settledOf(deletes.hold()); },
            .viewerId = [this] { return viewer; },
        };
    }
};

std::exception_ptr refusal() {
    return std::make_exception_ptr(StateError("refused"));
}

// The condition is never met, so this ends at its 20 ms limit and gives resumed coroutines that
// time to finish.
void settle() {
    (void)test::processEventsUntil([] { return false; }, 20ms);
}

class CarryInteractionsTest : public ::testing::Test {
protected:
    // The order of the members matters: block is built from clock and held, and as the last member
    // it is destroyed before them.
    test::ManualClock clock;
    HeldActions held;
    std::unique_ptr<CarryInteractionsController> block =
        std::make_unique<CarryInteractionsController>(carry(), held.actions(), clock);
    const CarryInteractionsState& state() const { return block->state(); }
};

TEST_F(CarryInteractionsTest, ALikeShowsAtOnceAndAFailureRestoresIt) {
    block->toggleLike();
    EXPECT_TRUE(state().liked);
    EXPECT_EQ(state().likes, 3);
    EXPECT_TRUE(state().likeBusy);
    // Dropped because likeBusy is still set, so no second answer is held.
    block->toggleLike();
    EXPECT_EQ(held.likes.size(), 1) << "one like write at a time";

    held.likes.fail(refusal());
    settle();
    EXPECT_FALSE(state().liked);
    EXPECT_EQ(state().likes, 2);
    EXPECT_FALSE(state().likeBusy);
    EXPECT_EQ(state().message, kCarryLikeFailed);
}

TEST_F(CarryInteractionsTest, TheCountAfterALikeIsTheBackendsOrAGuessWithItsSentence) {
    struct Case {
        const char* name;
        CarryLikeResult result;
        std::int64_t shown;
        std::optional<QString> message;
    };
    // Each case starts at 2 likes and guesses 3. A returned count of 7 replaces the guess, a
    // change without a count keeps 3, and no change without a count goes back to 2.
    const Case cases[] = {
        {"counted", {true, 7}, 7, std::nullopt},
        {"written, count failed", {true, std::nullopt}, 3, kCarryLikeCountStale},
        {"already liked, count failed", {false, std::nullopt}, 2, kCarryLikeCountStale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarryInteractionsController fresh(carry(), held.actions(), clock);
        fresh.toggleLike();
        held.likes.complete(c.result);
        settle();
        EXPECT_TRUE(fresh.state().liked);
        EXPECT_EQ(fresh.state().likes, c.shown);
        EXPECT_EQ(fresh.state().message, c.message);
    }

    // Already liked, so the toggle takes the like back, and 0 - 1 is clamped to 0. The write is
    // never answered; only the guess is checked.
    CarryInteractionsController atZero(carry("o1", true, 0), held.actions(), clock);
    atZero.toggleLike();
    EXPECT_EQ(atZero.state().likes, 0) << "never below zero";
}

TEST_F(CarryInteractionsTest, AFeedReadInsideFifteenSecondsOfALikeKeepsIt) {
    block->toggleLike();
    held.likes.complete({true, 3});
    settle();

    // The like was confirmed 5 s ago, inside the 15 s hold, so a feed that still says "not liked"
    // is not believed.
    clock.advance(5s);
    const CarryFeedEntry stale = carry("o1", false, 2, 9);
    block->setEntry(stale);
    EXPECT_TRUE(state().liked);
    EXPECT_EQ(state().likes, 3);
    EXPECT_EQ(state().count, 9) << "the comment count always follows the feed";

    // Now 20 s have passed since the like, so the same entry wins.
    clock.advance(15s);
    block->setEntry(stale);
    EXPECT_FALSE(state().liked);
    EXPECT_EQ(state().likes, 2);

    // The guess goes from 2 to 3. The entry below says 5, but likeBusy keeps it from touching the
    // like or its count.
    block->toggleLike();
    block->setEntry(carry("o1", false, 5, 1));
    EXPECT_TRUE(state().liked) << "a read during the write leaves the like alone";
    EXPECT_EQ(state().likes, 3);
    EXPECT_EQ(state().count, 1);
}

TEST_F(CarryInteractionsTest, AnotherCarryStartsOverAndLateOutcomesChangeNothing) {
    block->toggleComments();
    held.pages.complete(page(0, 2));
    settle();
    // Like and comments have separate busy flags, so both can be left open here for the change of
    // carry.
    block->toggleLike();
    block->loadMoreComments(); // runs: no other comments action is busy
    ASSERT_TRUE(state().busy);

    // The date is the same, but another owner is enough to make it another carry.
    block->setEntry(carry("o2", true, 10, 4));
    EXPECT_EQ(state().generation, 1);
    EXPECT_FALSE(state().busy || state().likeBusy || state().commentsOpen || state().commentsLoaded);
    EXPECT_TRUE(state().commentRows.empty());
    EXPECT_TRUE(state().liked);
    EXPECT_EQ(state().likes, 10);

    // Without the generation check this failure would put back "not liked" with 2 likes and show a
    // message on the new carry.
    held.likes.fail(refusal());
    held.pages.complete(page(5, 50));
    settle();
    EXPECT_TRUE(state().liked) << "the old carry's failed like restores nothing";
    EXPECT_EQ(state().message, std::nullopt);
    EXPECT_TRUE(state().commentRows.empty()) << "the old carry's page is dropped";

    block->toggleComments();
    // Nothing is expected after this. The read resumes without a controller and has to stop at its
    // pointer check.
    block.reset(); // the block went while its read runs
    held.pages.complete(page(0, 1));
    settle();
}

TEST_F(CarryInteractionsTest, PagesAppendOnlyCommentsNotHeldAndASecondActionIsDropped) {
    block->toggleComments();
    block->retryComments();
    EXPECT_EQ(held.pages.size(), 1) << "a comments action runs alone";
    // A full page of 50 rows, which is what sets hasMore.
    held.pages.complete(page(0, 50));
    settle();
    EXPECT_TRUE(state().hasMore);
    EXPECT_FALSE(held.cursors.back().id) << "the first page has no cursor";

    block->loadMoreComments();
    EXPECT_EQ(held.cursors.back().id, u"c49"_s);
    // Of c48 to c52 only three are new, so 50 rows become 53. The extra c50 is skipped, which
    // leaves c52 last, and a page of 6 rows is too short to promise more.
    std::vector<Json> next = page(48, 5); // repeats c48 and c49
    next.push_back(comment(50));          // and repeats itself
    held.pages.complete(next);
    settle();
    ASSERT_EQ(state().commentRows.size(), 53u);
    EXPECT_EQ(state().commentRows.back().at("id"), "c52");
    EXPECT_FALSE(state().hasMore);

    // The first call closes the list without a read; the second opens it and asks for the first
    // page, whose 2 rows replace the 53.
    block->toggleComments();
    block->toggleComments();
    held.pages.complete(page(0, 2));
    settle();
    EXPECT_EQ(state().commentRows.size(), 2u) << "opening again shows the first page only";
    EXPECT_TRUE(held.pages.size() == 0);
}

TEST_F(CarryInteractionsTest, PostingAndDeletingKeepTheCountAndSayWhatFailed) {
    block->toggleComments();
    held.pages.fail(refusal());
    settle();
    EXPECT_EQ(state().message, kCarryActivityFailed);
    EXPECT_FALSE(state().commentsLoaded);

    block->setCommentInput(u"   "_s);
    EXPECT_FALSE(block->canPost());
    block->setCommentInput(QString(1001, u'x'));
    EXPECT_EQ(state().commentInput.size(), kCarryCommentMaxLength);

    block->setCommentInput(u"nice"_s);
    block->postComment();
    held.posts.fail(refusal());
    settle();
    EXPECT_EQ(state().commentInput, u"nice"_s) << "a failed post keeps the text";
    EXPECT_EQ(state().count, 3);

    block->postComment();
    // The text and the count change as soon as the post succeeds, while the refresh that follows
    // it is still waiting in held.pages.
    held.posts.complete(true);
    settle();
    EXPECT_EQ(state().commentInput, QString());
    EXPECT_EQ(state().count, 4);
    // Only the refresh fails, so the message says the comment was posted and the count stays at 4.
    held.pages.fail(refusal());
    settle();
    EXPECT_EQ(state().message, kCarryCommentNotRefreshed);

    // Reading the list does not touch the count, so it is still 4 when the deletes begin.
    block->retryComments();
    held.pages.complete({comment(1, "me"), comment(2, "b")});
    settle();
    // The viewer "me" wrote c1 but not c2, and the carry belongs to "o1".
    EXPECT_TRUE(block->canDelete(state().commentRows[0]));
    EXPECT_FALSE(block->canDelete(state().commentRows[1])) << "another member's comment on another's carry";
    block->deleteComment(u"c2"_s);
    held.deletes.fail(refusal());
    settle();
    EXPECT_EQ(state().commentRows.size(), 2u);
    EXPECT_EQ(state().message, kCarryActivityFailed);
    // Only a successful delete removes the row and takes the count from 4 to 3.
    block->deleteComment(u"c1"_s);
    held.deletes.complete(true);
    settle();
    ASSERT_EQ(state().commentRows.size(), 1u);
    EXPECT_EQ(state().count, 3);

    // Here the viewer owns the carry. The entry claims 0 comments though the page brings one, so
    // the delete reaches 0 - 1 and has to be clamped.
    CarryInteractionsController own(carry("me", false, 0, 0), held.actions(), clock);
    EXPECT_TRUE(own.canDelete(comment(9, "b"))) << "the carry's owner deletes any comment";
    own.toggleComments();
    held.pages.complete({comment(9, "b")});
    settle();
    own.deleteComment(u"c9"_s);
    held.deletes.complete(true);
    settle();
    EXPECT_EQ(own.state().count, 0) << "never below zero";
}

} // namespace
} // namespace dadav
