// SPDX-License-Identifier: GPL-3.0-or-later
// The want editor and the delete control without a window: what is sent, what the member sees,
// and the guards against a second tap and a member who changed during the dialog.
#include "features/trading/case_want_controllers.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Drives the want editor and the delete control against a scripted site and checks the JSON sent,
// the signals raised and the flags left behind. Where a test needs a reply it scripts it first,
// then builds a controller on the window's container, runs its coroutine with runTask and reads
// the recorded requests. Signal spies are attached before the task runs, since they miss anything
// emitted earlier. Small coroutines take the place of the confirmation dialog.
const QString kWantPosts = u"/api/case/wants"_s;

// The id is fixed at w1 because the delete tests script that path and the success reply must
// repeat it; only the author varies, as that decides who may delete.
CaseWant wantBy(const QString& author) {
    return CaseWant::fromJson(Json{{"id", "w1"}, {"user_id", author.toStdString()}, {"title", "ISO Shaman"}});
}

// Answers without waiting for anything, so run() goes straight on to its next step.
QCoro::Task<bool> answer(bool yes) {
    co_return yes;
}

TEST(CaseWantDraftTest, TrimsLeavesOutBlanksAndSendsTheCurrencyOnlyWithABudget) {
    // The second and third forms name a currency, yet an empty or unparsable budget must drop both
    // keys. The last form sets no currency, so the struct's default USD goes out with the 200.
    const struct {
        CaseWantForm form;
        const char* sent;
    } cases[] = {
        {{.title = u"  ISO Shaman "_s,
          .brand = u"  "_s,
          .model = u" "_s,
          .budget = u"12,50"_s,
          .currency = u"EUR"_s,
          .details = u" \n "_s},
         R"({"title":"ISO Shaman","budget":12.5,"currency":"EUR"})"},
        {{.title = u"T"_s, .budget = u""_s, .currency = u"EUR"_s}, R"({"title":"T"})"},
        {{.title = u"T"_s, .budget = u"abc"_s, .currency = u"GBP"_s}, R"({"title":"T"})"},
        {{.title = u"T"_s,
          .brand = u" Spyderco "_s,
          .model = u"Shaman"_s,
          .category = u"knife"_s,
          .budget = u"200"_s,
          .details = u" S90V only "_s},
         R"({"title":"T","body":"S90V only","brand":"Spyderco","model":"Shaman","category":"knife","budget":200.0,"currency":"USD"})"},
    };
    test::ScriptedWindow window;
    window.site.on("POST", kWantPosts, ScriptedResponse::json(200, R"({"id":"w1"})"));
    for (const auto& c : cases) {
        CaseWantEditor editor(*window.container); // one post per editor: it stays submitting after
        runTask(editor.submit(c.form));
        // Compared as text, so key order and number form count too: "12,50" must arrive as 12.5
        // and "200" as 200.0. The window is shared, so last() is read before the next case adds
        // its request.
        EXPECT_EQ(dumpJsonText(window.site.last().jsonBody()), c.sent);
    }
    // Pins the size and both ends of the list; adding or removing a currency fails here, while a
    // swap in the middle would pass.
    EXPECT_EQ(caseWantCurrencies().size(), 31);
    EXPECT_EQ(caseWantCurrencies().front(), u"USD"_s);
    EXPECT_EQ(caseWantCurrencies().back(), u"ISK"_s);
}

// One editor serves both halves: the refused blank title must leave it idle, or the valid post
// after it would be dropped. That post must also clear the earlier error.
TEST(CaseWantEditorTest, BlankTitleSendsNothingAndASecondTapWaits) {
    test::ScriptedWindow window;
    // The id sits inside a want object here, while the test above replies with a bare one; posted
    // must still carry w7.
    window.site.on("POST", kWantPosts, ScriptedResponse::json(200, R"({"want":{"id":"w7"}})"));
    const auto haptics = window.container->read(hapticsProvider);
    CaseWantEditor editor(*window.container);
    QSignalSpy posted(&editor, &CaseWantEditor::posted);

    runTask(editor.submit({.title = u"   "_s}));
    EXPECT_EQ(editor.titleError(), u"Required"_s);
    EXPECT_TRUE(window.site.requestsTo(kWantPosts).isEmpty());
    EXPECT_FALSE(haptics->played().empty()) << "the error haptic";

    // The task is held, not awaited, so the post is still open when the second tap comes. A QCoro
    // task starts on the call itself, which is why submitting is already set on the next line.
    QCoro::Task<void> first = editor.submit({.title = u"ISO Shaman"_s});
    EXPECT_TRUE(editor.submitting());
    // Even if the first reply arrives while this runs, the flag stays set after a success, so the
    // second call is still dropped.
    runTask(editor.submit({.title = u"ISO Shaman"_s}));
    runTask(std::move(first));
    EXPECT_EQ(window.site.requestsTo(kWantPosts).size(), 1) << "the second tap fell while submitting";
    // An assertion that stops the test, because front() on an empty spy would be undefined.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.front().front().value<std::optional<QString>>(), u"w7"_s);
    EXPECT_EQ(editor.titleError(), std::nullopt);
    EXPECT_TRUE(editor.submitting()) << "stays set as the page leaves";
}

