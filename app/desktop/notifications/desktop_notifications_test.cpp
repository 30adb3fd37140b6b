// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/notifications/desktop_notifications.h"

#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "desktop/channels/host_channels.h"
#include "engine/binary_messenger.h"
#include "features/creators/creators_providers.h"
#include "features/inbox/inbox_repository.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/market/market_providers.h"
#include "features/messages/messages_providers.h"
#include "features/social/social_providers.h"
#include "testing/fake_desktop_notifier.h"
#include "testing/log_capture.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_host_channel.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;
using test::runTask;

// Checks how inbox activity becomes desktop alerts and how a click on an alert leads back into the
// app. The fixture tests drive a DesktopNotifications through FakeAlertSystem's callbacks and a
// hand-moved clock, so polls, time-outs and retries happen at exact seconds. Other tests call the
// staff announcement filter, the tap route check and the refresh function directly. The last tests
// build the service from its provider over a scripted backend, where answers arrive in real time.
// Throughout, an account must be set and alerts turned on for it before anything polls, and the
// first poll records without alerting.
const QString kMember = QStringLiteral("member-1");
// The site that staff announcement links are compared with: a creator link on another host does
// not give its video's route.
const QString kSite = QStringLiteral("https://dadav.example/");

// Moves the backend's clock on a second at a time, at most `seconds`, until `done`.
void advanceUntil(test::ManualClock& clock, int seconds, const std::function<bool()>& done) {
    // The condition is tested before each step, so nothing moves if it already holds. A condition
    // that stays false makes this a fixed wait: 5 seconds of clock time, with up to 20 ms of real
    // event processing after each one.
    for (int second = 0; second < seconds && !done(); ++second) {
        clock.advance(1s);
        (void)test::processEventsUntil(done, 20ms);
    }
}

// Builds an unread event whose route follows from its type and id. The default creation time is an
// hour before the manual clock's start at 12:00, so ordinary events that alert in these tests do
// so because they were not seen before, not because they are recent.
ActivityItem item(ActivityType type, QString id, QString createdAt = QStringLiteral("2026-01-01T11:00:00Z")) {
    ActivityItem a;
    a.type = type;
    a.id = std::move(id);
    a.createdAt = std::move(createdAt);
    a.unread = true;
    switch (type) {
    case ActivityType::friendRequest:
    case ActivityType::comparisonInvite:
        a.route = QStringLiteral("/messages/friends");
        break;
    case ActivityType::message:
        // Reads a.id, not the parameter, which was moved from above and no longer has a dependable
        // value.
        a.route = QStringLiteral("/messages/c-") + a.id;
        break;
    case ActivityType::maintenance:
        a.route = QStringLiteral("/vault/") + a.id + QStringLiteral("/maintenance");
        break;
    }
    return a;
}

// Builds a staff announcement: a message with the admin flag, a subject and a kind. The route that
// item() filled in is taken away again, so the route in an alert has to come from the kind and the
// body.
ActivityItem staff(QString id, QString kind, QString createdAt, QString body) {
    ActivityItem a = item(ActivityType::message, std::move(id), std::move(createdAt));
    a.route.reset();
    a.isAdmin = true;
    a.subject = QStringLiteral("Spring drop");
    a.messageKind = std::move(kind);
    a.body = std::move(body);
    return a;
}

// The platform, the backend and the window, answering as a test sets them.
struct FakeAlertSystem {
    // One alert as it reached the platform. It is recorded after the failure and gate checks in
    // show, so an entry means the delivery finished.
    struct Shown {
        int id;
        QString title;
        QString body;
        QString payload;
    };

    std::vector<ActivityItem> activity;
    // While set, a load throws this text. An open loadGate is looked at first and hides it.
    std::optional<QString> loadFailure;
    // While set, a load hangs until the test completes it with the events to return. This is how a
    // test holds a poll in flight across a time-out or an account change.
    std::optional<Completer<std::vector<ActivityItem>>> loadGate;
    // Counted on entry, so loads that throw or hang are included. The tests use it as the number
    // of polls that got as far as loading.
    int loads = 0;

    std::vector<Shown> shown;
    std::optional<QString> showFailure;
    // Holds a delivery open. The alert joins shown only once the gate completes, which may be
    // after the service has stopped waiting for it.
    std::optional<Completer<void>> showGate;
    std::vector<int> cancelled;
    int cancelAlls = 0;

    std::optional<QString> initFailure;
    int initializations = 0;
    // The answer to both the permission request and the permission check.
    bool granted = true;

    std::optional<QString> activationFailure;
    int activations = 0;
    QStringList refreshed;

    // Read again at each call, so a test can change it between two polls.
    DesktopFeedPreferences feed{.feedEnabled = true, .creatorVideos = true};

    // The callbacks capture this, so the fake must stay in place and outlive the service that
    // holds them. A coroutine lambda also reaches its captures through the lambda object, so the
    // ops must still exist when a call held at a gate resumes.
    DesktopNotificationOps ops() {
        DesktopNotificationOps o;
        o.loadActivity = [this]() -> QCoro::Task<std::vector<ActivityItem>> {
            ++loads;
            if (loadGate)
                co_return co_await loadGate->future();
            if (loadFailure)
                throw std::runtime_error(loadFailure->toStdString());
            // A copy by name: returning the member itself would move it out.
            std::vector<ActivityItem> copy = activity;
            co_return copy;
        };
        // The texts are taken by value, which puts them in the coroutine's frame. They are still
        // valid when the call resumes after waiting at the gate.
        o.show = [this](int id, QString title, QString body, QString payload) -> QCoro::Task<void> {
            if (showFailure)
                throw std::runtime_error(showFailure->toStdString());
            if (showGate)
                co_await showGate->future();
            shown.push_back({id, title, body, payload});
        };
        o.cancelNotification = [this](int id) -> QCoro::Task<void> {
            cancelled.push_back(id);
            co_return;
        };
        o.cancelAll = [this]() -> QCoro::Task<void> {
            ++cancelAlls;
            co_return;
        };
        o.initialize = [this]() -> QCoro::Task<void> {
            // Counted before the failure is thrown, so the number covers attempts and not
            // successes.
            ++initializations;
            if (initFailure)
                throw std::runtime_error(initFailure->toStdString());
            co_return;
        };
        o.requestPermission = [this]() -> QCoro::Task<bool> { co_return granted; };
        o.hasPermission = [this]() -> QCoro::Task<bool> { co_return granted; };
        o.activateWindow = [this]() -> QCoro::Task<void> {
            ++activations;
            if (activationFailure)
                throw std::runtime_error(activationFailure->toStdString());
            co_return;
        };
        o.refreshRoute = [this](const QString& route) { refreshed.append(route); };
        o.feedPreferences = [this]() -> QCoro::Task<DesktopFeedPreferences> { co_return feed; };
        return o;
    }
};

