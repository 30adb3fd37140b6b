// SPDX-License-Identifier: GPL-3.0-or-later
// The newsletter composer's controller without a window, over a scripted web API: the limits, the
// future-time rule, the confirmation per audience, the lock on a table of failures, test sends, the
// result text, the AI answer shapes, the HTML switch both ways, "Find image" bounds, and images by
// URL, upload and search; "Start new dispatch".
#include "features/admin/newsletter/newsletter_composer.h"

#include "core/errors/failure_text.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_image_files.h"
#include "features/admin/admin_test_harness.h"
#include "testing/fake_file_dialogs.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <gtest/gtest.h>

#include <deque>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;

const QString kSend = u"/api/admin/newsletter/send"_s;
const QString kImage = u"/api/admin/newsletter/image"_s;
const QString kAi = u"/api/admin/newsletter/ai"_s;

// Fixture that runs the real controller against a scripted HTTP server, a settable clock and
// scripted answers for each question put to the person. The port lambdas capture the fixture, so a
// test steers them by setting fields such as `answers`, `convert` or `pickedDay` before it runs a
// task.
class ComposerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the time zone is set first, and the backend,
    // directory, server and profile exist by the time the container is assembled from them.
    ComposerTest()
        : zone("America/Chicago")
        , container(
              test::windowContainer(backend, dir)
                  .apiSiteUrl(site.url().toString())
                  .with(profile.override())
                  .with(overrideWith(newsletterUploadProvider,
                                     [this](Ref&) -> NewsletterUpload {
                                         // Records only the size and answers one fixed address, so
                                         // a test can check how many bytes arrived and what became
                                         // of the returned URL.
                                         return [this](QByteArray bytes) -> QCoro::Task<QString> {
                                             uploaded.push_back(bytes.size());
                                             co_return u"https://cdn.test/knife-covers/me/newsletter/1.png"_s;
                                         };
                                     }))
                  .container()) {
        // 2026-01-01 06:00 in Chicago.
        backend.clock.setNow(Timestamp::parse(std::string_view("2026-01-01T12:00:00Z")));
        // The access provider is listened to before the profile is answered, and the events are
        // drained afterwards, so the admin role has settled before the composer is created.
        // Without it the staff check ahead of a send could see an unfinished state.
        keep = container->listen(adminAccessProvider, [](const auto&, const auto&) {});
        profile.answer(u"admin"_s);
        test::drainEvents();
        NewsletterComposerPorts ports;
        // Every question is recorded, then answered from the queue, with yes once the queue is
        // empty. With `answers = {false}` the first real send is cancelled and the next one goes
        // through.
        ports.confirmSend = [this](NewsletterConfirmation c) -> QCoro::Task<bool> {
            confirmations.push_back(c);
            const bool yes = answers.empty() ? true : answers.front();
            if (!answers.empty())
                answers.pop_front();
            co_return yes;
        };
        ports.confirmPlainText = [this]() -> QCoro::Task<bool> {
            ++plainAsked;
            co_return convert;
        };
        ports.confirmReset = []() -> QCoro::Task<bool> { co_return true; };
        // Keeps the bounds the controller computed so that they can be checked apart from the day
        // picked. Nothing here holds `pickedDay` within them.
        ports.pickDay = [this](QDate first, QDate initial, QDate last) -> QCoro::Task<std::optional<QDate>> {
            dayBounds = {first, initial, last};
            co_return pickedDay;
        };
        ports.pickTime = [this](QTime initial) -> QCoro::Task<std::optional<QTime>> {
            timeAsked = initial;
            co_return pickedTime;
        };
        // The fixture shares ownership of the dialogs, so a test can answer a chooser while the
        // controller is still waiting on it.
        ports.fileDialogs = dialogs;
        composer = std::make_unique<NewsletterComposerController>(*container, backend.clock, ports);
        // The handler reads `sendReply` at each request rather than copying it here, so a test can
        // change the answer between sends without registering the route again.
        site.on("POST", kSend, [this](const test::RecordedRequest&) { return sendReply; });
    }
    // The spaces around the subject are deliberate: the confirmation and the request must both
    // carry the trimmed "Spring dispatch".
    void draft() {
        composer->setSubject(u"  Spring dispatch  "_s);
        composer->setContent(u"Hello"_s);
    }
    // Real sends and test sends post to the same path, so this counts both. Tests therefore
    // compare with an earlier count or index into the list.
    [[nodiscard]] QList<test::RecordedRequest> sends() const { return site.requestsTo(kSend); }
    // No status and an empty status look the same through this helper. Tests that need the absence
    // of a status ask the controller directly.
    [[nodiscard]] QString status() const { return composer->status().value_or(QString()); }
    // The picks must be in place before the task runs, because the port lambdas read them when the
    // controller asks.
    void schedule(QDate day, QTime time) {
        pickedDay = day;
        pickedTime = time;
        runTask(composer->schedule());
    }

    // Destruction runs in reverse, so the composer goes before the container and clock it refers
    // to, and the time zone is restored last. Keep `composer` below the members it uses.
    test::TimeZoneScope zone;
    TempDir dir;
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    test::ProfileScript profile;
    std::vector<qsizetype> uploaded;
    std::unique_ptr<ProviderContainer> container;
    ProviderListener keep;
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    std::unique_ptr<NewsletterComposerController> composer;
    ScriptedResponse sendReply = ScriptedResponse::json(200, R"({"recipients":12,"failed":0})");
    std::vector<NewsletterConfirmation> confirmations;
    std::deque<bool> answers;
    int plainAsked = 0;
    bool convert = true;
    std::tuple<QDate, QDate, QDate> dayBounds;
    std::optional<QTime> timeAsked;
    std::optional<QDate> pickedDay;
    std::optional<QTime> pickedTime;
};