// Unlike a success, a 500 must clear submitting again, or the member could not retry.
TEST(CaseWantEditorTest, AFailedPostKeepsTheFormAndSaysSo) {
    test::ScriptedWindow window;
    window.site.on("POST", kWantPosts, ScriptedResponse::json(500, R"({"error":"server_error"})"));
    CaseWantEditor editor(*window.container);
    QSignalSpy snack(&editor, &CaseWantEditor::snackBar);
    QSignalSpy posted(&editor, &CaseWantEditor::posted);
    runTask(editor.submit({.title = u"ISO Shaman"_s}));
    EXPECT_FALSE(editor.submitting());
    EXPECT_TRUE(posted.isEmpty());
    ASSERT_EQ(snack.size(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Couldn't post that ISO. Please try again."_s);
}

// The first dialog would say yes, so the empty request list proves that the author check stopped
// it. The second control passes that check and is stopped by the answer alone.
TEST(DeleteCaseWantControlTest, OnlyTheAuthorSeesItAndCancelSendsNothing) {
    test::ScriptedWindow window;
    DeleteCaseWantControl other(*window.container, wantBy(u"someone-else"_s), [] { return answer(true); });
    EXPECT_FALSE(other.visible());
    runTask(other.run());
    EXPECT_TRUE(window.site.requests().isEmpty());

    DeleteCaseWantControl mine(*window.container, wantBy(test::kScriptedMember),
                               [] { return answer(false); });
    EXPECT_TRUE(mine.visible());
    runTask(mine.run());
    EXPECT_FALSE(mine.busy()) << "cancelling enables it again";
    EXPECT_TRUE(window.site.requests().isEmpty());
}

TEST(DeleteCaseWantControlTest, TheAuthorIsReadAgainAfterTheDialog) {
    test::ScriptedWindow window;
    BackendClient& backend = *window.backend.client;
    DeleteCaseWantControl control(*window.container, wantBy(test::kScriptedMember),
                                  [&backend]() -> QCoro::Task<bool> {
                                      // Signing out finishes before the yes is returned, so run()
                                      // starts with the author signed in and finds nobody on its
                                      // second look.
                                      co_await backend.auth().signOut();
                                      co_return true;
                                  });
    runTask(control.run());
    EXPECT_FALSE(control.busy());
    // Filtered by the want's path, so a request made by signing out would not count.
    EXPECT_TRUE(window.site.requestsTo(u"/api/case/wants/w1"_s).isEmpty()) << "signed out during the dialog";
}

TEST(DeleteCaseWantControlTest, RefusalsAndSuccess) {
    // A 200 that names another id is a failure too: the reply must repeat w1. Only the 401 has a
    // text of its own.
    const struct {
        int status;
        const char* answer;
        const char* snack;
    } failures[] = {
        {401, R"({"error":"unauthorized"})", "Your session expired. Sign in again to delete your ISO."},
        {200, R"({"ok":true,"id":"other"})", "Couldn't delete your ISO. Please try again."},
        {500, R"({})", "Couldn't delete your ISO. Please try again."},
    };
    for (const auto& f : failures) {
        // A new window and control for each case keep the replies apart and let the spy expect
        // exactly one message.
        test::ScriptedWindow window;
        window.site.on("DELETE", u"/api/case/wants/w1"_s, ScriptedResponse::json(f.status, f.answer));
        DeleteCaseWantControl control(*window.container, wantBy(test::kScriptedMember),
                                      [] { return answer(true); });
        QSignalSpy snack(&control, &DeleteCaseWantControl::snackBar);
        runTask(control.run());
        EXPECT_FALSE(control.busy());
        EXPECT_FALSE(control.deleting());
        ASSERT_EQ(snack.size(), 1) << f.answer;
        EXPECT_EQ(snack.front().front().toString(), QString::fromUtf8(f.snack));
    }

    test::ScriptedWindow window;
    window.site.on("DELETE", u"/api/case/wants/w1"_s,
                   ScriptedResponse::json(200, R"({"ok":true,"id":"w1"})"));
    DeleteCaseWantControl control(*window.container, wantBy(test::kScriptedMember),
                                  [] { return answer(true); });
    QSignalSpy deleted(&control, &DeleteCaseWantControl::deleted);
    runTask(control.run());
    EXPECT_EQ(deleted.size(), 1);
    EXPECT_TRUE(control.busy()) << "stays busy: the want leaves when the board reloads";
}

} // namespace
} // namespace dadav