class DesktopNotificationsTest : public ::testing::Test {
protected:
    DesktopNotificationsTest() {
        // Built in the constructor body, when all the members already exist. The preferences are
        // shared with the test, which can read what was stored or hand the same store to a second
        // instance.
        alerts = std::make_shared<DesktopNotifications>(fake.ops(), preferences, clock, kSite);
    }
    // Stops the service while the fake and the clock it works with are still alive, because
    // members are destroyed after this body ends.
    ~DesktopNotificationsTest() override { alerts->dispose(); }

    // Signed in with alerts on; the first (silent) poll has run.
    void startOn() {
        // The account comes first because the on/off setting is stored per member.
        runTask(alerts->setAccount(kMember));
        // A failed ASSERT here leaves startOn() and not the test that called it, so the test would
        // go on with alerts off.
        ASSERT_TRUE(runTask(alerts->enable()));
        drainEvents();
    }
    // One minute is the interval after a successful poll. After failures the interval is longer,
    // and those tests advance the clock themselves.
    void nextPoll() { clock.advance(60s); }
    // Text that is not a JSON object gives an empty object, so the comparison fails instead of the
    // parsing.
    [[nodiscard]] static QJsonObject payload(const QString& text) {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    FakeAlertSystem fake;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    test::ManualClock clock;
    std::shared_ptr<DesktopNotifications> alerts;
};

// Follows a member from signing in to the first alert. An event already there at the first poll is
// remembered silently, and a later one alerts exactly once.
TEST_F(DesktopNotificationsTest, OffUntilTheMemberTurnsThemOnAndTheFirstPollOnlyRecords) {
    fake.activity = {item(ActivityType::message, QStringLiteral("old"))};
    runTask(alerts->setAccount(kMember));
    EXPECT_FALSE(runTask(alerts->isEnabled()));
    // Ten poll intervals, so a timer started by signing in alone would have shown up as loads.
    clock.advance(10min);
    EXPECT_EQ(fake.loads, 0) << "nothing polls before the member turns alerts on";

    ASSERT_TRUE(runTask(alerts->enable()));
    drainEvents();
    // The key is spelled out instead of taken from prefKey(), so a change to its format, which
    // would lose the members' stored choice, fails here.
    EXPECT_EQ(preferences->getBool(QStringLiteral("desktop_alerts_enabled:member-1")), true);
    EXPECT_TRUE(runTask(alerts->isEnabled()));
    EXPECT_EQ(fake.loads, 1);
    EXPECT_TRUE(fake.shown.empty()) << "an unread message from before is not replayed";

    // Created at 11:00 like the event before it, and still new: ordinary events are told apart by
    // whether a poll has seen them, not by comparing their age with the last poll.
    fake.activity.push_back(item(ActivityType::message, QStringLiteral("m2")));
    nextPoll();
    ASSERT_EQ(fake.shown.size(), 1u);
    EXPECT_EQ(fake.shown[0].id, 1);
    EXPECT_EQ(fake.shown[0].title, QStringLiteral("DADAV"));
    EXPECT_EQ(fake.shown[0].body, QStringLiteral("New message"));
    EXPECT_EQ(payload(fake.shown[0].payload),
              (QJsonObject{{QStringLiteral("uid"), kMember},
                           {QStringLiteral("route"), QStringLiteral("/messages/c-m2")}}));

    // The fake returns both events again, as the inbox would while they stay unread, and neither
    // may alert.
    nextPoll();
    EXPECT_EQ(fake.shown.size(), 1u) << "an event alerts once";
}

// Pushes one new event per poll to check each text and route, then several at once to check the
// summary. Earlier events stay in the list, so each poll also proves that they are not offered
// again.
TEST_F(DesktopNotificationsTest, EachKindHasItsTextAndRouteAndSeveralEventsMakeOneAlert) {
    struct Case {
        ActivityItem event;
        const char* body;
        const char* route;
    };
    // An event without a route of its own leads to the inbox.
    ActivityItem noRoute = item(ActivityType::comparisonInvite, QStringLiteral("x"));
    noRoute.route.reset();
    // Read state counts for messages but not for invites: this one alerts, while the read message
    // further down does not.
    ActivityItem readInvite = item(ActivityType::comparisonInvite, QStringLiteral("ri"));
    readInvite.unread = false;
    const Case cases[] = {
        {item(ActivityType::friendRequest, QStringLiteral("f")), "New friend request", "/messages/friends"},
        {item(ActivityType::message, QStringLiteral("m")), "New message", "/messages/c-m"},
        {readInvite, "New vault comparison invite", "/messages/friends"},
        {item(ActivityType::maintenance, QStringLiteral("k")), "Maintenance reminder due",
         "/vault/k/maintenance"},
        {noRoute, "New vault comparison invite", "/inbox"},
    };
    startOn();
    int shown = 0;
    for (const Case& c : cases) {
        fake.activity.push_back(c.event);
        nextPoll();
        // The expected count rises with each case, and the macro evaluates its arguments once, so
        // the increment is safe inside it. After the five cases it stands at 5.
        ASSERT_EQ(fake.shown.size(), std::size_t(++shown)) << c.body;
        EXPECT_EQ(fake.shown.back().body, QString::fromUtf8(c.body));
        EXPECT_EQ(payload(fake.shown.back().payload).value(QStringLiteral("route")).toString(),
                  QString::fromUtf8(c.route));
    }

    ActivityItem read = item(ActivityType::message, QStringLiteral("read"));
    read.unread = false;
    fake.activity.push_back(read);
    nextPoll();
    EXPECT_EQ(fake.shown.size(), std::size_t(shown)) << "a read message gives no alert";

    // A reminder whose due date moved is a new event; with two others, one summary.
    ActivityItem moved = item(ActivityType::maintenance, QStringLiteral("k"), QStringLiteral("2026-01-02"));
    fake.activity.push_back(moved);
    fake.activity.push_back(item(ActivityType::friendRequest, QStringLiteral("f2")));
    fake.activity.push_back(item(ActivityType::message, QStringLiteral("m3")));
    fake.activity.push_back(item(ActivityType::message, QStringLiteral("m3"))); // the same event twice
    nextPoll();
    ASSERT_EQ(fake.shown.size(), std::size_t(shown + 1));
    EXPECT_EQ(fake.shown.back().title, QStringLiteral("DADAV"));
    // Four entries were added: the moved reminder, the friend request and the same message twice.
    // The repeated message counts once, which gives 3.
    EXPECT_EQ(fake.shown.back().body, QStringLiteral("3 new inbox alerts"));
    EXPECT_EQ(payload(fake.shown.back().payload).value(QStringLiteral("route")).toString(),
              QStringLiteral("/inbox"));
    // The five single alerts took ids 1 to 5, so the summary has id 6: an alert takes one id
    // however many events it sums up.
    EXPECT_EQ(fake.shown.back().id, shown + 1) << "ids count up from 1";
}

// Walks the retry interval through its doubling: 60 s after a success, then 120, 240, 480 and 960
// s, where it stays. Each wait is checked one second before its end and at its end.
TEST_F(DesktopNotificationsTest, FailuresLengthenTheIntervalUpTo16MinutesAndOnlyTheFirstIsLogged) {
    test::LogCapture log(QStringLiteral("dadav.desktop.alerts"));
    startOn();
    ASSERT_EQ(fake.loads, 1);
    fake.loadFailure = QStringLiteral("backend down");
    // The wait before each poll after 0, 1, 2, 3, 4 and 5 failures.
    for (const auto wait : {60s, 120s, 240s, 480s, 960s, 960s}) {
        // Stopping a second early shows that the poll does not come too soon, and the last second
        // shows that it does come. A single advance over the whole wait would show only the
        // second.
        const int before = fake.loads;
        clock.advance(wait - 1s);
        EXPECT_EQ(fake.loads, before) << "polled before " << wait.count() << " s";
        clock.advance(1s);
        EXPECT_EQ(fake.loads, before + 1) << "no poll at " << wait.count() << " s";
    }
    // Six polls failed in the loop and left one line, so a long outage does not fill the log.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("desktop alerts paused: backend down")});

    fake.loadFailure.reset();
    // The sixth failure left the wait at its 960 s limit, so this much time is needed before the
    // poll that succeeds.
    clock.advance(960s);
    const int afterSuccess = fake.loads;
    clock.advance(60s);
    EXPECT_EQ(fake.loads, afterSuccess + 1) << "a successful poll returns to the minute";

    // A load that never answers fails at its limit, as a failure.
    fake.loadGate.emplace();
    // The successful polls in between ended the first run of failures, so the next failure is
    // again the first of its run and is logged.
    log.clear();
    // The minute starts the poll, which then hangs at the gate. The next 15 seconds use up the
    // time a load is given.
    clock.advance(60s);
    clock.advance(15s);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("desktop alerts paused: The operation timed out")});
}

