// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_page_controller.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/inbox/inbox_repository.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/maintenance_repository.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the page controller against scripted servers and checks requests, toasts, haptics and
// refreshes. The fixture replaces the four providers the controller invalidates with stubs that
// count their builds, so a refresh shows up as a higher count when they are loaded again. Some
// operations go to the site's API and others to the backend server, which is why the tests script
// and count requests on both. Each test awaits the controller's task, then compares what was
// recorded.
const QString kItem = u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s;
const QString kLogPath = u"/rest/v1/maintenance_log"_s;
const QString kRemindersApi = u"/api/reminders"_s;

struct Toast {
    QString text;
    bool error = false;
    // Lets a test compare the whole list at once, which fixes the order and number of toasts as
    // well as their text and colour.
    friend bool operator==(const Toast&, const Toast&) = default;
};

class MaintenancePageControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        container =
            test::windowContainer(backend, dir)
                .apiSiteUrl(site.url().toString())
                .with(overrideWith(maintenanceRemindersProvider,
                                   [this](Ref&, const QString&) -> QCoro::Task<std::vector<Reminder>> {
                                       // One counter serves all four stubs, so a test reads a
                                       // total and not which provider was rebuilt.
                                       ++builds;
                                       co_return std::vector<Reminder>{};
                                   }))
                .with(overrideWith(maintenanceLogProvider,
                                   [this](Ref&, const QString&) -> QCoro::Task<std::vector<Json>> {
                                       ++builds;
                                       co_return std::vector<Json>{};
                                   }))
                .with(overrideWith(maintenanceActivityProvider,
                                   [this](Ref&) -> QCoro::Task<Json> {
                                       ++builds;
                                       co_return Json::object();
                                   }))
                .with(overrideWith(inboxCountsProvider,
                                   [this](Ref&) -> QCoro::Task<InboxCounts> {
                                       ++builds;
                                       co_return InboxCounts{};
                                   }))
                .container();
        // Built on a valid item id, so the tests can expect its writes to go out.
        controller = std::make_unique<MaintenancePageController>(*container, kItem);
        QObject::connect(controller.get(), &MaintenancePageController::toast,
                         [this](const QString& text, bool error) {
                             toasts.push_back({text, error});
                         });
        // The same object the controller reads from the container, so it holds the feedback the
        // writes caused.
        haptics = container->read(hapticsProvider);
        // The activity is dropped when nothing listens; a listener keeps it, as a shown page would.
        activityListener = container->listen(maintenanceActivityProvider, [](const auto&, const auto&) {});
    }
    // Loads the four providers the page refreshes; answers how many builds ran in all.
    int loadAll() {
        (void)runTask(test::awaited(container->future(maintenanceRemindersProvider(kItem))));
        (void)runTask(test::awaited(container->future(maintenanceLogProvider(kItem))));
        (void)runTask(test::awaited(container->future(maintenanceActivityProvider)));
        (void)runTask(test::awaited(container->future(inboxCountsProvider)));
        // The total is cumulative. A provider that is still loaded answers without building, so a
        // second call gives 4 again unless something was invalidated, and 8 if all four were.
        return builds;
    }

    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    TempDir dir;
    std::unique_ptr<ProviderContainer> container;
    // Declared after the container because it keeps a reference to it: members are destroyed in
    // reverse order, so the controller goes first.
    std::unique_ptr<MaintenancePageController> controller;
    std::shared_ptr<Haptics> haptics;
    std::vector<Toast> toasts;
    int builds = 0;
    // Also declared after the container, so the listener is released while the container still
    // exists.
    ProviderListener activityListener;
    // The action type and the 90 days reappear in the expected messages, and the enabled state
    // makes a toggle send false.
    const Reminder sharpening{
        .id = u"r1"_s, .actionType = u"sharpening"_s, .intervalDays = 90, .enabled = true};
};

