// SPDX-License-Identifier: GPL-3.0-or-later
// The live draw on a manual clock against a scripted site: polling and its pauses, the lifecycle,
// the server's clock, the actions and their failures.
#include "features/giveaways/live_draw_controller.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "testing/fake_app_lifecycle.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs one LiveDrawController against a scripted site, with the controller's time held on a manual
// clock. A test scripts the answer for the presence path, runs a poll or an action, then reads the
// controller's state. Pauses and deadlines move only through clock.advance(), while a scripted
// reply's delay passes without it. Most steps therefore have two parts: set the clock or the route
// first, then let the event loop run until the work has ended.
const QString kMember = test::kScriptedMember;

// Runs the event loop until `condition` holds, for at most five seconds.
bool waitUntil(const std::function<bool()>& condition) {
    // Measures real time, since the manual clock stands still here and a condition that never came
    // true would otherwise loop forever.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        // Handles pending events for at most 20 ms and does not wait for new ones, so the
        // condition and the time limit are both tested again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// `extra` is pasted in as raw JSON after expires_at, so it must be empty or begin with a comma, as
// in `,"claimed_at":"x"`. None of the arguments is escaped.
Json attemptJson(const char* id, const char* giveaway, const char* user, const QString& expires,
                 const char* extra = "") {
    // One arg() call with all five values fills the places in a single pass, so a percent sign
    // inside a value is not taken for another place.
    return parseJson(QStringLiteral(R"({"id":"%1","giveaway_id":"%2","user_id":"%3","winner_name":"Ann",
        "giveaways":{"title":"Spring","prize":"A knife"},"expires_at":"%4"%5})")
                         .arg(QString::fromUtf8(id), QString::fromUtf8(giveaway), QString::fromUtf8(user),
                              expires, QString::fromUtf8(extra))
                         .toUtf8());
}

class LiveDrawTest : public ::testing::Test {
protected:
    LiveDrawTest() {
        // The controller is built but not started, so a test can run single polls by hand without
        // the schedule. Its callbacks read this fixture's members, which all exist by the time the
        // constructor body runs.
        controller = std::make_unique<LiveDrawController>(LiveDrawController::Services{
            .api = w.container->read(apiClientProvider),
            .member = [this] { return signedInUserId(*w.backend.client); },
            .lifecycle = lifecycle,
            .refreshInbox = [this] { ++inboxRefreshes; },
            .clock = &clock,
        });
        // Signing out posts to this route; the last test needs it to succeed.
        w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    }
    // Reads the clock at the moment of the call, so a time written into a reply does not move when
    // the clock is advanced later. A negative `from` gives a time in the past.
    QString at(std::chrono::milliseconds from) const { return (clock.nowUtc() + from).toIsoString(); }
    // `serverAhead` shifts only server_now; the attempts keep the deadlines they were built with.
    QByteArray reply(const std::vector<Json>& attempts, std::chrono::milliseconds serverAhead = 0ms) const {
        Json body{{"server_now", toStdString(at(serverAhead))}, {"attempts", Json::array()}};
        for (const Json& a : attempts)
            body["attempts"].push_back(a);
        return dumpJson(body);
    }
    int polls() const { return static_cast<int>(w.site.requestsTo(kGiveawayPresencePath).size()); }
    bool settle() {
        test::drainEvents();
        return !controller->polling();
    }

    test::ScriptedWindow w;
    test::ManualClock clock;
    std::shared_ptr<test::FakeAppLifecycle> lifecycle = std::make_shared<test::FakeAppLifecycle>();
    int inboxRefreshes = 0;
    // Declared last, so it is destroyed first, while the window, the clock and the lifecycle it
    // uses are still alive.
    std::unique_ptr<LiveDrawController> controller;
};