// Uses two service instances over one fake. The first has initialised before the failure is set,
// and the second meets it on its first poll.
TEST_F(DesktopNotificationsTest, AFailedInitialisationIsTriedAgainAtTheNextPoll) {
    test::LogCapture log(QStringLiteral("dadav.desktop.alerts"));
    runTask(alerts->setAccount(kMember));
    ASSERT_TRUE(runTask(alerts->enable()));
    fake.initFailure = QStringLiteral("notification plugin failed to initialize");
    // Started again for a new generation, on the instance that already initialised.
    EXPECT_EQ(fake.initializations, 1);

    // Shares the preferences in which alerts were just turned on, so setting the account is enough
    // to start it, as after a restart of the app.
    auto fresh = std::make_shared<DesktopNotifications>(fake.ops(), preferences, clock, kSite);
    runTask(fresh->setAccount(kMember)); // stored on: polls at once
    drainEvents();
    EXPECT_EQ(fake.initializations, 2);
    // The second instance's poll stopped at initialisation and never reached its load, so the
    // count is still the first instance's one.
    EXPECT_EQ(fake.loads, 1) << "only the first instance loaded";
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("desktop alerts paused: notification plugin failed to initialize")));
    fake.initFailure.reset();
    // One failure doubles the minute, so the retry comes after 120 s. The third attempt counted
    // next is this retry, after the first instance's success and this instance's failure.
    clock.advance(120s);
    EXPECT_EQ(fake.initializations, 3);
    // A lower bound, because the first instance keeps polling every minute on the same fake and
    // adds to the same counter.
    EXPECT_GE(fake.loads, 2);
    // The fixture disposes only its own instance, so this one has to be stopped here.
    fresh->dispose();
}

// Two deliveries of one event go wrong in different ways, first by an error and then by taking too
// long. The event must stay unseen each time until a delivery succeeds.
TEST_F(DesktopNotificationsTest, AFailedDeliveryOffersTheSameEventsAgainAndALateOneIsTakenDown) {
    test::LogCapture log(QStringLiteral("dadav.desktop.alerts"));
    startOn();
    fake.activity.push_back(item(ActivityType::friendRequest, QStringLiteral("f")));
    fake.showFailure = QStringLiteral("no server");
    nextPoll();
    EXPECT_TRUE(fake.shown.empty());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("desktop alert failed: no server")});

    fake.showFailure.reset();
    fake.showGate.emplace();
    // One failure so far makes the wait 120 s. The poll then loads normally and hangs while
    // showing the alert, and the following 15 s run out its time.
    clock.advance(120s);
    clock.advance(15s);
    EXPECT_EQ(fake.loads, 3);
    EXPECT_TRUE(fake.shown.empty());
    EXPECT_EQ(fake.cancelled, std::vector<int>{}) << "nothing to take down yet";
    // Lets the abandoned delivery finish. The alert does appear on the platform now, and the
    // service must remove it by its id, or the member would see the event twice after the retry.
    fake.showGate->complete();
    drainEvents();
    ASSERT_EQ(fake.shown.size(), 1u);
    EXPECT_EQ(fake.cancelled, std::vector<int>{fake.shown[0].id})
        << "shown after its time-out: removed again";

    fake.showGate.reset();
    // The error and the time-out are two failures in a row, which makes the wait 240 s.
    clock.advance(240s);
    ASSERT_EQ(fake.shown.size(), 2u) << "the time-out counted as a failure; the event is offered again";
    EXPECT_EQ(fake.shown[1].body, QStringLiteral("New friend request"));
}

