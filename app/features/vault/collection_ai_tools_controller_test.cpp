// SPDX-License-Identifier: GPL-3.0-or-later
// The AI tools page without a window, over a scripted window: cards, confirmation, a job, its stop
// and the refreshes that follow it, also after the page closed.
#include "features/vault/collection_ai_tools_controller.h"

#include "core/state/provider_container.h"
#include "data/knife.h"
#include "features/vault/vault_providers.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace collection_ai_tools_text;

// Runs the AI tools controller with no window, against a scripted site and backend, and checks
// what a page would show at every stage of a job. The list provider is overridden to watch a local
// source and count its builds, so a refresh shows up as a higher count. A test starts a review,
// which then waits inside the confirmation callback; the test looks at the held state, answers yes
// or no, and pumps events until the review task reports that it is done. Expected texts and
// request logs are compared after that point, or before it where the running state is what
// matters.
const StateProvider<std::vector<Knife>> toolsList([](Ref&) { return std::vector<Knife>{}; },
                                                  {.name = "toolsList"});
// Grows by one whenever the overridden list provider builds. It outlives a single test, so tests
// compare it with a value they noted earlier and do not expect a fixed number.
int toolsListBuilds = 0;

// Pieces k1 to k3 with only an id, an owner and a cover address set. The card lines expected below
// count all three as eligible for all five actions.
std::vector<Knife> threePieces() {
    std::vector<Knife> out;
    for (int i = 1; i <= 3; ++i) {
        Knife k;
        k.id = u"k%1"_s.arg(i);
        k.userId = test::kScriptedMember;
        k.coverImageUrl = u"https://maker.example/%1.jpg"_s.arg(i);
        out.push_back(k);
    }
    return out;
}

// The window is declared before the controller, so it is built first and destroyed last: the
// controller keeps a reference to the window's container.
class CollectionAiToolsControllerTest : public ::testing::Test {
protected:
    explicit CollectionAiToolsControllerTest(QString member = test::kScriptedMember)
        : w(std::move(member),
            {overrideWith(vaultListProvider, [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
                // Counted before the source is watched, so a rebuild caused by a stale mark counts
                // just as one caused by a new source value.
                ++toolsListBuilds;
                co_return ref.watch(toolsList);
            })}) {
        // The counter still holds the previous test's builds; it is cleared before this test's
        // first read of the list.
        toolsListBuilds = 0;
        w.container->notifier(toolsList).setState(threePieces());
        controller = std::make_unique<CollectionAiToolsController>(
            *w.container, [this](CollectionAiPlan plan, std::optional<int> balance) {
                // Keeps what the controller asked, then hands back a task that stays open until
                // the test completes it. The review is suspended in its confirming state for that
                // long.
                asked.emplace_back(plan, balance);
                return test::answerOf(answers.hold());
            });
        (void)w.container->read(vaultListProvider);
        // The plans come from the collection as it is now, so no test may start before the list is
        // ready. EXPECT is used because the ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(test::processEventsUntil(
            [&] { return controller->listState() == CollectionAiToolsController::ListState::Ready; },
            std::chrono::seconds(5)));
    }

    QStringList cardLines() const {
        QStringList lines;
        for (const CollectionAiPlan& plan : controller->plans())
            lines << collectionAiCardLine(plan);
        return lines;
    }

    // Uses the action's enum value as the index, so the enumerators have to stay in the order of
    // the cards that plans() returns.
    CollectionAiPlan plan(CollectionAiAction action) const {
        return controller->plans()[static_cast<std::size_t>(action)];
    }

    // The coroutine lambda captures nothing and takes the controller and the plan as parameters.
    // Parameters are kept in the coroutine's frame, while captures would be gone with the
    // temporary lambda at the end of this statement. Draining the events lets the review get as
    // far as its question.
    void startReview(CollectionAiAction action) {
        runDone =
            test::startTask([](CollectionAiToolsController* c, CollectionAiPlan p) -> QCoro::Task<bool> {
                co_await c->review(std::move(p));
                co_return true;
            }(controller.get(), plan(action)));
        test::drainEvents();
    }

    test::ScriptedWindow w;
    std::unique_ptr<CollectionAiToolsController> controller;
    std::vector<std::pair<CollectionAiPlan, std::optional<int>>> asked;
    test::HeldAnswers<bool> answers;
    std::shared_ptr<std::optional<bool>> runDone;
};

