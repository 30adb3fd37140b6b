// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/notifications/notifications_controller.h"

#include "core/async/future.h"
#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/prefs/preferences.h"
#include "desktop/notifications/desktop_notifications.h"
#include "features/profile/profile_providers.h"
#include "testing/fake_desktop_notifier.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace dadav {
namespace {

using test::processEventsUntil;
using test::runTask;
using test::ScriptedResponse;
using namespace std::chrono_literals;
using Account = NotificationsState::Account;
using enum HapticFeedback;

// Drives a NotificationsController through its calls against scripted servers, in-memory
// preferences and a fake notifier, then checks the state, messages, haptics and requests that come
// out. The fixture's open() builds the container, points the desktop alerts at the signed-in
// member and puts a controller over it, while openPage() alone puts a fresh controller over the
// same container. Tests that script the profile row do so before open(), because the account part
// is already loading when it returns. Work that no test task covers is waited for with
// processEventsUntil and a five-second limit.
const QString kProfiles = QStringLiteral("/rest/v1/profiles");
const QString kChannels = QStringLiteral("/api/settings/notifications");
// Built from the scripted member's id, so a test sets or reads the stored alerts choice of that
// member alone.
const QString kAlertsKey = DesktopNotifications::prefKey(test::kScriptedMember);

// The body is one JSON object, not an array: row(false) ends in "notif_email":false after the
// member's id.
QByteArray row(bool notifEmail) {
    return QByteArray(R"({"id":")") + test::kScriptedMember.toUtf8() + R"(","notif_email":)" +
           (notifEmail ? "true" : "false") + "}";
}

class NotificationsControllerTest : public ::testing::Test {
protected:
    // The window's container with `more` overrides, and the page's controller over it.
    void open(std::vector<Override> more = {}) {
        WindowOverrides overrides =
            test::windowContainer(backend, dir).preferences(preferences).apiSiteUrl(site.url().toString());
        // Upcast so that the override carries the interface type; the fixture keeps its own
        // pointer to the same fake.
        overrides.with(
            overrideWithValue(desktopNotifierProvider, std::shared_ptr<DesktopNotifier>(notifier)));
        // Added after the fixture's own overrides. Each one is moved out of the vector, which was
        // taken by value and isn't used again.
        for (Override& each : more)
            overrides.with(std::move(each));
        container = overrides.container();
        // As the root view does: the alerts follow the signed-in member.
        runTask(container->read(desktopNotificationsProvider)
                    ->setAccount(container->read(currentUserIdProvider)));
        openPage();
    }
    // The new controller is built before the assignment destroys the old one, whose connections go
    // with it. `accounts` starts afresh here, but `snacks` keeps what earlier pages asked for.
    void openPage() {
        page = std::make_unique<NotificationsController>(*container);
        QObject::connect(page.get(), &NotificationsController::snackBarRequested,
                         [this](const QString& text, std::chrono::milliseconds) { snacks.append(text); });
        // The signal reports only later changes, so the starting value is put in by hand; it also
        // keeps back() valid in the handler below.
        accounts = {page->state().account};
        QObject::connect(page.get(), &NotificationsController::stateChanged, [this] {
            // The state has other parts too, so a change that leaves the account part alone adds
            // nothing: Loading, Loading, Ready is kept as Loading, Ready.
            if (accounts.back() != page->state().account)
                accounts.append(page->state().account);
        });
    }
    [[nodiscard]] const NotificationsState& state() const { return page->state(); }
    // Runs the event loop until the account part gets there and answers false after five seconds,
    // so a missed change fails the test instead of hanging it.
    [[nodiscard]] bool accountIs(Account account) const {
        return processEventsUntil([&] { return state().account == account; }, 5s);
    }
    [[nodiscard]] std::vector<HapticFeedback> haptics() const {
        return container->read(hapticsProvider)->feedbacks();
    }

    TempDir dir;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    std::shared_ptr<test::FakeDesktopNotifier> notifier = std::make_shared<test::FakeDesktopNotifier>();
    // Declared before `page`, which is built over it: members are destroyed in reverse order, so
    // the controller goes first.
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<NotificationsController> page;
    QStringList snacks;
    // Each account part the page went through, in order.
    QList<Account> accounts;
};

TEST_F(NotificationsControllerTest, AProfileRowArrivingAfterTheMembersChoiceDoesNotUndoIt) {
    // Both reads say true while the member picks false, so taking either one over would show. The
    // 300 ms delay keeps the first read under way while the choice is sent.
    ScriptedResponse slowRow = ScriptedResponse::json(200, row(true));
    slowRow.delay = 300ms;
    backend.server.onceThen("GET", kProfiles, slowRow);
    backend.server.on("GET", kProfiles, ScriptedResponse::json(200, row(true)));
    site.on("PATCH", kChannels, ScriptedResponse::json(200, R"({"ok":true,"notif_email":false})"));
    open();
    EXPECT_EQ(state().account, Account::Loading);
    // No row has arrived yet, so this is the position the switch starts from.
    EXPECT_TRUE(state().emailAndTextAlerts);

    runTask(page->toggleChannel(false));
    EXPECT_EQ(site.last().jsonBody(), Json::parse(R"({"notif_email":false})"));
    ASSERT_TRUE(accountIs(Account::Ready));
    // One read comes from opening the page and the second from the accepted change.
    ASSERT_TRUE(processEventsUntil([&] { return backend.server.requestsTo(kProfiles).size() == 2; }, 5s))
        << "the row is read again after the server took the choice";
    // The count above shows only that the second request reached the server; its answer still has
    // to be delivered before the checks below mean anything.
    test::drainEvents();
    EXPECT_FALSE(state().emailAndTextAlerts) << "neither the slow first row nor the re-read undo it";
    EXPECT_FALSE(state().channelBusy);
    EXPECT_EQ(haptics(), (std::vector{SelectionClick, MediumImpact}));

    // A page opened later takes the row's flag over once.
    openPage();
    // The choice of false was held by the first controller only. The scripted row still says true,
    // and that is what a new controller starts from.
    ASSERT_TRUE(accountIs(Account::Ready));
    EXPECT_TRUE(state().channelsTakenOver);
    EXPECT_TRUE(state().emailAndTextAlerts);
}

TEST_F(NotificationsControllerTest, AFailedChannelChangeReturnsTheSwitchWithTheMessageAndTheErrorHaptic) {
    backend.server.on("GET", kProfiles, ScriptedResponse::json(200, row(false)));
    // The delay leaves 200 ms in which the change is pending and the busy state can be looked at.
    ScriptedResponse refused = ScriptedResponse::json(500, R"({"error":"server_error"})");
    refused.delay = 200ms;
    site.on("PATCH", kChannels, refused);
    open();
    ASSERT_TRUE(accountIs(Account::Ready));
    EXPECT_FALSE(state().emailAndTextAlerts);

    // Starts after the account has loaded, so the single line expected below can come only from
    // the change.
    test::LogCapture log(QStringLiteral("dadav.ui"));
    // The task is kept rather than awaited. The call runs up to its first wait by itself, so the
    // new position and the busy flag are already set on the next line.
    auto change = page->toggleChannel(true);
    EXPECT_TRUE(state().emailAndTextAlerts) << "the new position shows while the change is sent";
    EXPECT_TRUE(state().channelBusy);
    runTask(page->toggleChannel(false));
    EXPECT_TRUE(state().emailAndTextAlerts) << "a second toggle while busy is ignored";
    runTask(std::move(change));

    EXPECT_FALSE(state().emailAndTextAlerts);
    EXPECT_FALSE(state().channelBusy);
    EXPECT_EQ(snacks,
              QStringList{QStringLiteral("Couldn't update that notification setting. Please try again.")});
    // The ignored toggle sent nothing: one PATCH in all.
    EXPECT_EQ(site.requestsTo(kChannels).size(), 1);
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Update notification channel failed: ")));
    // The last haptic may come after the change's task has ended, hence the wait for three: the
    // click and two heavy impacts.
    ASSERT_TRUE(processEventsUntil([&] { return haptics().size() == 3; }, 5s));
    EXPECT_EQ(haptics(), (std::vector{SelectionClick, HeavyImpact, HeavyImpact}));
}

TEST_F(NotificationsControllerTest, ClosingThePageMidChangeStillHasTheRowReadAgain) {
    backend.server.on("GET", kProfiles, ScriptedResponse::json(200, row(true)));
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":true})");
    slow.delay = 200ms;
    site.on("PATCH", kChannels, slow);
    open();
    ASSERT_TRUE(accountIs(Account::Ready));
    // Something else (the router) keeps following the row after the page is gone.
    const ProviderListener follower = container->listen(meProvider, [](const auto&, const auto&) {});

    auto change = page->toggleChannel(false);
    // Destroys the controller while the PATCH is still waiting for its answer. The task outlives
    // it, so its remaining steps can't count on the page being there.
    page.reset();
    runTask(std::move(change));
    // The first read came from opening the page; the second has to come from the change finishing
    // without it.
    EXPECT_TRUE(processEventsUntil([&] { return backend.server.requestsTo(kProfiles).size() == 2; }, 5s));
}

TEST_F(NotificationsControllerTest, TurningDesktopAlertsOnWithoutPermissionShowsWhyAndStaysOff) {
    open({overrideWithValue(desktopAlertPermissionProvider,
                            DesktopAlertPermission([]() -> QCoro::Task<bool> { co_return false; }))});
    runTask(page->load());
    EXPECT_TRUE(state().loaded);
    EXPECT_FALSE(state().desktopAlertsOn);

    runTask(page->toggleDesktop(true));
    EXPECT_FALSE(state().desktopAlertsOn);
    EXPECT_FALSE(state().desktopBusy);
    EXPECT_EQ(snacks,
              QStringList{QStringLiteral("Could not turn on desktop alerts. Check DADAV's notification "
                                         "permission in system Settings and try again.")});
    ASSERT_FALSE(haptics().empty());
    // Only the first haptic is fixed here: a refusal starts with the heavy impact, with no
    // selection click before it.
    EXPECT_EQ(haptics().front(), HeavyImpact);
    // The refused change leaves the key absent, not stored as false.
    EXPECT_FALSE(preferences->contains(kAlertsKey));
}

TEST_F(NotificationsControllerTest, ReturningToTheAppReadsTheStateAgainUnlessAChangeIsUnderWay) {
    // The system's permission, held back while `gate` is armed, and how often it was asked.
    int asked = 0;
    std::optional<Completer<bool>> gate;
    auto alerts =
        overrideWithValue(desktopAlertPermissionProvider, DesktopAlertPermission([&]() -> QCoro::Task<bool> {
                              // Counted before the wait, so an ask that the gate is holding back
                              // is included.
                              ++asked;
                              if (gate)
                                  co_return co_await gate->future();
                              co_return true;
                          }));
    // Stored before open(), so the alerts are already on when the account is set.
    preferences->setBool(kAlertsKey, true);
    open({std::move(alerts)});
    // The alerts' own first poll asked as well; the page's asks count from here.
    const int byPoll = asked;
    runTask(page->load());
    EXPECT_TRUE(state().desktopAlertsOn);

    // Turning alerts off stores false, and the return that follows must read that back instead of
    // the earlier on.
    runTask(page->toggleDesktop(false));
    page->appBecameActive();
    test::drainEvents();
    EXPECT_FALSE(state().desktopAlertsOn);
    EXPECT_EQ(preferences->getBool(kAlertsKey), false);

    preferences->setBool(kAlertsKey, true); // turned on from another page meanwhile
    page->appBecameActive();
    ASSERT_TRUE(processEventsUntil([&] { return state().desktopAlertsOn; }, 5s));
    // One ask from load() and one from the return after the key was set to true; turning off and
    // returning while off add none.
    EXPECT_EQ(asked - byPoll, 2);

    preferences->setBool(kAlertsKey, false);
    // From here a permission ask waits, which keeps the change below under way for as long as the
    // test needs.
    gate.emplace();
    auto change = page->toggleDesktop(true);
    EXPECT_TRUE(state().desktopBusy);
    page->appBecameActive();
    test::drainEvents();
    EXPECT_EQ(asked - byPoll, 3) << "only the change asked; no read started while it runs";
    gate->complete(true);
    runTask(std::move(change));
    EXPECT_TRUE(state().desktopAlertsOn);
    EXPECT_FALSE(state().desktopBusy);
}

TEST_F(NotificationsControllerTest, AnAnswerForAMemberWhoSignedOutMeanwhileIsNotShown) {
    std::optional<Completer<bool>> gate;
    // Armed before open(), so no permission ask is answered until the member has signed out.
    gate.emplace();
    auto alerts = overrideWithValue(
        desktopAlertPermissionProvider,
        DesktopAlertPermission([&]() -> QCoro::Task<bool> { co_return co_await gate->future(); }));
    preferences->setBool(kAlertsKey, true);
    open({std::move(alerts)});
    // Starts reading for the signed-in member and stops at the gate.
    auto reading = page->load();

    backend.server.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::json(204, ""));
    runTask(backend.client->auth().signOut());
    // The member has to be gone before the answer is released, or the test would prove nothing.
    ASSERT_EQ(container->read(currentUserIdProvider), std::nullopt);
    gate->complete(true);
    runTask(std::move(reading));
    // The page still counts as loaded, so it doesn't stay on its progress bar after the sign-out.
    EXPECT_TRUE(state().loaded);
    EXPECT_FALSE(state().desktopAlertsOn) << "the signed-out window reads off, not the last member's on";
}