// Changes account while a poll is in flight. Whatever the older account's work returns later must
// neither alert nor start polling for the new one.
TEST_F(DesktopNotificationsTest, AnAccountChangeDropsTheOlderWorkAndClearsTheAlertsShown) {
    startOn();
    fake.loadGate.emplace();
    clock.advance(60s);
    ASSERT_EQ(fake.loads, 2);

    runTask(alerts->setAccount(QStringLiteral("member-2")));
    // Still 1 in total, so the first sign-in, which had no member before it, cleared nothing.
    EXPECT_EQ(fake.cancelAlls, 1) << "a change away from a member removes their alerts";
    // The answer for member-1 arrives once member-2 is set. It holds a new event that would have
    // alerted had the account stayed.
    fake.loadGate->complete({item(ActivityType::friendRequest, QStringLiteral("f"))});
    drainEvents();
    EXPECT_TRUE(fake.shown.empty()) << "the first member's poll ends without effect";
    fake.loadGate.reset();
    clock.advance(30min);
    EXPECT_EQ(fake.loads, 2) << "member-2 has not turned alerts on";

    // Back to the first member: a new generation, whose first poll is silent again.
    fake.activity = {item(ActivityType::friendRequest, QStringLiteral("f"))};
    // There is no call to enable() here: member-1's stored choice is still on, so the poll starts
    // at once.
    runTask(alerts->setAccount(kMember));
    drainEvents();
    EXPECT_EQ(fake.loads, 3);
    EXPECT_TRUE(fake.shown.empty());

    runTask(alerts->disable());
    // Turning alerts off stores false and does not merely remove the key, since a missing value
    // would not compare equal to false.
    EXPECT_EQ(preferences->getBool(DesktopNotifications::prefKey(kMember)), false);
    clock.advance(30min);
    EXPECT_EQ(fake.loads, 3);
}

// Staff announcements have rules of their own: they count from the moment they are allowed, their
// ids are stored in the preferences, and their route and text come from the kind and body. Each
// step adds one announcement and runs one poll.
TEST_F(DesktopNotificationsTest, StaffAnnouncementsAlertOnlyWhenNewAllowedAndRecent) {
    // Before the first poll: marked seen, never alerts.
    fake.activity = {staff(QStringLiteral("d0"), QStringLiteral("drop"),
                           QStringLiteral("2026-01-01T11:59:00Z"), QStringLiteral("Old drop"))};
    startOn();
    // The seen ids are kept in the preferences, so an announcement recorded silently here stays
    // known to a later instance.
    EXPECT_EQ(preferences->getStringList(DesktopFeedAlerts::prefKey(kMember)),
              QStringList{QStringLiteral("d0")});

    // Created at 12:00:30, between the start at 12:00 and the poll at 12:01, so it is new and not
    // in the future. The body gives its first line of plain text: the bracketed line and the bare
    // link are passed over, and the spaces around the text are trimmed.
    fake.activity.push_back(staff(QStringLiteral("d1"), QStringLiteral("drop"),
                                  QStringLiteral("2026-01-01T12:00:30Z"),
                                  QStringLiteral("[banner]\nhttps://x\n  Knives out at noon  \nmore")));
    nextPoll();
    ASSERT_EQ(fake.shown.size(), 1u);
    EXPECT_EQ(fake.shown[0].title, QStringLiteral("Spring drop"));
    EXPECT_EQ(fake.shown[0].body, QStringLiteral("Knives out at noon"));
    EXPECT_EQ(payload(fake.shown[0].payload).value(QStringLiteral("route")).toString(),
              QStringLiteral("/market/drops"));

    struct Case {
        const char* body;
        const char* route;
    };
    // A video's route is taken from a link in the body when it is on kSite and its id has exactly
    // 11 characters. The third link has 12, and it must not be cut down to an 11-character id that
    // names another video. Without a usable link the alert leads to the creators page.
    const Case videos[] = {
        {"Watch https://dadav.example/creators?v=abcdefghijk now", "/creators?v=abcdefghijk"},
        {"(https://dadav.example/creators?v=abcdefghijk)", "/creators?v=abcdefghijk"},
        {"https://dadav.example/creators?v=abcdefghijkl", "/creators"},
        {"https://other.example/creators?v=abcdefghijk", "/creators"},
        {"", "/creators"},
    };
    // Kept after the loop, when it is 5: the drop before it plus these videos make 1 + n alerts,
    // and the later checks count from there.
    int n = 0;
    for (const Case& c : videos) {
        // Created at the current clock time, so at the poll a minute later it is both recent and
        // newer than the moment videos were allowed.
        fake.activity.push_back(staff(QStringLiteral("v%1").arg(++n), QStringLiteral("creator_video"),
                                      clock.nowUtc().toIsoString(), QString::fromUtf8(c.body)));
        nextPoll();
        ASSERT_EQ(fake.shown.size(), std::size_t(1 + n)) << c.body;
        EXPECT_EQ(payload(fake.shown.back().payload).value(QStringLiteral("route")).toString(),
                  QString::fromUtf8(c.route))
            << c.body;
    }
    // The last video has an empty body, so the alert falls back to a fixed text for its kind.
    EXPECT_EQ(fake.shown.back().body, QStringLiteral("New video in Dir Ozeda"));

    // Creator videos turned off: only drops alert.
    fake.feed.creatorVideos = false;
    fake.activity.push_back(staff(QStringLiteral("v9"), QStringLiteral("creator_video"),
                                  clock.nowUtc().toIsoString(), QStringLiteral("x")));
    nextPoll();
    EXPECT_EQ(fake.shown.size(), std::size_t(1 + n));
    // Unlike the video just held back, a drop still alerts, which shows that the creator switch
    // covers its own kind alone. With an empty body it gets the fixed text for drops.
    fake.activity.push_back(
        staff(QStringLiteral("d2"), QStringLiteral("drop"), clock.nowUtc().toIsoString(), {}));
    nextPoll();
    ASSERT_EQ(fake.shown.size(), std::size_t(2 + n));
    EXPECT_EQ(fake.shown.back().body, QStringLiteral("New Drops activity"));

    // Feed alerts off: none, and a staff message is never an ordinary message alert.
    fake.feed = DesktopFeedPreferences::off();
    // It is also an unread message, so if the ordinary alerts did not leave out staff messages it
    // would appear as a new message.
    fake.activity.push_back(
        staff(QStringLiteral("d3"), QStringLiteral("drop"), clock.nowUtc().toIsoString(), {}));
    nextPoll();
    EXPECT_EQ(fake.shown.size(), std::size_t(2 + n));
}

