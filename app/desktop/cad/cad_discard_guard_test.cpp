// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_discard_guard.h"

#include "core/async/future.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

// A screen as the guard sees it, with a question the test answers.
struct FakeScreen {
    // Read anew for each snapshot, so a change made by whileAsking shows in the guard's second
    // one.
    CadDiscardSnapshot now{.shown = true};
    // What happens while the question is open, before the member answers.
    std::function<void()> whileAsking;
    bool choice = true;
    bool askFails = false;
    int asked = 0;
    int blocked = 0;
    // Empty until a question is asked, which tells "not asked" from "asked with busy false".
    std::optional<bool> askedBusy;

    // The callbacks hold `this`, so the screen must outlive the returned task.
    QCoro::Task<bool> confirm(CadDiscardGuard& guard) {
        return guard.confirm(
            [this](bool busy) -> QCoro::Task<bool> {
                // Counted before the failure below, so a question that throws still counts as
                // asked.
                ++asked;
                askedBusy = busy;
                if (whileAsking)
                    whileAsking();
                if (askFails)
                    throw std::runtime_error("dialog gone");
                co_return choice;
            },
            [this] { ++blocked; }, [this] { return now; });
    }
};

// Each row sets the screen before the question, the choice, and what changes while it is open,
// then checks the answer and how often each callback ran.
TEST(CadDiscardGuard, AnswersFromTheScreenBeforeAndAfterTheQuestion) {
    struct Case {
        const char* name;
        CadDiscardSnapshot before;
        bool choice;
        std::function<void(CadDiscardSnapshot&)> whileAsking;
        bool askFails;
        bool expected;
        int asked;
        int blocked;
    };
    // The generation starts at 3, so replacing the view moves it to 4 and the two snapshots
    // differ.
    const CadDiscardSnapshot clean{.shown = true, .viewGeneration = 3};
    const CadDiscardSnapshot dirty{.shown = true, .dirty = true, .viewGeneration = 3};
    const CadDiscardSnapshot busy{.shown = true, .busy = true, .viewGeneration = 3};
    // In the three rows that expect no question, the choice is the opposite of the expected
    // answer, so a result taken from the dialog would fail the row.
    const std::vector<Case> cases{
        {"clean: no question", clean, false, {}, false, true, 0, 0},
        {"screen gone", {.shown = false, .dirty = true}, true, {}, false, false, 0, 0},
        {"Save dialog open on a clean page",
         {.shown = true, .saveDialogOpen = true},
         true,
         {},
         false,
         false,
         0,
         1},
        {"dirty, discard", dirty, true, {}, false, true, 1, 0},
        {"busy, discard", busy, true, {}, false, true, 1, 0},
        {"dirty, keep working", dirty, false, {}, false, false, 1, 0},
        {"view replaced while asking", dirty, true, [](auto& s) { ++s.viewGeneration; }, false, false, 1, 0},
        {"screen gone while asking", dirty, true, [](auto& s) { s.shown = false; }, false, false, 1, 0},
        {"Save opened while asking", dirty, true, [](auto& s) { s.saveDialogOpen = true; }, false, false, 1,
         0},
        {"the question fails", dirty, true, {}, true, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CadDiscardGuard guard;
        FakeScreen screen;
        screen.now = c.before;
        screen.choice = c.choice;
        screen.askFails = c.askFails;
        // Wrapped only when set, since calling an empty std::function throws and would look like a
        // failing question. The change goes to screen.now, leaving c.before intact for the busy
        // check below.
        if (c.whileAsking)
            screen.whileAsking = [&screen, &c] { c.whileAsking(screen.now); };
        EXPECT_EQ(test::runTask(screen.confirm(guard)), c.expected);
        EXPECT_EQ(screen.asked, c.asked);
        EXPECT_EQ(screen.blocked, c.blocked);
        if (c.asked)
            EXPECT_EQ(screen.askedBusy, c.before.busy);
        // Holds for the failing question too: a flag left set would refuse every later question.
        EXPECT_FALSE(guard.asking());
    }
}

// The completer keeps the first question open while the second call is made.
TEST(CadDiscardGuard, ASecondQuestionWhileOneIsOpenIsRefusedWithoutAsking) {
    CadDiscardGuard guard;
    Completer<bool> answer;
    int asked = 0;
    const auto ask = [&](bool) -> QCoro::Task<bool> {
        ++asked;
        co_return co_await answer.future();
    };
    const auto snapshot = [] { return CadDiscardSnapshot{.shown = true, .dirty = true}; };
    auto first = guard.confirm(
        ask, [] {}, snapshot);
    // The task runs up to its first suspension as soon as it is called, so the flag is already set
    // though nothing has awaited `first`.
    EXPECT_TRUE(guard.asking());
    EXPECT_FALSE(test::runTask(guard.confirm(
        ask, [] {}, snapshot)));
    // Still one: the second call returned before reaching its callbacks.
    EXPECT_EQ(asked, 1);
    answer.complete(true);
    EXPECT_TRUE(test::runTask(std::move(first)));
    EXPECT_FALSE(guard.asking());
}

// Destroys the guard in the middle of a question, which works only because the coroutine shares
// the flag and owns its callbacks.
TEST(CadDiscardGuard, AQuestionOutlivingItsGuardStillEndsFalseWhenTheScreenWent) {
    auto guard = std::make_unique<CadDiscardGuard>();
    Completer<bool> answer;
    bool shown = true;
    auto pending = guard->confirm([&](bool) -> QCoro::Task<bool> { co_return co_await answer.future(); },
                                  [] {}, [&] { return CadDiscardSnapshot{.shown = shown, .dirty = true}; });
    guard.reset();
    // The snapshot captures `shown` by reference, so the second one sees the screen gone and the
    // member's "discard" still ends as false.
    shown = false;
    answer.complete(true);
    EXPECT_FALSE(test::runTask(std::move(pending)));
}

} // namespace
} // namespace dadav
