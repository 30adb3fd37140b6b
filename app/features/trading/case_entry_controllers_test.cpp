// SPDX-License-Identifier: GPL-3.0-or-later
// The entry page without a window: which entry an id names, the view rule, and the comment and the
// message sheet guarded against a second tap.
#include "features/trading/case_entry_controllers.h"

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

// Runs the entry lookup, the view recorder and both senders against a scripted site that answers
// fixed responses and keeps the requests it received. Each test builds its entry from one shared
// feed, acts, lets the event loop run, and then checks the number of requests, the last JSON body
// and the signals. Overlapping sends are made by holding the first task unfinished while a second
// call runs to its end. That works because a QCoro task starts at once and runs up to its first
// suspension.
const QString kViews = u"/api/trading/case/view"_s;

// The id "same" names both a listing and a want, to test which one wins; the stray blanks in brand
// and model test the title's trimming.
CaseFeed entryFeed() {
    return CaseFeed::fromJson(parseJson(std::string_view(
        R"({"items":[{"knife_id":"same","seller_id":"seller","brand":" Spyderco","model":"Shaman "}],
            "wants":[{"id":"same","user_id":"seeker"},{"id":"w1","user_id":"seeker","title":"ISO Para 3"}]})")));
}

TEST(CaseEntryViewTest, AnIdOfBothKindsShowsTheListing) {
    const CaseEntryView both = caseEntryView(entryFeed(), u"same"_s);
    ASSERT_TRUE(both.listing);
    EXPECT_EQ(both.threadKey(), u"knife:same"_s);
    EXPECT_EQ(both.sheetTitle(), u"Spyderco Shaman"_s);
    EXPECT_EQ(both.viewType(), u"listing"_s);
    const CaseEntryView want = caseEntryView(entryFeed(), u"w1"_s);
    EXPECT_EQ(want.memberId(), u"seeker"_s);
    EXPECT_EQ(want.threadKey(), u"want:w1"_s);
    EXPECT_EQ(want.viewType(), u"iso"_s);
    EXPECT_FALSE(caseEntryView(entryFeed(), u"gone"_s).found());

    // The three comments cover someone else's, the viewer's own, and a protected author's; the
    // last is refused although its author is not the viewer.
    const auto comment = [](const char* json) {
        return CaseComment::fromJson(parseJson(std::string_view(json)));
    };
    EXPECT_TRUE(caseCommentReportable(comment(R"({"user_id":"other"})"), u"me"_s));
    EXPECT_FALSE(caseCommentReportable(comment(R"({"user_id":"me"})"), u"me"_s));
    EXPECT_FALSE(caseCommentReportable(comment(R"({"user_id":"other","author_protected":true})"), u"me"_s));
}

TEST(CaseViewRecorderTest, OneViewPerViewerAndEntryNoneForOwnOrBlocked) {
    test::ScriptedWindow window;
    // Answering with an error shows that a failed record stays silent and is not repeated.
    window.site.on("POST", kViews, ScriptedResponse::json(500, R"({})"));
    const CaseEntryView entry = caseEntryView(entryFeed(), u"w1"_s);
    const QString me = test::kScriptedMember;
    CaseViewRecorder recorder(*window.container, u"w1"_s);

    // Each call breaks a single condition: not loaded, no viewer, and the entry's member blocked.
    recorder.evaluate(false, entry, me, {});
    recorder.evaluate(true, entry, std::nullopt, {});
    recorder.evaluate(true, entry, me, {u"seeker"_s});
    test::drainEvents();
    EXPECT_TRUE(window.site.requestsTo(kViews).isEmpty()) << "loading, signed out, or blocked";

    recorder.evaluate(true, entry, me, {});
    recorder.evaluate(true, entry, me, {}); // the reload after a comment
    ASSERT_TRUE(test::processEventsUntil([&] { return window.site.requestsTo(kViews).size() == 1; },
                                         std::chrono::seconds(5)));
    // Another turn of the event loop gives a wrongly queued second record the chance to show up
    // before the count is checked again.
    test::drainEvents();
    EXPECT_EQ(window.site.requestsTo(kViews).size(), 1);
    EXPECT_EQ(dumpJsonText(window.site.last().jsonBody()), R"({"id":"w1","type":"iso"})");

    // A fresh recorder has no remembered pair, so the refusal can come only from the viewer being
    // the entry's own member, "seeker".
    CaseViewRecorder own(*window.container, u"w1"_s);
    own.evaluate(true, entry, u"seeker"_s, {});
    EXPECT_FALSE(own.lastRecorded()) << "the entry's own member records nothing";

    // A new member on the same page records again, after the frame, only if still signed in.
    recorder.evaluate(true, entry, u"someone-new"_s, {});
    // The pair is remembered at once, but the deferred call compares it with the signed-in member,
    // finds another one and sends nothing, so the count stays at 1.
    ASSERT_TRUE(recorder.lastRecorded());
    EXPECT_EQ(recorder.lastRecorded()->first, u"someone-new"_s);
    test::drainEvents();
    EXPECT_EQ(window.site.requestsTo(kViews).size(), 1) << "that member is not the one signed in";
}

TEST(CaseCommentComposerTest, BlanksSendNothingAndASecondTapWaits) {
    test::ScriptedWindow window;
    window.site.on("POST", u"/api/case/comments"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    window.site.on("GET", u"/api/case/comments"_s, ScriptedResponse::json(200, R"({"items":[]})"));
    CaseCommentComposer composer(*window.container, u"w1"_s);
    QSignalSpy sent(&composer, &CaseCommentComposer::sent);
    const CaseEntryView entry = caseEntryView(entryFeed(), u"w1"_s);
    // A text of blanks and a line break trims to nothing, so the call ends before any request.
    runTask(composer.send(u"  \n "_s, entry));
    EXPECT_TRUE(window.site.requests().isEmpty());

    // The first send has raised its flag and is waiting when "again" is sent, so the second call
    // returns at once and its text is dropped.
    QCoro::Task<void> first = composer.send(u" Still looking? "_s, entry);
    runTask(composer.send(u"again"_s, entry));
    runTask(std::move(first));
    EXPECT_EQ(window.site.requestsTo(u"/api/case/comments"_s).size(), 1);
    // The text arrives trimmed, and the body has a want id but no knife id, since "w1" names a
    // want.
    EXPECT_EQ(dumpJsonText(window.site.last().jsonBody()), R"({"want_id":"w1","body":"Still looking?"})");
    EXPECT_EQ(sent.size(), 1);
    EXPECT_FALSE(composer.sending());
}

TEST(CaseMessageSheetTest, SendsOnceAndKeepsTheSheetOnFailure) {
    test::ScriptedWindow window;
    const QString path = u"/api/conversations/from-listing"_s;
    // The two answers are used up in order: the first send fails, the next succeeds.
    window.site.onceThen("POST", path, ScriptedResponse::json(500, R"({"error":"server_error"})"));
    window.site.onceThen("POST", path, ScriptedResponse::json(200, R"({"id":"c9"})"));
    CaseMessageSheet sheet(*window.container, caseEntryView(entryFeed(), u"same"_s));
    QSignalSpy started(&sheet, &CaseMessageSheet::started);
    QSignalSpy snack(&sheet, &CaseMessageSheet::snackBar);
    runTask(sheet.send(u"Would you take 180?"_s));
    EXPECT_FALSE(sheet.sending());
    ASSERT_EQ(snack.size(), 1);
    EXPECT_EQ(snack.front().front().toString(), u"Couldn't start that conversation. Please try again."_s);

    // The earlier failure has cleared the sending flag, so the same sheet may send again; "twice"
    // then meets the raised flag.
    QCoro::Task<void> first = sheet.send(u"Would you take 180?"_s);
    runTask(sheet.send(u"twice"_s));
    runTask(std::move(first));
    // Two in all: the failed attempt and the successful one, with none for "twice".
    EXPECT_EQ(window.site.requestsTo(path).size(), 2);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.front().front().toString(), u"c9"_s);
    // "same" resolves to the listing, so the conversation is started with `knife_id` although a
    // want has that id too.
    EXPECT_EQ(dumpJsonText(window.site.last().jsonBody()),
              R"({"knife_id":"same","body":"Would you take 180?"})");
}

} // namespace
} // namespace dadav
