// SPDX-License-Identifier: GPL-3.0-or-later
// The directory's search wait, a show's removal and a listing's deletion without a window: what is
// sent, what the member sees, and the guards against a second tap and lost staff rights.
#include "features/shows/shows_controllers.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/shows/shows_providers.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Drives the three controllers with a manual clock, scripted server answers and dialog functions
// written in place, so each test decides when time passes and what comes back. Staff rights come
// from adminFlag, which staffOverride puts in place of the real admin check, so a test can
// withdraw them in the middle of a run. The results are read from recorded requests, signal spies
// and the controllers' own state.
const StateProvider<bool> adminFlag([](Ref&) { return true; }, {.name = "adminFlag"});

std::vector<Override> staffOverride() {
    // Watches the flag instead of reading it once, so a later setState changes what
    // isShowAdminProvider returns.
    return {overrideWith(isShowAdminProvider, [](Ref& ref) { return ref.watch(adminFlag); })};
}

// A dialog that answers without waiting; std::nullopt plays the dismissed one.
QCoro::Task<std::optional<bool>> answered(std::optional<bool> answer) {
    co_return answer;
}

TEST(ShowsDirectorySearchTest, AppliesTheTrimmedTextOnlyAfterAQuarterSecondOfQuiet) {
    test::ManualClock clock;
    ShowsDirectorySearch search(clock);
    QSignalSpy applied(&search, &ShowsDirectorySearch::appliedChanged);
    search.setText(u"b"_s);
    // 200 ms is short of the 250 ms wait, so neither "b" nor "bl" is applied, although 400 ms pass
    // in all.
    clock.advance(std::chrono::milliseconds(200));
    search.setText(u"bl"_s);
    clock.advance(std::chrono::milliseconds(200));
    search.setText(u" bla "_s);
    // The clock now stands at 649 ms: the waits for "b" (250) and "bl" (450) have ended and were
    // dropped as outdated, while the one for " bla " ends at 650.
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(search.applied(), QString());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(search.applied(), u"bla"_s);
    // Blanks apply as the empty text.
    search.setText(u"   "_s);
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(search.applied(), QString());

    auto* gone = new ShowsDirectorySearch(clock);
    QSignalSpy late(gone, &ShowsDirectorySearch::appliedChanged);
    gone->setText(u"late"_s);
    // Deleted with its wait pending, so the resumed coroutine must find its QPointer empty and
    // return before it reads a member.
    delete gone;
    clock.advance(std::chrono::milliseconds(300)); // the pending wait changes nothing
}

TEST(ShowRemovalTest, OnlyAConfirmedStaffRemovalIsSent) {
    test::ScriptedWindow window{test::kScriptedMember, staffOverride()};
    // The server would confirm the removal, so an empty request list below is the work of the
    // controller's guards.
    window.site.on("DELETE", u"/api/admin/shows/s1"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    ShowRemoval removal(*window.container, u"s1"_s);
    QSignalSpy removed(&removal, &ShowRemoval::removed);

    runTask(removal.run([] { return answered(false); }));
    runTask(removal.run([] { return answered(std::nullopt); }));
    EXPECT_TRUE(window.site.requests().empty());
    EXPECT_FALSE(removal.removing());

    // Staff rights lost while the dialog was open: even a yes removes nothing.
    ProviderContainer& container = *window.container;
    runTask(removal.run([&container]() -> QCoro::Task<std::optional<bool>> {
        // The flag drops inside the dialog, after the first staff check has passed, so only the
        // second check can stop this yes.
        container.notifier(adminFlag).setState(false);
        co_return true;
    }));
    EXPECT_TRUE(window.site.requests().empty());
    // A member who is not staff starts nothing at all.
    bool asked = false;
    runTask(removal.run([&asked] {
        asked = true;
        return answered(true);
    }));
    EXPECT_FALSE(asked);

    container.notifier(adminFlag).setState(true);
    runTask(removal.run([] { return answered(true); }));
    // Five runs so far and a single request, the one that was both confirmed and made by staff.
    EXPECT_EQ(window.site.requests().size(), 1u);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(removal.removing());
    EXPECT_FALSE(container.read(hapticsProvider)->played().empty());
}

TEST(ShowRemovalTest, AnUnconfirmedRemovalShowsTheSentenceAndASecondTapWaits) {
    test::ScriptedWindow window{test::kScriptedMember, staffOverride()};
    // A 200 whose body says false makes removeShow throw, so the failure path runs without an HTTP
    // error.
    window.site.on("DELETE", u"/api/admin/shows/s1"_s, ScriptedResponse::json(200, R"({"ok":false})"));
    ShowRemoval removal(*window.container, u"s1"_s);
    QSignalSpy snack(&removal, &ShowRemoval::snackBar);
    QSignalSpy removed(&removal, &ShowRemoval::removed);

    test::HeldAnswers<std::optional<bool>> dialog;
    // The task starts at once and stops at the held dialog, which is why removing() is true before
    // anything awaits it.
    auto first = removal.run([&dialog] { return test::answerOf(dialog.hold()); });
    EXPECT_TRUE(removal.removing());
    bool secondAsked = false;
    runTask(removal.run([&secondAsked] {
        secondAsked = true;
        return answered(true);
    }));
    EXPECT_FALSE(secondAsked);
    // The first run can only go on from here, so the second call above met a removal that was
    // still waiting for its dialog.
    dialog.complete(true);
    runTask(std::move(first));
    ASSERT_EQ(snack.count(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Couldn\u2019t remove the show. Please try again."_s);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_FALSE(removal.removing());
}

TEST(ListingDeletionTest, DeletesAfterAYesAndReportsAFailure) {
    test::ScriptedWindow window;
    const QString listings = u"/rest/v1/exhibitor_listings"_s;
    // The two scripted answers are used in order: the first confirmed deletion gets the 200, the
    // second the 500.
    window.backend.server.onceThen("DELETE", listings, ScriptedResponse::json(200, "[]"));
    window.backend.server.onceThen("DELETE", listings, ScriptedResponse::json(500, R"({"message":"down"})"));
    ListingDeletion deletion(*window.container, {.showId = u"s1"_s, .viewerId = test::kScriptedMember});
    QSignalSpy snack(&deletion, &ListingDeletion::snackBar);
    const auto no = []() -> QCoro::Task<bool> { co_return false; };
    const auto yes = []() -> QCoro::Task<bool> { co_return true; };

    // A no sends nothing, so both scripted answers are left for the two runs below.
    runTask(deletion.run(u"l1"_s, no));
    EXPECT_TRUE(window.backend.server.requests().empty());
    runTask(deletion.run(u"l1"_s, yes));
    EXPECT_EQ(window.backend.server.requests().size(), 1u);
    EXPECT_EQ(snack.count(), 0);
    runTask(deletion.run(u"l1"_s, yes));
    ASSERT_EQ(snack.count(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Couldn't delete that listing. Please try again."_s);
}

} // namespace
} // namespace dadav