// Follows one write from start to finish, with the providers loaded beforehand so that the refresh
// has something to rebuild.
TEST_F(MaintenancePageControllerTest, ASuccessfulWriteTogglesBusyShowsItsMessageAndRefreshes) {
    backend.server.on("POST", kLogPath, ScriptedResponse::json(201, ""));
    EXPECT_EQ(loadAll(), 4);
    QSignalSpy busy(controller.get(), &MaintenancePageController::busyChanged);

    runTask(controller->markDone(sharpening));

    EXPECT_EQ(backend.server.requestsTo(kLogPath).size(), 1U);
    // Exactly two signals, true and then false: the flag is announced only when it changes.
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(toasts, (std::vector<Toast>{{u"Sharpening logged — next due in 90d."_s, false}}));
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::HeavyImpact});
    EXPECT_EQ(loadAll(), 8); // each of the four was invalidated and built again
}

// Sends the remaining operations one after another; each task finishes before the next starts, so
// none is dropped as busy.
TEST_F(MaintenancePageControllerTest, MessagesOfTheOtherOperations) {
    site.on("POST", kRemindersApi, ScriptedResponse::json(200, R"({"ok":true})"));
    site.on("PATCH", kRemindersApi, ScriptedResponse::json(200, R"({"ok":true})"));
    site.on("DELETE", kRemindersApi, ScriptedResponse::json(200, R"({"ok":true})"));
    backend.server.on("POST", u"/rest/v1/rpc/maintenance_delete_entry"_s,
                      ScriptedResponse::json(200, "null"));
    backend.server.on("POST", kLogPath, ScriptedResponse::json(201, ""));

    runTask(controller->toggle(sharpening));
    EXPECT_EQ(site.last().jsonBody().dump(), R"({"id":"r1","enabled":false})");
    runTask(controller->setInterval(sharpening, 90)); // the same interval is still sent
    runTask(controller->remove(sharpening));
    // The scripted reply names no number of reminders, and the message then reports 0.
    runTask(controller->applyRecommended());
    runTask(controller->addReminder(u"stropping"_s, 30));
    runTask(controller->deleteEntry(Json{{"id", "e1"}, {"cost", 3}}));
    runTask(controller->add({Json{{"action_type", "clean"}}}, u"Clean logged."_s));

    // Toggle, interval, removal, recommended schedule and new reminder go to the site's API;
    // deleting and adding log entries go to the backend server instead.
    EXPECT_EQ(site.requests().size(), 5U);
    // Seven operations but five toasts, since toggling and changing the interval succeed without a
    // message.
    EXPECT_EQ(toasts, (std::vector<Toast>{{u"Sharpening reminder removed."_s, false},
                                          {u"Recommended schedule applied (0 reminders)."_s, false},
                                          {u"Reminder saved."_s, false},
                                          {u"Entry deleted."_s, false},
                                          {u"Clean logged."_s, false}}));
}

TEST_F(MaintenancePageControllerTest, ASecondWriteWhileBusyIsIgnored) {
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":true})");
    // Long enough for the first write to be still waiting when the next two are tried.
    slow.delay = 150ms;
    site.on("POST", kRemindersApi, slow);
    site.on("PATCH", kRemindersApi, ScriptedResponse::json(200, R"({"ok":true})"));

    // The task starts running at once and is kept unawaited, so the busy flag is already set on
    // the next line.
    auto first = controller->addReminder(u"oil"_s, 30);
    EXPECT_TRUE(controller->busy());
    // Returns without sending anything, and is dropped rather than queued for later.
    runTask(controller->toggle(sharpening));
    runTask(controller->addReminder(u"oil"_s, 30));
    runTask(std::move(first));

    // Only the first write reached the site, although the toggle had a successful reply scripted.
    EXPECT_EQ(site.requests().size(), 1U);
    EXPECT_EQ(toasts, (std::vector<Toast>{{u"Reminder saved."_s, false}}));
    EXPECT_FALSE(controller->busy());
}