TEST_F(LiveDrawTest, OnePollAtATimeTheNextTwoSecondsAfterItEndsAndNoneInTheBackground) {
    ScriptedResponse slow = ScriptedResponse::json(200, reply({}));
    // Keeps the first poll in flight long enough for the second call to meet it.
    slow.delay = 200ms;
    w.site.on("GET", kGiveawayPresencePath, slow);
    controller->start();
    // start() leaves the first poll to the next event-loop turn, which this runs.
    test::drainEvents();
    EXPECT_TRUE(controller->polling());
    runTask(controller->poll()); // a second poll while one is in flight does nothing
    ASSERT_TRUE(waitUntil([&] { return !controller->polling(); }));
    EXPECT_EQ(polls(), 1);

    w.site.on("GET", kGiveawayPresencePath, ScriptedResponse::json(200, reply({})));
    // The clock did not move during the first poll, so the pause runs from zero: 1999 ms is one
    // short of kPollPause and the next advance lands exactly on 2000 ms.
    clock.advance(1999ms);
    test::drainEvents();
    EXPECT_EQ(polls(), 1);
    clock.advance(1ms);
    // Waits for the second poll to end as well, so that the lifecycle change below meets an idle
    // controller and not a request in flight.
    ASSERT_TRUE(waitUntil([&] { return polls() == 2 && !controller->polling(); }));

    lifecycle->set(AppLifecycleState::Inactive);
    // Ten seconds would hold five pauses of two seconds, so a timer left armed would show up in
    // the count.
    clock.advance(10s);
    test::drainEvents();
    EXPECT_EQ(polls(), 2) << "no poll while the app is not in front";
    lifecycle->set(AppLifecycleState::Resumed);
    // The clock is not advanced after the resume, so the third poll comes from the resume itself
    // and not from a pause running out.
    ASSERT_TRUE(waitUntil([&] { return polls() == 3; })) << "one poll at once on resume";
}

TEST_F(LiveDrawTest, KeepsOneAttemptPerGiveawayEstimatesTheServersClockAndRefreshesTheInboxOnce) {
    // The first two attempts share giveaway g1 and differ in id and user; only the earlier one in
    // the reply may survive.
    const Json first = attemptJson("a1", "g1", "m1", at(60s));
    const Json duplicate = attemptJson("a2", "g1", "m2", at(60s));
    const Json other = attemptJson("a3", "g2", "m3", at(60s));
    // The request takes 3 ms on the clock: 1 ms counts to its midpoint; the server runs 30 s ahead.
    w.site.on("GET", kGiveawayPresencePath, [&](const test::RecordedRequest&) {
        // The body is built before the clock moves, so server_now is the request's start plus
        // 30,003 ms. Advancing first would push it, and the expected offset, 3 ms further.
        const QByteArray body = reply({first, duplicate, other}, 30s + 3ms);
        clock.advance(3ms);
        return ScriptedResponse::json(200, body);
    });
    runTask(controller->poll());
    ASSERT_EQ(controller->attempts().size(), 2u);
    EXPECT_EQ(json::text(controller->attempts().at(0), "id"), u"a1"_s);
    EXPECT_EQ(json::text(controller->attempts().at(1), "id"), u"a3"_s);
    // The midpoint is taken in whole milliseconds: 3 / 2 gives 1, and 30,003 - 1 leaves 30,002 ms.
    EXPECT_EQ(controller->offset(), std::chrono::microseconds(30s + 2ms));
    EXPECT_EQ(inboxRefreshes, 0);

    // The same attempt as a1 above, now with confirmed_at. The refresh hangs on this change from
    // unconfirmed to confirmed, which the second of the two polls no longer sees.
    const Json confirmed =
        attemptJson("a1", "g1", "m1", at(60s), R"(,"confirmed_at":"2026-01-01T12:00:00Z")");
    w.site.on("GET", kGiveawayPresencePath, ScriptedResponse::json(200, reply({confirmed})));
    runTask(controller->poll());
    runTask(controller->poll());
    EXPECT_EQ(inboxRefreshes, 1) << "a confirmation refreshes the inbox once, not on every poll";

    w.site.on("GET", kGiveawayPresencePath, ScriptedResponse::json(503, R"({"message":"down"})"));
    runTask(controller->poll());
    EXPECT_EQ(controller->pollError(), kLiveDrawReconnecting);
    // One attempt is the list from the confirmed reply; a failed poll sets the error without
    // touching it.
    EXPECT_EQ(controller->attempts().size(), 1u) << "the last good list stays";
    // An empty list is still a good reply, so it clears the error.
    w.site.on("GET", kGiveawayPresencePath, ScriptedResponse::json(200, reply({})));
    runTask(controller->poll());
    EXPECT_EQ(controller->pollError(), std::nullopt);
}