// Calls the announcement filter directly, without polling, to test its edges to the second. The
// clock starts at 2026-01-01 12:00:00.
TEST(DesktopFeedAlerts, EligibleOnlyAfterTheKindWasAllowedAndWithinADay) {
    test::ManualClock clock;
    auto preferences = std::make_shared<InMemoryPreferences>();
    DesktopFeedAlerts feed(preferences, clock);
    const DesktopFeedPreferences on{.feedEnabled = true, .creatorVideos = true};
    // Dereferences the result at once: from() has to accept the announcement, which holds for the
    // drops built here.
    auto drop = [](QString id, QString created, bool unread = true) {
        ActivityItem a = staff(std::move(id), QStringLiteral("drop"), std::move(created), {});
        a.unread = unread;
        return *DesktopFeedAlert::from(a, kSite);
    };
    // The clock has not moved since the filter was made, so the creation time and the moment of
    // allowing are both 12:00:00. The comparison is strict, and equal times do not qualify.
    EXPECT_TRUE(feed.pending(kMember, {drop(QStringLiteral("a"), clock.nowUtc().toIsoString())}, on).empty())
        << "created at the moment the kind was allowed: not after it";
    // Now 2026-01-02 13:00:00, so the 24-hour limit lies at 13:00 the day before. That is an hour
    // after the kind was allowed, which leaves age as the deciding rule for the two cases around
    // the limit.
    clock.advance(25h);
    const QString now = clock.nowUtc().toIsoString();
    struct Case {
        DesktopFeedAlert alert;
        bool pending;
    };
    // The limit itself still counts and one second more does not, nor does one second into the
    // future. A time that cannot be parsed is refused, not treated as new.
    const Case cases[] = {
        {drop(QStringLiteral("fresh"), now), true},
        {drop(QStringLiteral("day"), QStringLiteral("2026-01-01T13:00:00Z")), true}, // exactly 24 h old
        {drop(QStringLiteral("older"), QStringLiteral("2026-01-01T12:59:59Z")), false},
        {drop(QStringLiteral("future"), QStringLiteral("2026-01-02T13:00:01Z")), false},
        {drop(QStringLiteral("read"), now, false), false},
        {drop(QStringLiteral("garbled"), QStringLiteral("yesterday")), false},
    };
    // Each alert is asked about on its own and none is acknowledged, so asking leaves the seen ids
    // as they were.
    for (const Case& c : cases) {
        EXPECT_EQ(feed.pending(kMember, {c.alert}, on).size(), c.pending ? 1u : 0u)
            << c.alert.item.id.toStdString();
    }
    // Must come before the next check: asking with the feed off is what makes the filter forget
    // when the kind was allowed. The call after it allows the kind afresh at 13:00:00, the same
    // second in which the alert was created.
    EXPECT_TRUE(
        feed.pending(kMember, {drop(QStringLiteral("fresh"), now)}, DesktopFeedPreferences::off()).empty());
    EXPECT_TRUE(feed.pending(kMember, {drop(QStringLiteral("fresh"), now)}, on).empty())
        << "turned off and on again: allowed only from now";

    // The seen ids are capped at 512, the oldest leaving first.
    std::vector<DesktopFeedAlert> many;
    // One more than the cap, so exactly one id, id1, has to go.
    for (int i = 1; i <= 513; ++i)
        many.push_back(drop(QStringLiteral("id%1").arg(i), now));
    feed.acknowledge(kMember, many);
    // A missing list becomes an empty one, which fails the size check below before front() is
    // reached.
    const QStringList stored =
        preferences->getStringList(DesktopFeedAlerts::prefKey(kMember)).value_or(QStringList());
    ASSERT_EQ(stored.size(), 512);
    EXPECT_EQ(stored.front(), QStringLiteral("id2"));
    EXPECT_EQ(stored.back(), QStringLiteral("id513"));
    // The filter has not been asked about this member, so acknowledging for them stores nothing
    // and creates no key.
    feed.acknowledge(QStringLiteral("someone-else"), {drop(QStringLiteral("z"), now)});
    EXPECT_FALSE(preferences->contains(DesktopFeedAlerts::prefKey(QStringLiteral("someone-else"))));

    DesktopFeedAlerts again(preferences, clock);
    clock.advance(1s);
    EXPECT_TRUE(
        again.pending(kMember, {drop(QStringLiteral("id513"), clock.nowUtc().toIsoString())}, on).empty());
}

// Checks which payloads may open something. A payload must name the signed-in member and carry a
// route of a shape that alerts themselves use, and anything else yields no route.
TEST(DesktopNotificationsRoutes, ATapNamesItsMemberAndOneOfTheAlertRoutes) {
    struct Case {
        std::optional<QString> payload;
        std::optional<QString> route;
    };
    // Joins the texts into JSON without escaping them, so a backslash sequence in an argument is
    // decoded by the JSON parser. The "\\n" used below arrives as a real line break at the end of
    // the route.
    auto p = [](const char* uid, const char* route) -> QString {
        return QString::fromUtf8(R"({"uid":")") + QString::fromUtf8(uid) +
               QString::fromUtf8(R"(","route":")") + QString::fromUtf8(route) + QString::fromUtf8(R"("})");
    };
    // One route for each shape an alert can carry. Ids may hold hyphens and underscores, as in the
    // 11-character video id at the end.
    const QStringList good = {QStringLiteral("/inbox"),
                              QStringLiteral("/messages/friends"),
                              QStringLiteral("/messages/c-1_2"),
                              QStringLiteral("/vault/item-7/maintenance"),
                              QStringLiteral("/market/drops"),
                              QStringLiteral("/creators"),
                              QStringLiteral("/creators?v=abcdefghi_-")};
    for (const QString& route : good)
        EXPECT_EQ(DesktopNotifications::routeForTap(p("member-1", route.toUtf8().constData()), kMember),
                  route);
    // Each entry breaks one rule: no payload, not JSON, not an object, another member, an
    // incomplete or too deep vault path, a video id of the wrong length, a trailing line break, a
    // full address, a path that climbs with "..", or a route that is not text. A loose pattern
    // match would let several of these through.
    const std::optional<QString> bad[] = {
        std::nullopt,
        QStringLiteral("not json"),
        QStringLiteral("[1]"),
        p("member-2", "/inbox"),
        p("member-1", "/vault/item-7"),
        p("member-1", "/vault/a/b/maintenance"),
        p("member-1", "/creators?v=short"),
        p("member-1", "/inbox\\n"),
        p("member-1", "https://evil.example/inbox"),
        p("member-1", "/messages/../admin"),
        QStringLiteral(R"({"uid":"member-1","route":7})"),
    };
    for (const auto& payload : bad)
        EXPECT_EQ(DesktopNotifications::routeForTap(payload, kMember), std::nullopt)
            << payload.value_or(QStringLiteral("none")).toStdString();
    // With nobody signed in, even a well-formed payload has no member to match.
    EXPECT_EQ(DesktopNotifications::routeForTap(p("member-1", "/inbox"), std::nullopt), std::nullopt);
}