// With three pieces the plain costs are 2, 2, 1, 1 and 1 credits a piece, giving 6, 6, 3, 3 and 3.
// High accuracy raises the last three to 2, 2 and 3, giving 6, 6 and 9, and leaves the first two
// cards alone.
TEST_F(CollectionAiToolsControllerTest, CardLinesFollowHighAccuracy) {
    EXPECT_EQ(cardLines(), (QStringList{u"3 eligible · up to 6 credits"_s, u"3 eligible · up to 6 credits"_s,
                                        u"3 eligible · up to 3 credits"_s, u"3 eligible · up to 3 credits"_s,
                                        u"3 eligible · up to 3 credits"_s}));
    controller->setHighAccuracy(true);
    EXPECT_EQ(cardLines(), (QStringList{u"3 eligible · up to 6 credits"_s, u"3 eligible · up to 6 credits"_s,
                                        u"3 eligible · up to 6 credits"_s, u"3 eligible · up to 6 credits"_s,
                                        u"3 eligible · up to 9 credits"_s}));
    EXPECT_TRUE(controller->reviewEnabled(plan(CollectionAiAction::fillSpecs)));
    EXPECT_EQ(controller->balanceLine(), kBalancePrefix + kBalanceLoading);
}

TEST_F(CollectionAiToolsControllerTest, TheConfirmationNamesTheJobAndADismissalStartsNothing) {
    startReview(CollectionAiAction::valueMissing);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(controller->confirming());
    EXPECT_FALSE(controller->mayLeave());
    EXPECT_TRUE(w.container->read(collectionAiToolsHeldProvider));
    EXPECT_FALSE(controller->reviewEnabled(plan(CollectionAiAction::fillSpecs)));
    controller->setHighAccuracy(true);
    EXPECT_FALSE(controller->highAccuracy()); // the switch is off while confirming
    EXPECT_EQ(
        collectionAiConfirmText(asked[0].first, asked[0].second),
        u"3 eligible pieces · up to 6 credits. Balance is currently unavailable.\n\nManual values, "
        "owner-uploaded photos and entered specs are preserved. You can stop later chunks; work already "
        "submitted may finish and use credits."_s);
    // Only the text before the first line break is compared, since a known balance changes just
    // that sentence.
    EXPECT_EQ(collectionAiConfirmText(asked[0].first, 40).section(u'\n', 0, 0),
              u"3 eligible pieces · up to 6 credits. Current balance: 40 credits."_s);
    EXPECT_EQ(collectionAiStartLabel(asked[0].first), u"Start · up to 6 credits"_s);
    ASSERT_TRUE(answers.complete(false));
    ASSERT_TRUE(test::processEventsUntil([&] { return runDone->has_value(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(controller->confirming());
    EXPECT_FALSE(controller->running());
    EXPECT_TRUE(controller->mayLeave());
    EXPECT_FALSE(w.container->read(collectionAiToolsHeldProvider));
    EXPECT_TRUE(w.site.requests().empty());
    EXPECT_TRUE(controller->reviewEnabled(plan(CollectionAiAction::valueMissing)));
}

TEST_F(CollectionAiToolsControllerTest, AJobReportsItsProgressAndRefreshesAfterwards) {
    // The reply's 2 becomes the updated count, while the checked count of 3 comes from the number
    // of pieces in the plan.
    w.site.on("POST", u"/api/vault/value-batch"_s, test::ScriptedResponse::json(200, R"({"valued":2})"));
    startReview(CollectionAiAction::refreshValues);
    // Noted before the answer, so a rebuild that happens while the job is still ending counts too.
    const int builds = toolsListBuilds;
    ASSERT_TRUE(answers.complete(true));
    ASSERT_TRUE(test::processEventsUntil([&] { return runDone->has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(controller->message(), u"Finished checking 3 pieces; 2 updated."_s);
    EXPECT_EQ(collectionAiProgressLine(*controller->progress()), u"3 / 3 checked · 2 updated"_s);
    EXPECT_FALSE(controller->running());
    EXPECT_TRUE(test::processEventsUntil([&] { return toolsListBuilds > builds; }, std::chrono::seconds(5)))
        << "the collection is read again";
}

TEST_F(CollectionAiToolsControllerTest, StopShowsItsNoteAtOnceThenTheRunnersSentence) {
    w.site.on("POST", u"/api/vault/images"_s, [](const test::RecordedRequest&) {
        auto slow = test::ScriptedResponse::text(200, "{\"done\":1,\"found\":1}\n");
        // The delay keeps the request open while stop() is called, and is shorter than the five
        // seconds the test later waits for the end.
        slow.delay = std::chrono::milliseconds(3000);
        return slow;
    });
    startReview(CollectionAiAction::repairPhotos);
    ASSERT_TRUE(answers.complete(true));
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->running() && !w.site.requests().empty(); },
                                         std::chrono::seconds(5)));
    EXPECT_FALSE(controller->mayLeave());
    controller->stop();
    // No events run between stop() and this check, so the note has to be set by the call itself.
    // The runner's own sentence replaces it once the submitted request has ended.
    EXPECT_EQ(controller->message(), kStopping);
    ASSERT_TRUE(test::processEventsUntil([&] { return runDone->has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(controller->message(), collection_ai_text::kStopped);
}

TEST_F(CollectionAiToolsControllerTest, ClosingThePageStopsTheJobAndStillRefreshes) {
    w.site.on("POST", u"/api/vault/value-batch"_s, [](const test::RecordedRequest&) {
        auto slow = test::ScriptedResponse::json(200, R"({"valued":1})");
        slow.delay = std::chrono::milliseconds(3000);
        return slow;
    });
    startReview(CollectionAiAction::valueMissing);
    ASSERT_TRUE(answers.complete(true));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return !w.site.requests().empty(); }, std::chrono::seconds(5)));
    const int builds = toolsListBuilds;
    // Balance reads go to the backend server and the job's requests to the site, so the two logs
    // can be counted apart.
    const auto balanceReads = [&] {
        return std::count_if(w.backend.server.requests().begin(), w.backend.server.requests().end(),
                             [](const test::RecordedRequest& r) { return r.path == u"/rest/v1/profiles"_s; });
    };
    // The balance the page read on opening may still be on its way; count from after it.
    ASSERT_TRUE(test::processEventsUntil([&] { return balanceReads() >= 1; }, std::chrono::seconds(5)));
    const auto readsBefore = balanceReads();
    // Destroys the controller while its review is still suspended on the slow reply. The review
    // task must nevertheless finish and run its refreshes without touching the controller.
    controller.reset();
    ASSERT_TRUE(test::processEventsUntil([&] { return runDone->has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(w.site.requests().size(), 1u);
    EXPECT_EQ(balanceReads(), readsBefore + 1) << "the balance is read again";
    (void)w.container->read(vaultListProvider); // the page is gone: the next reader finds the list stale
    EXPECT_TRUE(test::processEventsUntil([&] { return toolsListBuilds > builds; }, std::chrono::seconds(5)));
}

class SignedOutToolsTest : public CollectionAiToolsControllerTest {
protected:
    SignedOutToolsTest()
        : CollectionAiToolsControllerTest(QString()) {}
};

// The list still holds the three pieces, so the zero counts come from the missing member and not
// from an empty collection.
TEST_F(SignedOutToolsTest, NobodySignedInHasNothingToReview) {
    for (const CollectionAiPlan& each : controller->plans()) {
        EXPECT_TRUE(each.knifeIds().isEmpty());
        EXPECT_FALSE(controller->reviewEnabled(each));
    }
    EXPECT_EQ(cardLines().first(), u"0 eligible · up to 0 credits"_s);
}

} // namespace
} // namespace dadav