TEST_F(LiveDrawTest, CountdownsRoundUpAndStayInsideTheirWindow) {
    // A part of a second counts as a whole one: 2200 ms gives 3 and 400 ms gives 1, while a past
    // deadline stops at 0. Ten minutes is 600 s, cut to 120 before the claim and 240 after it; 100
    // s lies inside the window and stays.
    const struct {
        std::chrono::milliseconds left;
        const char* extra;
        int seconds;
        const char* text;
    } cases[] = {
        {2200ms, "", 3, "0:03"},
        {400ms, "", 1, "0:01"},
        {0ms, "", 0, "0:00"},
        {-5000ms, "", 0, "0:00"},
        {10min, "", 120, "2:00"},
        {10min, R"(,"claimed_at":"2026-01-01T12:00:00Z")", 240, "4:00"},
        {100s, R"(,"claimed_at":"2026-01-01T12:00:00Z")", 100, "1:40"},
    };
    for (const auto& c : cases) {
        // No poll has run, so the offset is zero, and the clock stands still between building the
        // deadline and reading it. The results are exact.
        const Json attempt = attemptJson("a1", "g1", "m1", at(c.left), c.extra);
        EXPECT_EQ(controller->secondsLeft(attempt), c.seconds) << c.left.count();
        EXPECT_EQ(liveDrawTimerText(controller->secondsLeft(attempt)), QString::fromUtf8(c.text));
    }
    // The claim deadline is 5 s away and the verification one 200 s, so a result of 5 would mean
    // the wrong field was read.
    Json verifying = attemptJson("a1", "g1", "m1", at(5s), R"(,"claimed_at":"2026-01-01T12:00:00Z")");
    verifying["verification_expires_at"] = toStdString(at(200s));
    EXPECT_EQ(controller->secondsLeft(verifying), 200) << "the verification deadline replaces the claim one";
}