// The tap's refresh, as the service's refreshRoute runs it with the window's Ref.
const Provider<std::function<void(const QString&)>> tapRefreshProvider(
    [](Ref& ref) -> std::function<void(const QString&)> {
        // The Ref is copied into the function because the builder's parameter is gone by the time
        // the test calls it. Returning a function lets the test pick the route for each case.
        return [ref](const QString& route) { refreshDesktopAlertRoute(ref, route); };
    },
    {.name = "tapRefreshProvider"});

// Replaces each data provider with one that notes its name when it is built, opens them all, and
// then runs the refresh for one route. The names noted after that are exactly the providers the
// refresh made stale.
TEST(DesktopAlertRefresh, ATapMarksTheInboxCountsAndWhatItsRouteShowsStale) {
    using namespace Qt::StringLiterals;
    struct Case {
        const char* route;
        QStringList stale; // sorted
    };
    // The counts are refreshed for every route. A conversation or vault route refreshes its own id
    // alone, so c-2 and k-2 appear nowhere, and neither do the watches.
    const Case cases[] = {
        {"/inbox", {u"counts"_s, u"inbox"_s}},
        {"/messages/c-1", {u"conversations"_s, u"counts"_s, u"thread c-1"_s}},
        {"/vault/k-1/maintenance", {u"counts"_s, u"reminders k-1"_s}},
        {"/market/drops", {u"counts"_s, u"drops"_s, u"followed brands"_s}},
        {"/messages/friends", {u"counts"_s, u"friends"_s}},
        {"/creators", {u"counts"_s, u"creator feed"_s}},
        {"/creators?v=abcdefghi_-", {u"counts"_s, u"creator feed"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        // Declared before the container, whose overrides refer to it, so that it is destroyed
        // after them.
        QStringList built;
        ProviderContainer container({
            overrideWith(inboxCountsProvider,
                         [&built](Ref&) -> QCoro::Task<InboxCounts> {
                             built.append(QStringLiteral("counts"));
                             co_return InboxCounts{};
                         }),
            overrideWith(inboxActivityProvider,
                         [&built](Ref&) -> QCoro::Task<std::vector<ActivityItem>> {
                             built.append(QStringLiteral("inbox"));
                             co_return std::vector<ActivityItem>{};
                         }),
            overrideWith(conversationsProvider,
                         [&built](Ref&) -> QCoro::Task<std::vector<Conversation>> {
                             built.append(QStringLiteral("conversations"));
                             co_return std::vector<Conversation>{};
                         }),
            overrideWith(threadProvider,
                         [&built](Ref&, const QString& id) -> QCoro::Task<std::vector<Message>> {
                             built.append(QStringLiteral("thread ") + id);
                             co_return std::vector<Message>{};
                         }),
            overrideWith(maintenanceRemindersProvider,
                         [&built](Ref&, const QString& id) -> QCoro::Task<std::vector<Reminder>> {
                             built.append(QStringLiteral("reminders ") + id);
                             co_return std::vector<Reminder>{};
                         }),
            overrideWith(dropsProvider,
                         [&built](Ref&) -> QCoro::Task<std::vector<DropEvent>> {
                             built.append(QStringLiteral("drops"));
                             co_return std::vector<DropEvent>{};
                         }),
            overrideWith(followedBrandsProvider,
                         [&built](Ref&) -> QCoro::Task<QStringList> {
                             built.append(QStringLiteral("followed brands"));
                             co_return QStringList{};
                         }),
            overrideWith(watchesProvider,
                         [&built](Ref&) -> QCoro::Task<std::vector<ProductFollow>> {
                             built.append(QStringLiteral("watches"));
                             co_return std::vector<ProductFollow>{};
                         }),
            overrideWith(friendsProvider,
                         [&built](Ref&) -> QCoro::Task<std::vector<Friend>> {
                             built.append(QStringLiteral("friends"));
                             co_return std::vector<Friend>{};
                         }),
            overrideWith(creatorFeedProvider,
                         [&built](Ref&) -> QCoro::Task<CreatorFeed> {
                             built.append(QStringLiteral("creator feed"));
                             co_return CreatorFeed{};
                         }),
        });
        // Every screen that could be open, among them another conversation and another item.
        std::vector<ProviderListener> shown;
        // Listening keeps a provider in use, so one that goes stale is built again without another
        // read. The listeners are stored because a subscription that ended early would hide the
        // rebuild from the test.
        const auto show = [&](const auto& provider) {
            shown.push_back(container.listen(provider, [](const auto&, const auto&) {}));
            (void)container.read(provider);
        };
        show(inboxCountsProvider);
        show(inboxActivityProvider);
        show(conversationsProvider);
        show(threadProvider(QStringLiteral("c-1")));
        show(threadProvider(QStringLiteral("c-2")));
        show(maintenanceRemindersProvider(QStringLiteral("k-1")));
        show(maintenanceRemindersProvider(QStringLiteral("k-2")));
        show(dropsProvider);
        show(friendsProvider);
        show(followedBrandsProvider);
        show(watchesProvider);
        show(creatorFeedProvider);
        drainEvents();
        // One build for each of the twelve providers shown. This also proves that nothing is still
        // waiting to be built and could be mistaken for a refresh.
        ASSERT_EQ(built.size(), 12);
        // Drops the names from the first builds, leaving room for the rebuilds alone.
        built.clear();

        container.read(tapRefreshProvider)(QString::fromUtf8(c.route));
        drainEvents();
        // The order of the rebuilds does not matter, so both sides are compared sorted.
        built.sort();
        EXPECT_EQ(built, c.stale);
    }
}

// A tap is acted on only while its member is signed in with alerts on and its route is one of the
// alerts' own. The test meets these conditions one after another, and then makes the window's
// activation fail.
TEST_F(DesktopNotificationsTest, ATapBringsTheWindowForwardRefreshesAndOpensItsRoute) {
    test::LogCapture log(QStringLiteral("dadav.desktop.alerts"));
    QStringList opened;
    alerts->onNavigate = [&](const QString& route) { opened.append(route); };
    const QString tap = QStringLiteral(R"({"uid":"member-1","route":"/messages/c-9"})");

    runTask(alerts->handleTap(tap));
    EXPECT_EQ(fake.activations, 0) << "signed out: ignored";
    runTask(alerts->setAccount(kMember));
    runTask(alerts->handleTap(tap));
    EXPECT_EQ(fake.activations, 0) << "alerts off: ignored";

    ASSERT_TRUE(runTask(alerts->enable()));
    runTask(alerts->handleTap(tap));
    EXPECT_EQ(fake.activations, 1);
    EXPECT_EQ(fake.refreshed, QStringList{QStringLiteral("/messages/c-9")});
    EXPECT_EQ(opened, QStringList{QStringLiteral("/messages/c-9")});

    // An item's own page is a real-looking path, but alerts lead only to its maintenance page.
    runTask(alerts->handleTap(QStringLiteral(R"({"uid":"member-1","route":"/vault/knife-1"})")));
    EXPECT_EQ(fake.activations, 1) << "a route outside the alerts' own is ignored";

    fake.activationFailure = QStringLiteral("no window");
    runTask(alerts->handleTap(QStringLiteral(R"({"uid":"member-1","route":"/inbox"})")));
    EXPECT_EQ(opened.last(), QStringLiteral("/inbox")) << "opened although the window did not come forward";
    // Bringing the window forward is a courtesy: its failure is logged and the route still opens.
    // The taps ignored earlier left no line.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("desktop alert window activation failed: no window")});

    runTask(alerts->setAccount(std::nullopt));
    runTask(alerts->handleTap(tap));
    EXPECT_EQ(opened.size(), 2) << "a tap for a member who signed out does nothing";
}

// A window over the scripted backend whose desktop alerts are on for its member, shown through a
// fake system notifier.
struct AlertsWindow {
    // Set before the container creates the service, so setting the account starts polling without
    // a call to enable().
    AlertsWindow() { preferences->setBool(DesktopNotifications::prefKey(test::kScriptedMember), true); }

    // Each of these tables answers an empty list.
    void answerEmpty(std::initializer_list<const char*> tables) {
        for (const char* table : tables)
            backend.server.on("GET", QStringLiteral("/rest/v1/") + QString::fromUtf8(table),
                              test::ScriptedResponse::json(200, "[]"));
    }

    // The window's container, with `more` after the notifier.
    [[nodiscard]] std::unique_ptr<ProviderContainer> container(std::vector<Override> more) {
        // The container works with this object's backend, directory and site, so the AlertsWindow
        // must outlive it. The tests declare it first for that reason.
        return test::windowContainer(backend, dir)
            .preferences(preferences)
            .apiSiteUrl(site.url().toString())
            .with(overrideWithValue(desktopNotifierProvider, std::shared_ptr<DesktopNotifier>(notifier)))
            .with(std::move(more))
            .container();
    }

    test::ScriptedBackend backend;
    // Only its address is used, as the site's address, and no answers are set on it.
    test::ScriptedHttpServer site;
    TempDir dir;
    // Shared with the container, so the test can click alerts and read what was shown on the same
    // object the service uses.
    std::shared_ptr<test::FakeDesktopNotifier> notifier = std::make_shared<test::FakeDesktopNotifier>();
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
};

// Sends a click through the whole chain: the notifier, the service, the window channel and the
// providers that read the backend.
TEST(DesktopNotificationsProvider, AClickBringsTheWindowForwardRefreshesTheConversationAndOpensIt) {
    AlertsWindow w;
    auto& backend = w.backend;
    auto& notifier = w.notifier;
    engine::MessengerLink link;
    test::ScriptedHostChannel window(link.host(), QStringLiteral("app.dadav/desktop_window"));
    window.answerValue(QStringLiteral("activate"), engine::EncodableValue());
    w.answerEmpty({"conversation_members", "messages"});
    // The app gets one end of the link, and the scripted window channel answers on the other, in
    // the host's place.
    auto container = w.container({overrideWithValue(hostMessengerProvider, &link.app())});
    const std::shared_ptr<DesktopNotifications> alerts = container->read(desktopNotificationsProvider);
    EXPECT_EQ(notifier->initializations, 1) << "started with the service";
    QStringList opened;
    alerts->onNavigate = [&](const QString& route) { opened.append(route); };
    runTask(alerts->setAccount(test::kScriptedMember));

    const ProviderListener conversations =
        container->listen(conversationsProvider, [](const auto&, const auto&) {});
    const ProviderListener thread =
        container->listen(threadProvider(QStringLiteral("c1")), [](const auto&, const auto&) {});
    (void)container->read(conversationsProvider);
    (void)container->read(threadProvider(QStringLiteral("c1")));
    // The messages table is also read by the poll, so only requests for conversation c1 count as
    // reads of the thread.
    const auto threadReads = [&] {
        int n = 0;
        for (const auto& request : backend.server.requestsTo(QStringLiteral("/rest/v1/messages")))
            n += request.decodedQuery().contains(QStringLiteral("conversation_id=eq.c1")) ? 1 : 0;
        return n;
    };
    // The first read has to be over before the click, so that a second one can only be a refresh.
    ASSERT_TRUE(test::processEventsUntil([&] { return threadReads() == 1; }, 5s));
    // Polling reads this table too, so the check after the click looks for growth over this number
    // and not for an exact count.
    const auto members = backend.server.requestsTo(QStringLiteral("/rest/v1/conversation_members")).size();

    // Clicked first, so that if it were acted on, it would show up as a second activation or an
    // extra route below.
    notifier->click(QStringLiteral(R"({"uid":"someone-else","route":"/messages/c1"})"));
    notifier->click(QStringLiteral(R"({"uid":")") + test::kScriptedMember +
                    QStringLiteral(R"(","route":"/messages/c1"})"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !opened.isEmpty(); }, 5s));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/messages/c1")});
    EXPECT_EQ(window.count(QStringLiteral("activate")), 1) << "another member's alert is ignored";
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            return threadReads() == 2 &&
                   backend.server.requestsTo(QStringLiteral("/rest/v1/conversation_members")).size() >
                       members;
        },
        5s))
        << "the thread and the conversation list are read again";

    const ProviderListener inboxList =
        container->listen(inboxActivityProvider, [](const auto&, const auto&) {});
    (void)container->read(inboxActivityProvider);
    // Loading the inbox activity reads the friendships, so these requests show when the poll or
    // the list has loaded.
    const auto friendReads = [&] {
        return backend.server.requestsTo(QStringLiteral("/rest/v1/friendships")).size();
    };
    ASSERT_TRUE(test::processEventsUntil([&] { return friendReads() >= 2; }, 5s))
        << "the poll's and the list's";
    // Taken once both earlier loads have asked, so a higher number after the click comes from a
    // new load.
    const auto listed = friendReads();
    notifier->click(QStringLiteral(R"({"uid":")") + test::kScriptedMember +
                    QStringLiteral(R"(","route":"/inbox"})"));
    EXPECT_TRUE(test::processEventsUntil([&] { return opened.size() == 2 && friendReads() > listed; }, 5s))
        << "the inbox list is read again";
    // Stops the service before the link, the notifier and the backend go out of scope.
    alerts->dispose();
}