TEST_F(NotificationsControllerTest, TheAccountPartFollowsTheProfileRowAndRetriesAfterAFailure) {
    // Only the first read fails; the retry gets the standing answer from the next line.
    backend.server.onceThen("GET", kProfiles, ScriptedResponse::json(500, R"({"message":"down"})"));
    backend.server.on("GET", kProfiles, ScriptedResponse::json(200, row(false)));
    open();
    ASSERT_TRUE(accountIs(Account::Failed));
    EXPECT_TRUE(state().accountError);

    page->retryAccount();
    ASSERT_TRUE(accountIs(Account::Ready));
    // The first Loading is the value openPage() put in; the second comes from the retry.
    EXPECT_EQ(accounts, (QList{Account::Loading, Account::Failed, Account::Loading, Account::Ready}))
        << "a retry shows progress, not the old failure";
    EXPECT_FALSE(state().emailAndTextAlerts);

    test::ScriptedBackend signedOut({.member = {}});
    // The controller is built over the old container, so it goes before that container is
    // replaced. open() isn't used because it always takes the fixture's own backend.
    page.reset();
    container = test::windowContainer(signedOut, dir).apiSiteUrl(site.url().toString()).container();
    openPage();
    EXPECT_TRUE(accountIs(Account::SignedOut));
}

} // namespace
} // namespace dadav