// Covers both kinds of failure: a web API error, whose own message is shown as it is, and another
// error, which gets the "Failed: " prefix.
TEST_F(MaintenancePageControllerTest, FailuresShowARedToastAndRefreshNothing) {
    site.on("PATCH", kRemindersApi,
            ScriptedResponse::json(400, R"({"error":"invalid","message":"Enter 1–3650 days."})"));
    backend.server.on("POST", kLogPath,
                      ScriptedResponse::json(403, R"({"code":"42501","message":"denied"})"));
    EXPECT_EQ(loadAll(), 4);

    // The controller does not check the interval itself, so 0 is sent and the scripted 400 reply
    // supplies the text.
    runTask(controller->setInterval(sharpening, 0));
    runTask(controller->markDone(sharpening));

    ASSERT_EQ(toasts.size(), 2U);
    EXPECT_EQ(toasts[0], (Toast{u"Enter 1–3650 days."_s, true}));
    EXPECT_TRUE(toasts[1].error);
    EXPECT_TRUE(toasts[1].text.startsWith(u"Failed: "_s)) << toasts[1].text.toStdString();
    EXPECT_TRUE(toasts[1].text.contains(u"denied"_s));
    // Each failure records two feedbacks, so two failures make four.
    EXPECT_EQ(haptics->feedbacks().size(), 4U); // the error pattern twice
    EXPECT_FALSE(controller->busy());
    // Still the first four builds: a failed write invalidates nothing.
    EXPECT_EQ(loadAll(), 4);
}

TEST_F(MaintenancePageControllerTest, ARouteIdThatIsNoUuidSendsNothing) {
    // A second controller on the same container with an id that is no UUID; the fixture's own
    // controller serves as the valid counterpart.
    MaintenancePageController bad(*container, u"k1&user_id=eq.x"_s);
    EXPECT_FALSE(bad.knifeIdValid());
    EXPECT_TRUE(controller->knifeIdValid());
    // One write that would go to the backend and one that would go to the site, so both request
    // lists have to stay empty.
    runTask(bad.markDone(sharpening));
    runTask(bad.applyRecommended());
    EXPECT_TRUE(backend.server.requests().empty());
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(MaintenancePageControllerTest, AWriteOutlivesItsPageQuietly) {
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":true})");
    slow.delay = 100ms;
    site.on("POST", kRemindersApi, slow);
    auto write = controller->applyRecommended();
    // Destroys the controller while its request is still waiting. The coroutine belongs to the
    // task in write, so it can still run to its end.
    controller.reset();
    runTask(std::move(write));
    EXPECT_EQ(site.requests().size(), 1U);
    // The request was sent and answered, but the success toast is left out because the controller
    // no longer exists.
    EXPECT_TRUE(toasts.empty());
}

TEST(MaintenancePageRules, IntervalTextsDeleteQuestionAndSessionCost) {
    // Both ends of the range are accepted, and spaces around the number are ignored.
    for (const char* ok : {"1", "3650", " 90 "})
        EXPECT_TRUE(maintenanceIntervalDays(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"0", "3651", "12.5", "", "-1", "abc"})
        EXPECT_FALSE(maintenanceIntervalDays(QString::fromUtf8(bad))) << bad;

    const Json withCost = {{"id", "a"}, {"cost", 10}};
    // The null cost does not count as carried, so only the duration can make this entry matter.
    const Json withDuration = {{"id", "b"}, {"cost", nullptr}, {"duration_minutes", 5}};
    const Json plain = {{"id", "c"}, {"notes", "x"}};
    // Alone in its session, the entry has no other one to pass its cost to.
    EXPECT_FALSE(maintenanceEntryMovesCost(withCost, {withCost}));
    EXPECT_TRUE(maintenanceEntryMovesCost(withCost, {withCost, plain, plain}));
    EXPECT_TRUE(maintenanceEntryMovesCost(withDuration, {withDuration, plain}));
    // Another entry has the cost, but this one carries nothing that could move.
    EXPECT_FALSE(maintenanceEntryMovesCost(plain, {withCost, plain}));

    // The plain entry has no cost and is passed over, leaving 10 + 2.5.
    EXPECT_EQ(maintenanceSessionCost({Json{{"cost", 10}}, Json{{"cost", 2.5}}, plain}), 12.5);
    // A cost stored as text is not a number, so this session has no sum at all.
    EXPECT_EQ(maintenanceSessionCost({plain, Json{{"cost", "3"}}}), std::nullopt);
    // A cost of zero is still a cost and gives 0.0, not none.
    EXPECT_EQ(maintenanceSessionCost({Json{{"cost", 0}}}), 0.0);
}

} // namespace
} // namespace dadav