// Runs the service against scripted tables: the first poll finds no messages, then one appears and
// has to alert with its conversation's route.
TEST(DesktopNotificationsProvider, ANewIncomingMessageAfterTheFirstPollAlertsWithItsConversation) {
    AlertsWindow w;
    auto& backend = w.backend;
    auto& notifier = w.notifier;
    w.answerEmpty({"friendships", "vault_comparisons", "maintenance_reminders", "messages"});
    // A membership that was never read, so any incoming message in c1 is unread.
    backend.server.on("GET", QStringLiteral("/rest/v1/conversation_members"),
                      test::ScriptedResponse::json(200, R"([{"conversation_id":"c1","last_read_at":null}])"));
    // Polling and the backend share one clock, so advancing it both brings the next poll and keeps
    // the two in agreement about the time. The cast gives the override the pointer type the
    // provider holds.
    auto container =
        w.container({overrideWithValue(desktopClockProvider, static_cast<Clock*>(&backend.clock))});
    const std::shared_ptr<DesktopNotifications> alerts = container->read(desktopNotificationsProvider);
    runTask(alerts->setAccount(test::kScriptedMember));
    // The first poll, which only records, ends well within its limits.
    advanceUntil(backend.clock, 5, [] { return false; });
    EXPECT_TRUE(notifier->shown.empty());

    // Takes the place of the empty answer set before. The message is dated 12:00:30, after the
    // first poll, which fell within the first five seconds.
    backend.server.on(
        "GET", QStringLiteral("/rest/v1/messages"),
        test::ScriptedResponse::json(
            200, R"([{"id":"m1","conversation_id":"c1","created_at":"2026-01-01T12:00:30Z"}])"));
    // The backend answers in real time: the poll clock moves a second at a time, so no limit passes
    // while an answer is on its way.
    advanceUntil(backend.clock, 120, [&] { return !notifier->shown.empty(); });
    ASSERT_EQ(notifier->shown.size(), 1u);
    EXPECT_EQ(notifier->shown[0].body, QStringLiteral("New message"));
    EXPECT_EQ(
        QJsonDocument::fromJson(notifier->shown[0].payload.toUtf8()).object().value(QStringLiteral("route")),
        QStringLiteral("/messages/c1"));
    // An empty request list settles the check before front() is reached. Polling in the background
    // must not clear the unread state that the member has not looked at yet.
    EXPECT_TRUE(backend.server.requestsTo(QStringLiteral("/rest/v1/profiles")).isEmpty() ||
                backend.server.requestsTo(QStringLiteral("/rest/v1/profiles")).front().method != "PATCH")
        << "polling does not mark the inbox seen";
    alerts->dispose();
}