// Each rule is tried through a test send, which needs no confirmation, so the number of requests
// alone tells whether the draft passed.
TEST_F(ComposerTest, LimitsAreCheckedBeforeAnyCall) {
    struct Case {
        const char* name;
        QString subject;
        QString content;
        bool image;
        bool passes;
    };
    const QString s150(150, u'a');
    // 150 characters, 151 units: the typing cap lets it through, the send limit does not.
    const QString s151 = QString(149, u'a') + u"\U0001F52A"_s;
    // The two blank-content cases differ only in the image: one image is enough to make a body
    // worth sending. In the last case the text alone is over the limit at 500,001 units, before
    // any paragraph tags are added.
    const std::vector<Case> cases{
        {"150 units", s150, u"Hi"_s, false, true},
        {"151 units", s151, u"Hi"_s, false, false},
        {"empty subject", QString(), u"Hi"_s, false, false},
        {"spaces only", u"   "_s, u"Hi"_s, false, false},
        {"blank content without images", u"S"_s, u" \n "_s, false, false},
        {"blank content with an image", u"S"_s, u" \n "_s, true, true},
        {"body over 500,000 units", u"S"_s, QString(500001, u'x'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case keeps images and status from leaking into the next one.
        // The default ports hold empty functions, which will do because a test send asks nothing.
        composer = std::make_unique<NewsletterComposerController>(*container, backend.clock,
                                                                  NewsletterComposerPorts{});
        // The server outlives the controllers, so requests from earlier cases have to be
        // subtracted.
        const qsizetype before = sends().size();
        composer->setSubject(c.subject);
        composer->setContent(c.content);
        if (c.image) {
            composer->setImageUrl(u"https://x.test/a.png"_s);
            runTask(composer->addImageUrl());
        }
        runTask(composer->send(u"test"_s));
        EXPECT_EQ(sends().size() - before, c.passes ? 1 : 0);
        if (!c.passes) {
            EXPECT_EQ(status(), newsletter_text::kLimits);
        }
    }
}

TEST_F(ComposerTest, TypingCapsCountCharactersNotUnits) {
    // An emoji of two units and an accented letter of two code points count one each.
    const QString emoji = u"\U0001F52A"_s;
    // 160 emoji are 320 units and the 150 kept are 300. A cap counted in units would have stopped
    // after 75.
    composer->setSubject(emoji.repeated(160));
    EXPECT_EQ(composer->subject(), emoji.repeated(150));
    // The base letter and its combining accent must stay together: 301 pairs are 602 code points,
    // and the 300 pairs kept are 600.
    composer->setImageAlt(u"e\u0301"_s.repeated(301));
    EXPECT_EQ(composer->imageAlt(), u"e\u0301"_s.repeated(300));
}

TEST_F(ComposerTest, ScheduleRulesAndTheConfirmationPerAudience) {
    draft();
    // The 45 seconds are dropped, which leaves 06:00:00, the very minute the clock shows. The
    // label accepts that time, and only a real send refuses it.
    schedule(QDate(2026, 1, 1), QTime(6, 0, 45));
    EXPECT_EQ(std::get<0>(dayBounds), QDate(2026, 1, 1));
    EXPECT_EQ(std::get<2>(dayBounds), QDate(2027, 1, 1)) << "365 days ahead";
    // With no time set yet, the chooser starts one hour after the clock's 06:00. Once a time is
    // set it starts there instead, as the second call shows.
    EXPECT_EQ(timeAsked, QTime(7, 0)) << "an hour from now";
    EXPECT_EQ(composer->scheduleLabel(), u"Scheduled 2026-01-01 06:00"_s);
    runTask(composer->send(u"send"_s));
    EXPECT_EQ(status(), newsletter_text::kFuture) << "the current minute is not the future";
    // The future-time rule is applied before the question, so nobody is asked to confirm a
    // dispatch that cannot go out.
    EXPECT_TRUE(confirmations.empty());
    runTask(composer->send(u"test"_s));
    ASSERT_EQ(sends().size(), 1) << "a set time plays no part in a test";
    EXPECT_FALSE(sends()[0].jsonBody().contains("scheduledAt"));
    EXPECT_TRUE(confirmations.empty()) << "a test never asks";
    EXPECT_FALSE(composer->locked()) << "a test never locks";

    // Switching to this audience keeps the time already set, which is why the next chooser opens
    // at 06:00 and not at 07:00.
    composer->setAudience(u"users"_s);
    schedule(QDate(2026, 3, 1), QTime(15, 30));
    EXPECT_EQ(timeAsked, QTime(6, 0)) << "the set time's hour and minute";
    answers = {false};
    runTask(composer->send(u"send"_s));
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].title, u"Schedule dispatch?"_s);
    // The lines come in a fixed order: trimmed subject, audience label, time, then the audience's
    // extra line for a scheduled dispatch.
    EXPECT_EQ(
        confirmations[0].lines,
        (QStringList{
            u"Spring dispatch"_s, u"All users \u2014 announcement"_s,
            u"Send at 2026-03-01 15:30 (local time)."_s,
            u"Scheduled announcements send email only. Phone-only members will not receive a text pointer."_s}));
    EXPECT_EQ(sends().size(), 1) << "Cancel sends nothing";
    EXPECT_FALSE(composer->locked());
    EXPECT_FALSE(composer->confirming());

    // The queue of answers is empty by now, so this second attempt is confirmed.
    runTask(composer->send(u"send"_s));
    ASSERT_EQ(sends().size(), 2);
    const Json body = sends()[1].jsonBody();
    // On 1 March Chicago is still on standard time, six hours behind UTC, so 15:30 local becomes
    // 21:30Z. A date in summer time would be five hours behind.
    EXPECT_EQ(body["scheduledAt"], "2026-03-01T21:30:00.000Z");
    EXPECT_EQ(body["audience"], "users");
    EXPECT_EQ(body["subject"], "Spring dispatch");
    EXPECT_EQ(body["content"]["bodyHtml"], "<p>Hello</p>\n");
    // An empty preheader is left out of the request altogether rather than sent as an empty
    // string.
    EXPECT_FALSE(body["content"].contains("preheader"));
    EXPECT_TRUE(composer->locked()) << "a sent dispatch stays locked";
    // The wording follows the server's answer, not the request: this dispatch had a time, but the
    // scripted answer carries no `scheduled` flag, so it reads as submitted.
    EXPECT_EQ(status(), u"Dispatch submitted \u00b7 12 email recipients \u00b7 0 failed."_s);
    runTask(composer->send(u"send"_s));
    EXPECT_EQ(sends().size(), 2) << "locked";

    runTask(composer->reset());
    EXPECT_FALSE(composer->locked());
    EXPECT_EQ(composer->subject(), QString());
    EXPECT_EQ(composer->audience(), u"subscribers"_s);
    EXPECT_FALSE(composer->scheduled());
    EXPECT_FALSE(composer->status());

    draft();
    composer->setAudience(u"users"_s);
    schedule(QDate(2026, 3, 1), QTime(15, 30));
    composer->setAudience(kNewsletterOperational);
    EXPECT_FALSE(composer->scheduled()) << "operational clears the time";
    confirmations.clear();
    runTask(composer->send(u"send"_s));
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].title, u"Send dispatch?"_s);
    // Skips the subject line. The size check below shows that an unscheduled dispatch still ends
    // with an extra line of its own.
    EXPECT_EQ(confirmations[0].lines.mid(1, 2),
              (QStringList{u"All users \u2014 operational"_s, u"Send now."_s}));
    EXPECT_EQ(confirmations[0].lines.size(), 4);
    EXPECT_FALSE(sends().back().jsonBody().contains("scheduledAt"));
}