TEST_F(LiveDrawTest, CardsShowEachViewerTheirOwnControls) {
    const Json selected = attemptJson("a1", "g1", "m1", at(60s), R"(,"verification_code":"DADAV-1")");
    const Json claimed =
        attemptJson("a1", "g1", "m1", at(60s), R"(,"claimed_at":"x","verification_code":"DADAV-1")");
    const Json confirmed = attemptJson("a1", "g1", "m1", at(60s), R"(,"claimed_at":"x","confirmed_at":"y")");
    // Fields left out of `expected` are false or empty. An empty timer means the plain countdown
    // for `seconds`, so only the verified case names its own text.
    const struct {
        const char* name;
        Json attempt;
        std::optional<QString> viewer;
        int seconds;
        LiveDrawCard expected;
    } cases[] = {
        {"mine, selected",
         selected,
         u"m1"_s,
         60,
         {.status = u"Selected — awaiting claim"_s, .code = u"DADAV-1"_s, .copyCode = true, .claim = true}},
        {"mine, claimed",
         claimed,
         u"m1"_s,
         60,
         {.status = u"Claimed — awaiting verification"_s,
          .code = u"DADAV-1"_s,
          .copyCode = true,
          .help = true,
          .check = true}},
        {"another member's",
         claimed,
         u"m2"_s,
         60,
         {.status = u"Claimed — awaiting verification"_s, .code = u"DADAV-1"_s}},
        {"signed out",
         selected,
         std::nullopt,
         60,
         {.status = u"Selected — awaiting claim"_s, .code = u"DADAV-1"_s, .signIn = true}},
        {"mine, verified",
         confirmed,
         u"m1"_s,
         60,
         {.timer = u"VERIFIED!"_s,
          .status = u"Winner verified. Open your private shipping link in the DADAV inbox."_s,
          .shipping = true}},
        {"mine, expired",
         selected,
         u"m1"_s,
         0,
         {.status = u"Time expired. The host can draw another entrant."_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The seconds are passed in and not worked out from expires_at. That is how the expired
        // case can use an attempt whose deadline is still 60 s ahead; it also carries a code,
        // which must vanish at zero.
        const LiveDrawCard card = liveDrawCard(c.attempt, c.viewer, c.seconds);
        EXPECT_EQ(card.title, u"Spring"_s);
        EXPECT_EQ(card.winnerName, u"Ann"_s);
        EXPECT_EQ(card.prize, u"A knife"_s);
        EXPECT_EQ(card.timer, c.expected.timer.isEmpty() ? liveDrawTimerText(c.seconds) : c.expected.timer);
        EXPECT_EQ(card.status, c.expected.status);
        EXPECT_EQ(card.code, c.expected.code);
        // The instructions come and go with the code, whoever is looking.
        EXPECT_EQ(card.instructions.has_value(), c.expected.code.has_value());
        EXPECT_EQ(card.copyCode, c.expected.copyCode);
        EXPECT_EQ(card.claim, c.expected.claim);
        EXPECT_EQ(card.help, c.expected.help);
        EXPECT_EQ(card.check, c.expected.check);
        EXPECT_EQ(card.shipping, c.expected.shipping);
        EXPECT_EQ(card.signIn, c.expected.signIn);
    }
}

// An action raises the generation: a poll that began before it cannot overwrite its attempt.
TEST_F(LiveDrawTest, APollThatStraddlesAnActionIsDropped) {
    // The attempt belongs to the signed-in member, who is also the viewer passed to act(). The
    // bytes behind constData() live until the end of this statement, long enough for the call.
    const Json selected = attemptJson("a1", "g1", kMember.toUtf8().constData(), at(60s));
    w.site.on("GET", kGiveawayPresencePath, ScriptedResponse::json(200, reply({selected})));
    runTask(controller->poll());

    ScriptedResponse stale = ScriptedResponse::json(200, reply({selected}));
    stale.delay = 300ms;
    w.site.on("GET", kGiveawayPresencePath, stale);
    const Json claimed =
        attemptJson("a1", "g1", kMember.toUtf8().constData(), at(60s), R"(,"claimed_at":"x")");
    w.site.on("POST", kGiveawayPresencePath,
              ScriptedResponse::json(
                  200, dumpJson(Json{{"server_now", toStdString(at(0ms))}, {"attempt", claimed}})));
    // The task starts running when it is called, so the GET is on its way before the claim begins.
    // Its 300 ms delay lets the claim finish first.
    auto polling = controller->poll();
    runTask(controller->act(selected, kMember, u"claim"_s));
    // The stale reply must have been handled before the checks below, or they would pass without
    // testing anything.
    runTask(std::move(polling));
    ASSERT_EQ(controller->attempts().size(), 1u);
    EXPECT_TRUE(json::member(controller->attempts().front(), "claimed_at")) << "the stale poll was dropped";
    // The claim was sent after the GET, so it is the last request. The whole body is compared,
    // which also proves that no channel is sent when none is given.
    EXPECT_EQ(
        w.site.last().jsonBody(),
        parseJson(QStringLiteral(R"({"action":"claim","id":"a1","viewer_id":"%1"})").arg(kMember).toUtf8()));

    w.site.on("POST", kGiveawayPresencePath,
              ScriptedResponse::json(
                  200, dumpJson(Json{{"server_now", toStdString(at(0ms))}, {"attempt", claimed}})));
    // The spaces around the channel are trimmed before it is sent.
    runTask(controller->act(claimed, kMember, u"verify"_s, u"  @mychannel "_s));
    EXPECT_EQ(json::text(w.site.last().jsonBody(), "channel"), u"@mychannel"_s);
}

TEST_F(LiveDrawTest, ActionFailuresSayWhatToDo) {
    const Json selected = attemptJson("a1", "g1", kMember.toUtf8().constData(), at(60s));
    // A refusal shows the server's message, or a general line when the JSON has none. A 502 with
    // plain text and a request without an answer both count as connection trouble.
    const struct {
        ScriptedResponse answer;
        bool answering;
        QString message;
    } cases[] = {
        {ScriptedResponse::json(409, R"({"message":"Someone else was drawn."})"), true,
         u"Someone else was drawn."_s},
        {ScriptedResponse::json(409, R"({"error":"x"})"), true, u"Unable to continue. Retry now."_s},
        {ScriptedResponse::text(502, "bad gateway"), true,
         u"Check your connection and retry before the timer expires."_s},
        {ScriptedResponse::json(200, "{}"), false,
         u"Check your connection and retry before the timer expires."_s},
    };
    for (const auto& c : cases) {
        w.site.on("POST", kGiveawayPresencePath, c.answer);
        w.site.setAnswering(c.answering);
        runTask(controller->act(selected, kMember, u"claim"_s), 30s);
        EXPECT_EQ(controller->message(), c.message);
        EXPECT_FALSE(controller->busy());
    }
    // The last case switched answers off; the late reply below needs them on.
    w.site.setAnswering(true);

    // The member signs out while the claim is on its way: nothing is shown for them.
    ScriptedResponse late = ScriptedResponse::json(409, R"({"message":"late"})");
    late.delay = 300ms;
    w.site.on("POST", kGiveawayPresencePath, late);
    // The action runs up to its first wait inside this call, so the message left by the last case
    // is already gone on the next line.
    auto acting = controller->act(selected, kMember, u"claim"_s);
    EXPECT_EQ(controller->message(), std::nullopt) << "cleared as the action starts";
    // From here `member` no longer returns kMember, so the 409 that arrives later has no viewer to
    // be shown to.
    runTask(w.backend.client->auth().signOut());
    runTask(std::move(acting));
    EXPECT_EQ(controller->message(), std::nullopt);
}

} // namespace
} // namespace dadav