// The settings come from three places: background mode from the host, the general switch from the
// profile and creator videos from the notification preferences. Each case offers the same two
// announcements and compares what gets through.
TEST(DesktopNotificationsProvider, StaffAnnouncementsFollowBackgroundModeAndTheMembersAlertSettings) {
    struct Case {
        bool background;
        bool notifEmail;
        bool creatorVideos;
        std::vector<QString> titles; // of the one alert after the announcements, none for no alert
    };
    // Background mode and the general switch each silence everything when off. The creator switch
    // removes the video alone, and then the single drop appears under its own subject and not as a
    // summary.
    const Case cases[] = {
        {true, true, true, {QStringLiteral("DADAV")}},        // both: summed up
        {true, true, false, {QStringLiteral("Spring drop")}}, // drops only
        {true, false, true, {}},
        {false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.background << c.notifEmail << c.creatorVideos);
        AlertsWindow w;
        auto& backend = w.backend;
        auto& notifier = w.notifier;
        engine::MessengerLink link;
        test::ScriptedHostChannel host(link.host(), QStringLiteral("app.dadav/desktop_background"));
        host.answerValue(QStringLiteral("getEnabled"), engine::EncodableValue(c.background));
        w.answerEmpty({"friendships", "vault_comparisons", "maintenance_reminders", "messages",
                       "conversation_members"});
        backend.server.on("GET", QStringLiteral("/rest/v1/profiles"),
                          test::ScriptedResponse::json(
                              200, QByteArray(R"({"id":")") + test::kScriptedMember.toUtf8() +
                                       R"(","notif_email":)" + (c.notifEmail ? "true}" : "false}")));
        backend.server.on("GET", QStringLiteral("/rest/v1/notification_prefs"),
                          test::ScriptedResponse::json(200, c.creatorVideos ? R"({"enabled":true})"
                                                                            : R"({"enabled":false})"));
        auto container =
            w.container({overrideWithValue(desktopClockProvider, static_cast<Clock*>(&backend.clock)),
                         overrideWithValue(hostMessengerProvider, &link.app())});
        const std::shared_ptr<DesktopNotifications> alerts = container->read(desktopNotificationsProvider);
        runTask(alerts->setAccount(test::kScriptedMember));
        advanceUntil(backend.clock, 5, [] { return false; });
        // Dated 12:00:30 and 12:00:31, after the clock has reached 12:00:05 and before the next
        // poll at about 12:01, so both are new and neither is in the future.
        backend.server.on("GET", QStringLiteral("/rest/v1/messages"), test::ScriptedResponse::json(200, R"([
            {"id":"d1","subject":"Spring drop","body":"Knives out","is_admin":true,"sender_id":"s",
             "created_at":"2026-01-01T12:00:30Z","message_kind":"drop"},
            {"id":"v1","subject":"New video","body":"","is_admin":true,"sender_id":"s",
             "created_at":"2026-01-01T12:00:31Z","message_kind":"creator_video"}])"));
        // From 12:00:05 this reaches 12:01:15 at most, which covers the second poll but not a
        // third. The cases that expect no alert use the full 70 seconds.
        advanceUntil(backend.clock, 70, [&] { return !notifier->shown.empty(); });
        std::vector<QString> titles;
        for (const auto& shown : notifier->shown)
            titles.push_back(shown.title);
        EXPECT_EQ(titles, c.titles);
        // Each case has its own window, so its service is stopped before that window is destroyed.
        alerts->dispose();
    }
}

} // namespace
} // namespace dadav