// The lock guards against sending twice. A clear refusal leaves the draft open for correction,
// while an outcome that leaves delivery in doubt keeps it locked.
TEST_F(ComposerTest, ARealSendLocksUnlessTheServerRefusedIt) {
    struct Case {
        const char* name;
        ScriptedResponse reply;
        bool locked;
        QString status;
        bool answerLost = false;
    };
    const QString uncertain = u"Bad state: "_s + newsletter_text::kUncertain;
    // Every failing code carries the same message, so the status shows which path was taken: a
    // refusal repeats the server's words, a doubtful outcome replaces them with the warning about
    // Send history.
    auto failing = [](int code) {
        return ScriptedResponse::json(code, R"({"error":"x","message":"Refused here."})");
    };
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    // The last row copies `sendReply` while it still holds the fixture's success answer, before
    // the loop starts to overwrite it.
    const std::vector<Case> cases{
        {"400", failing(400), false, u"Refused here."_s},
        {"407", failing(407), false, u"Refused here."_s},
        {"422", failing(422), false, u"Refused here."_s},
        {"408", failing(408), true, uncertain},
        {"409", failing(409), true, uncertain},
        {"503", failing(503), true, uncertain},
        {"no answer", dropped, true, uncertain},
        // Sent by the server, its answer lost: the dispatch must not go out a second time.
        {"answer lost after sending", sendReply, true, uncertain, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lock belongs to the controller, so a locked case would block the ones after it if
        // they shared one.
        composer = std::make_unique<NewsletterComposerController>(
            *container, backend.clock,
            NewsletterComposerPorts{.confirmSend = [](auto) -> QCoro::Task<bool> { co_return true; }});
        draft();
        sendReply = c.reply;
        if (c.answerLost)
            site.loseNextAnswer("POST", kSend);
        const qsizetype before = sends().size();
        runTask(composer->send(u"send"_s), std::chrono::seconds(60));
        // Exactly one more request, even when the connection drops: a send is not repeated
        // automatically, since the first may have been delivered.
        EXPECT_EQ(sends().size(), before + 1) << "the dispatch reached the server once";
        EXPECT_EQ(composer->locked(), c.locked);
        EXPECT_EQ(status(), c.status);
        EXPECT_FALSE(composer->busy());
        // A failing test never locks.
        if (!c.locked) {
            // The same failing reply is still in place. Only unlocked cases are tried, because a
            // controller that is already locked could not show whether the test locked it.
            runTask(composer->send(u"test"_s), std::chrono::seconds(60));
            EXPECT_FALSE(composer->locked());
        }
    }
}

// The draft is valid, so the role is the only thing that can stop this send. The check comes
// before the confirmation, the lock and the request.
TEST_F(ComposerTest, AStaffCheckFailureIsReportedBeforeAnythingLocks) {
    draft();
    profile.reload(*container);
    profile.answer(u"user"_s);
    test::drainEvents();
    runTask(composer->send(u"send"_s));
    EXPECT_EQ(status(), u"Bad state: Admin access required"_s);
    EXPECT_TRUE(confirmations.empty());
    EXPECT_FALSE(composer->locked());
    EXPECT_TRUE(sends().isEmpty());
}

TEST(NewsletterComposerText, ResultTexts) {
    // Parts missing from the answer are left out of the sentence, and values of the wrong type are
    // ignored: "yes" does not count as scheduled, and a text in place of the `sms` object adds
    // nothing.
    const std::vector<std::tuple<QString, const char*, QString>> cases{
        {u"test"_s, R"({"testedTo":"me@x.test"})", u"Test email sent to me@x.test."_s},
        {u"test"_s, R"({})", u"Test email sent."_s},
        {u"send"_s, R"({"scheduled":true})", u"Dispatch scheduled."_s},
        {u"send"_s, R"({"scheduled":"yes","recipients":3})",
         u"Dispatch submitted \u00b7 3 email recipients."_s},
        {u"send"_s, R"({"recipients":3,"failed":1,"sms":{"skipped":2}})",
         u"Dispatch submitted \u00b7 3 email recipients \u00b7 1 failed. Text pointers skipped: 2"_s},
        {u"send"_s, R"({"sms":{"sent":4,"failed":0}})",
         u"Dispatch submitted. Text pointers: 4 sent, 0 failed."_s},
        {u"send"_s, R"({"sms":"none"})", u"Dispatch submitted."_s},
    };
    for (const auto& [action, answer, text] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(newsletterSendResultText(action, Json::parse(answer)), text);
    }
}

TEST(NewsletterComposerText, AiAnswerShapes) {
    // An empty expectation means the call must throw. One entry without its `angle` rejects the
    // whole list, and "news" reads `sections`, so the same entries under `topics` are refused.
    const std::vector<std::tuple<QString, const char*, std::optional<QString>>> cases{
        {u"draft"_s, R"({"body":"  Text  "})", u"Text"_s},
        {u"draft"_s, R"({"body":"   "})", std::nullopt},
        {u"draft"_s, R"({"body":3})", std::nullopt},
        {u"topics"_s, R"({"topics":[{"title":" A ","angle":"one"},{"title":"B","angle":"two"}]})",
         u"A\none\n\nB\ntwo"_s},
        {u"topics"_s, R"({"topics":[{"title":"A","angle":"one"},{"title":"B"}]})", std::nullopt},
        {u"topics"_s, R"({"topics":[]})", std::nullopt},
        {u"topics"_s, R"({"topics":["A"]})", std::nullopt},
        {u"news"_s, R"({"sections":[{"title":"N","body":"b"}]})", u"N\nb"_s},
        {u"news"_s, R"({"topics":[{"title":"N","body":"b"}]})", std::nullopt},
        {u"other"_s, R"({"body":"x"})", std::nullopt},
    };
    for (const auto& [mode, answer, text] : cases) {
        SCOPED_TRACE(answer);
        // Both outcomes are checked: a returned text must equal the expected one, which fails if
        // none was expected, and an exception is accepted only where none was.
        try {
            EXPECT_EQ(std::optional(newsletterAiText(mode, Json::parse(answer))), text);
        } catch (const std::exception& e) {
            EXPECT_FALSE(text);
            EXPECT_EQ(failureText(e), u"Format error: "_s + newsletter_text::kNoAiContent);
        }
    }
}

TEST_F(ComposerTest, AiTextIsAppendedAfterABlankLineInEitherMode) {
    // The first AI call gets this answer, whose second topic has no `angle`; the calls after it
    // get the draft body registered below.
    site.onceThen("POST", kAi,
                  ScriptedResponse::json(200, R"({"topics":[{"title":"A","angle":"x"},{"title":"B"}]})"));
    site.on("POST", kAi, ScriptedResponse::json(200, R"({"body":"New <text>"})"));
    composer->setContent(u"  Mine  "_s);
    runTask(composer->ai(u"topics"_s));
    EXPECT_EQ(composer->content(), u"  Mine  "_s) << "a bad entry changes nothing";
    EXPECT_EQ(status(), u"Format error: "_s + newsletter_text::kNoAiContent);
    runTask(composer->ai(u"draft"_s));
    // The existing text is trimmed before the blank line and the new text are added. In plain mode
    // the angle brackets stay as they are.
    EXPECT_EQ(composer->content(), u"Mine\n\nNew <text>"_s);
    EXPECT_FALSE(site.requestsTo(kAi).back().jsonBody().contains("prompt"));
    runTask(composer->toggleHtml(true));
    composer->setPrompt(u" about steel "_s);
    runTask(composer->ai(u"draft"_s));
    // The switch has already turned both paragraphs into escaped HTML, and the new text is escaped
    // and wrapped the same way before it is appended, so AI text cannot bring in markup of its
    // own.
    EXPECT_EQ(composer->content(), u"<p>Mine</p>\n<p>New &lt;text&gt;</p>\n\n<p>New &lt;text&gt;</p>"_s);
    EXPECT_EQ(site.requestsTo(kAi).back().jsonBody()["prompt"], "about steel");
}

TEST_F(ComposerTest, TheHtmlSwitchBothWays) {
    runTask(composer->toggleHtml(true));
    EXPECT_TRUE(composer->htmlMode());
    EXPECT_EQ(composer->content(), u"<p></p>"_s);
    composer->setContent(u"  "_s);
    runTask(composer->toggleHtml(false));
    EXPECT_EQ(plainAsked, 0) << "blank content asks nothing";
    EXPECT_FALSE(composer->htmlMode());

    composer->setContent(u"One\n\nTwo & three"_s);
    composer->setImageUrl(u"https://x.test/a.png"_s);
    runTask(composer->addImageUrl());
    runTask(composer->toggleHtml(true));
    EXPECT_EQ(composer->content(), u"<p>One</p>\n<p>Two &amp; three</p>"_s);
    // This image lives in the content itself, unlike the one added by URL. Only this one can turn
    // up as "[Image: B]" when the content becomes plain text.
    composer->setContent(composer->content() + u"<p><img src=\"https://x.test/b.png\" alt=\"B\"></p>"_s);
    convert = false;
    runTask(composer->toggleHtml(false));
    EXPECT_EQ(plainAsked, 1);
    EXPECT_TRUE(composer->htmlMode()) << "Cancel changes nothing";
    convert = true;
    runTask(composer->toggleHtml(false));
    EXPECT_FALSE(composer->htmlMode());
    EXPECT_EQ(composer->content(), u"One\n\nTwo & three\n\n[Image: B]"_s);
    EXPECT_EQ(composer->images().size(), 1u) << "the image list is never touched";
}

TEST_F(ComposerTest, ImagesByUrlUploadAndSearch) {
    composer->setImageUrl(u"http://x.test/a.png"_s);
    runTask(composer->addImageUrl());
    EXPECT_EQ(status(), u"Format error: "_s + newsletter_text::kHttpsOnly);
    // The scheme is right but the host is empty, so an HTTPS prefix alone is not enough.
    composer->setImageUrl(u"https:///a.png"_s);
    runTask(composer->addImageUrl());
    EXPECT_TRUE(composer->images().empty());

    composer->setImageUrl(u" https://x.test/a.png?w=1&h=2 "_s);
    composer->setImageAlt(u" A \"knife\" "_s);
    runTask(composer->addImageUrl());
    ASSERT_EQ(composer->images().size(), 1u);
    // The list holds the trimmed description and address unescaped, with quotes and `&` as typed.
    // A successful add then clears both inputs and the status.
    EXPECT_EQ(composer->images()[0], (NewsletterImage{u"A \"knife\""_s, u"https://x.test/a.png?w=1&h=2"_s}));
    EXPECT_EQ(composer->imageUrl(), QString());
    EXPECT_EQ(composer->imageAlt(), QString());
    EXPECT_FALSE(composer->status());

    // Trimming leaves one character, below the minimum of two. The 201 characters tried next fit
    // the typing cap of 600 but exceed the search limit of 200.
    composer->setPrompt(u" k "_s);
    runTask(composer->findImage());
    EXPECT_EQ(status(), u"Format error: "_s + newsletter_text::kFindImageBounds);
    composer->setPrompt(QString(201, u'k'));
    runTask(composer->findImage());
    EXPECT_TRUE(site.requestsTo(kImage).isEmpty()) << "refused before any call";

    // Three searches, three answers: the server's own message is shown if there is one, an answer
    // with neither message nor address gives the general text, and the last one adds an image.
    site.onceThen("POST", kImage, ScriptedResponse::json(200, R"({"message":"Nothing like that."})"));
    site.onceThen("POST", kImage, ScriptedResponse::json(200, R"({})"));
    site.on("POST", kImage, ScriptedResponse::json(200, R"({"url":"https://img.test/found.jpg"})"));
    composer->setPrompt(u"kk"_s);
    runTask(composer->findImage());
    EXPECT_EQ(status(), u"Format error: Nothing like that."_s);
    runTask(composer->findImage());
    EXPECT_EQ(status(), u"Format error: "_s + newsletter_text::kNoImage);
    composer->setImageAlt(u"Found"_s);
    runTask(composer->findImage());
    EXPECT_EQ(site.requestsTo(kImage).back().jsonBody()["query"], "kk");
    ASSERT_EQ(composer->images().size(), 2u);
    EXPECT_EQ(composer->images()[1], (NewsletterImage{u"Found"_s, u"https://img.test/found.jpg"_s}));

    // The chooser takes exactly 32 MiB and refuses a byte more.
    auto sparse = [this](const QString& name, qint64 size) {
        // Resizing sets the length without writing any content, which is enough here because the
        // size alone decides.
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    };
    // The task is started, not run to its end, because it waits for a dialog that the test answers
    // further down. The controller is passed as a parameter and not captured: the lambda is a
    // temporary that is gone before the coroutine resumes, while parameters live in the coroutine
    // frame.
    auto pick = test::startTask([](NewsletterComposerController& c) -> QCoro::Task<bool> {
        co_await c.pick();
        co_return true;
    }(*composer));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return dialogs->openDialogs() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(dialogs->requests().back().extensions, kAdminImageExtensions);
    dialogs->answer({sparse(u"big.png"_s, kAdminImageMaxBytes + 1)});
    ASSERT_TRUE(test::processEventsUntil([&] { return pick->has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(status(), u"Format error: "_s + kAdminImageLimitError);
    EXPECT_TRUE(uploaded.empty());
    composer->setImageAlt(u"Upload"_s);
    pick = test::startTask([](NewsletterComposerController& c) -> QCoro::Task<bool> {
        co_await c.pick();
        co_return true;
    }(*composer));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return dialogs->openDialogs() == 1; }, std::chrono::seconds(5)));
    dialogs->answer({sparse(u"exact.png"_s, kAdminImageMaxBytes)});
    // Allows more time than the refusal did, because this file of 32 MiB is read in full and
    // handed to the upload.
    ASSERT_TRUE(test::processEventsUntil([&] { return pick->has_value(); }, std::chrono::seconds(20)));
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(uploaded[0], kAdminImageMaxBytes);
    ASSERT_EQ(composer->images().size(), 3u);
    EXPECT_EQ(composer->images()[2].alt, u"Upload"_s);
    EXPECT_EQ(composer->imageAlt(), QString());

    composer->removeImage(0);
    EXPECT_EQ(composer->images().size(), 2u);
    // The first image was removed, so the found and uploaded ones follow in the order they were
    // added. Empty content still yields an empty paragraph, and each image gets a paragraph of its
    // own after it.
    EXPECT_EQ(composer->bodyHtml(),
              u"<p></p>\n<p><img src=\"https://img.test/found.jpg\" alt=\"Found\"></p>\n"
              u"<p><img src=\"https://cdn.test/knife-covers/me/newsletter/1.png\" alt=\"Upload\"></p>"_s);
}

} // namespace
} // namespace dadav
