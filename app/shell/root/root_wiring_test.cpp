// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/root/root_wiring.h"

#include "core/async/future.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "desktop/cad/cad_link_inbox.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "routes/app_routes.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"

#include <gtest/gtest.h>

#include <deque>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using engine::MethodResponse;
using routes::page;
using test::drainEvents;

// Drives one RootWiring over a real router, a real drawing inbox and a messenger link whose host
// end is scripted; the services around them are lambdas that count, record or hold calls. A test
// first sets the session, launch arguments and scripted answers, then start() builds the wiring
// and runs it. Later steps come in as host messages, direct calls or settled closes, and the
// checks read the router location, the inbox and the recorded calls. The work is asynchronous, so
// the helpers that start the wiring, hand over a link or settle a close drain the event queue
// before they return.
const QString kSite = u"dadav.example"_s;
const QString kMemberA = u"aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"_s;
const QString kMemberB = u"bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"_s;
// Written in lower case because the launch test passes it in upper case and expects this form in
// the inbox.
const QString kDrawing = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;

// Returns a router that is already started and stands at /vault, the location the table-driven
// tests go back to before each case. A path outside these routes reaches errorPage instead of a
// screen, which lets a test tell a known in-app path from an unknown one.
std::shared_ptr<Router> appLikeRouter() {
    std::vector<std::vector<Route>> branches(2);
    branches[0].push_back(page(u"/vault"_s, u"VaultScreen"_s, {}, {page(u":id"_s, u"KnifeDetailScreen"_s)}));
    branches[0].push_back(page(u"/start"_s, u"StartScreen"_s));
    branches[0].push_back(page(u"/inbox"_s, u"InboxScreen"_s));
    branches[0].push_back(page(u"/profile/settings"_s, u"SettingsScreen"_s));
    branches[1].push_back(page(u"/sketch-to-cad"_s, u"DesktopCadScreen"_s));
    std::vector<Route> top;
    top.push_back(page(u"/k/:token"_s, u"SharedKnifeScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/vault"_s;
    options.errorPage = [](const RouteLocation& location) { return routeNotFoundPage(location, {}); };
    auto router = std::make_shared<Router>(RouteTable(std::move(top), std::move(branches)), options);
    router->start();
    return router;
}

// The CAD session the test sets.
struct FakeCadSessions final : CadSessionSource {
    // Empty until a test sets it, which stands for a member without a usable CAD session.
    std::optional<CadSession> session;
    std::optional<CadSession> current() const override { return session; }
    // A default-constructed stream: a test changes the session by assigning the field, and nothing
    // is announced here.
    ValueStream<std::optional<CadSession>> changes() const override { return {}; }
    QCoro::Task<std::optional<CadSession>> refresh() override { co_return session; }
};

// A window's services over fakes: a host on a messenger link, a member the test sets, presentation
// closes the test settles one by one.
struct RootWiringTest : ::testing::Test {
    test::ManualClock clock;
    // Declared before the two scripted channels and the link service, because their initialisers
    // use its host and app ends and members are built in declaration order.
    engine::MessengerLink link;
    test::ScriptedHostChannel deepLinks{link.host(), kDeepLinkServiceChannel};
    test::ScriptedHostChannel ready{link.host(), kDeepLinksReadyChannel};
    AppLinks links{link.app()};
    std::shared_ptr<Router> router = appLikeRouter();
    std::shared_ptr<CadLinkInbox> inbox = std::make_shared<CadLinkInbox>(clock);
    // Read anew on each currentUser call, so a change shows at once but does not notify the
    // wiring; a test calls syncServices() where the auth event would come.
    std::optional<AuthSession> session;
    std::shared_ptr<FakeCadSessions> cadSessions = std::make_shared<FakeCadSessions>();
    QStringList arguments;
    // One entry for each close that was asked for and is not settled yet, oldest first, so its
    // size is the number of closes in flight.
    std::deque<Completer<void>> closes;
    std::vector<QUrl> signInLinks;
    std::vector<QUrl> browser;
    QStringList reported;
    int visits = 0;
    int referralInvalidations = 0;
    // Shared by all held visits. Once it is completed, a later visit passes straight through even
    // while holdVisits is still true.
    Completer<void> visitDone;
    bool holdVisits = false;
    // Whether the stream was subscribed when "ready" came; -1 before it came.
    int subscribedAtReady = -1;
    // Last member, so it is destroyed first, while the fakes that its service lambdas reach
    // through `this` still exist.
    std::unique_ptr<RootWiring> wiring;

    // Counts before it waits, so `visits` is the number of visits begun, not of visits finished.
    QCoro::Task<void> recordVisit() {
        ++visits;
        if (holdVisits)
            co_await visitDone.future();
    }

    void SetUp() override {
        // The default is a window that no link started; a test scripts another answer before
        // start() to change that.
        deepLinks.answerValue(u"getInitialLink"_s, {});
        // The call stays unanswered until a test releases it, so held() can show that it arrived.
        ready.hold(u"ready"_s);
    }

    void signIn(const QString& member) {
        AuthSession s;
        s.user.id = member;
        s.accessToken = u"token"_s;
        session = s;
    }

    // Copies `arguments` at the time of the call, so they must be set before the wiring is built.
    // The push, desktop alert and presence members stay empty, and the wiring has to run without
    // them.
    RootViewServices services() {
        RootViewServices s;
        s.launchArguments = arguments;
        s.siteHost = kSite;
        s.clock = &clock;
        s.currentUser = [this]() -> std::optional<AuthUser> {
            return session ? std::optional<AuthUser>(session->user) : std::nullopt;
        };
        s.cadSessions = cadSessions;
        s.recordReferralVisit = [this] { return recordVisit(); };
        s.invalidateReferralViews = [this] { ++referralInvalidations; };
        s.closePresentationWindows = [this]() -> QCoro::Task<void> {
            closes.emplace_back();
            // The future is kept in a local because settleClose() removes the completer from the
            // deque while this coroutine is still waiting.
            const auto done = closes.back().future();
            co_await done;
        };
        s.initialLink = [this] { return links.initialLink(); };
        s.openLinkStream = [this] { return links.stream(); };
        s.tellHostReady = [this]() -> QCoro::Task<void> {
            // Taken before the host is told, so it records the state at the moment of the call.
            // `wiring` is already assigned here, since the tests store the object before they call
            // its start().
            subscribedAtReady = wiring->subscribedToLinks() ? 1 : 0;
            co_await tellHostReadyForLinks(link.app());
        };
        s.completeSignInLink = [this](const QUrl& url) { signInLinks.push_back(url); };
        s.cadInbox = inbox;
        s.openInBrowser = [this](const QUrl& url) { browser.push_back(url); };
        s.reportError = [this](const QString& context, std::exception_ptr) { reported.append(context); };
        return s;
    }

    void start() {
        wiring = std::make_unique<RootWiring>(router, services());
        wiring->start();
        drainEvents();
    }

    // Sends from the host end of the messenger, so the link travels through the channel and the
    // link stream as text instead of calling handleIncomingLink() directly.
    void handOver(const QString& text) {
        engine::MethodChannel(link.host(), kDeepLinkServiceChannel)
            .invokeMethod(u"onLink"_s, engine::EncodableValue(text));
        drainEvents();
    }

    // Settles the oldest waiting close of the presentation windows.
    void settleClose(bool ok) {
        // Keeps front() off an empty deque. A fatal assertion leaves only this helper, and the
        // calling test goes on.
        ASSERT_FALSE(closes.empty());
        // Taken out before it is settled, so the deque holds just the waiting closes even if
        // settling this one leads to a new request.
        Completer<void> close = closes.front();
        closes.pop_front();
        if (ok)
            close.complete();
        else
            close.fail(std::make_exception_ptr(std::runtime_error("window_unavailable")));
        drainEvents();
    }
};

TEST_F(RootWiringTest, HandedOverLinksOpenTheirInAppPathsAndReadyComesOnceAfterTheSubscription) {
    start();
    EXPECT_EQ(ready.held(u"ready"_s), 1);
    EXPECT_EQ(subscribedAtReady, 1) << "ready only once the stream is followed";
    ASSERT_TRUE(ready.release(u"ready"_s, MethodResponse::success({})));
    drainEvents();

    const struct {
        const char* link;
        const char* location;
    } cases[] = {
        {"dadav://k/abc123", "/k/abc123"},
        {"dadav://vault", "/start"},
        {"dadav://vault/", "/start"},
        {"dadav://vault/vault/7?tab=photos#top", "/vault/7?tab=photos#top"},
        {"dadav://app/settings", "/profile/settings"}, // a legacy path maps to its successor
        {"https://dadav.example/inbox", "/inbox"},
    };
    for (const auto& c : cases) {
        // Back to a known location, so a link that opens nothing cannot pass on the result of the
        // case before it.
        router->go(u"/vault"_s);
        handOver(QString::fromUtf8(c.link));
        EXPECT_EQ(router->location(), QString::fromUtf8(c.location)) << c.link;
    }
    // Still one after six handed-over links: opening a link does not announce readiness again.
    EXPECT_EQ(ready.count(u"ready"_s), 1);
}

TEST_F(RootWiringTest, ASignInCallbackGoesToTheBackendClientAndChangesNothingElse) {
    signIn(kMemberA);
    deepLinks.answerValue(u"getInitialLink"_s, engine::EncodableValue(u"dadav://login-callback?code=one"_s));
    start();
    EXPECT_EQ(router->location(), u"/vault"_s);
    handOver(u"dadav://login-callback?code=two"_s);
    EXPECT_EQ(router->location(), u"/vault"_s);
    // The first entry is the launch link and the second the handed-over one; both ways in lead to
    // the same service.
    ASSERT_EQ(signInLinks.size(), 2u);
    EXPECT_EQ(signInLinks[1].query(), u"code=two"_s);
    EXPECT_TRUE(browser.empty());
}

TEST_F(RootWiringTest, TheLaunchLinkOpensBeforeReadyAndAFailedLookupWithholdsReady) {
    deepLinks.answerValue(u"getInitialLink"_s, engine::EncodableValue(u"dadav://k/first"_s));
    start();
    EXPECT_EQ(router->location(), u"/k/first"_s);
    // Still unanswered, so opening the launch link did not depend on the host's reply to "ready".
    EXPECT_EQ(ready.held(u"ready"_s), 1);

    // Another window whose host cannot say what started it: links still open, ready never comes.
    wiring.reset();
    // Replaces the answer scripted above. The router is shared with the first window and still
    // stands at /k/first, so /k/later can only come from the new link.
    deepLinks.answerError(u"getInitialLink"_s, u"unavailable"_s, u"no link service"_s);
    start();
    handOver(u"dadav://k/later"_s);
    EXPECT_EQ(router->location(), u"/k/later"_s);
    EXPECT_EQ(ready.count(u"ready"_s), 1) << "only the first window said ready";
}

TEST_F(RootWiringTest, WithoutALinkServiceNothingIsSubscribedAndReadyIsWithheld) {
    // Built by hand instead of through start(), because one service has to be replaced before the
    // wiring takes them over.
    RootViewServices s = services();
    s.openLinkStream = []() -> AppLinkStream { throw std::runtime_error("no link service"); };
    wiring = std::make_unique<RootWiring>(router, std::move(s));
    wiring->start();
    drainEvents();
    EXPECT_FALSE(wiring->subscribedToLinks());
    EXPECT_EQ(ready.count(u"ready"_s), 0);
}

TEST_F(RootWiringTest, ADrawingOpenedSignedOutWaitsForSignInUntilAnotherLinkCancelsIt) {
    // The upper-case id must come out in lower case: 3F2504E0-... is queued as 3f2504e0-..., the
    // same key a lower-case link would give.
    arguments = {u"--open-drawing"_s, kDrawing.toUpper()};
    start();
    EXPECT_EQ(router->location(), u"/sketch-to-cad"_s);
    ASSERT_EQ(inbox->size(), 1u);
    const auto waiting = inbox->peek();
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->first, kDrawing);
    EXPECT_TRUE(waiting->second->pendingSignIn);
    EXPECT_EQ(waiting->second->userId, std::nullopt);

    // An ordinary link is a newer wish than the waiting drawing, so the inbox is emptied and a
    // later sign-in does not open the drawing.
    handOver(u"dadav://k/abc"_s);
    EXPECT_EQ(inbox->size(), 0u);
    EXPECT_EQ(router->location(), u"/k/abc"_s);

    // Signed in without a usable CAD session: bound to the member with an empty identity.
    signIn(kMemberA);
    handOver(u"dadav://desktop/cad/drawings/"_s + kDrawing);
    const auto bound = inbox->peek();
    ASSERT_TRUE(bound.has_value());
    EXPECT_FALSE(bound->second->pendingSignIn);
    EXPECT_EQ(bound->second->userId, kMemberA);
    EXPECT_EQ(bound->second->sessionId, QString());
    EXPECT_EQ(router->location(), u"/sketch-to-cad"_s);
}

TEST_F(RootWiringTest, ADrawingLinkIsBoundToTheCadSessionWhenThereIsOneAndWaitsForAnAnonymousMember) {
    const QString sessionId = u"cccccccc-cccc-4ccc-8ccc-cccccccccccc"_s;
    signIn(kMemberA);
    cadSessions->session = CadSession{kMemberA, u"token"_s, sessionId, 0};
    start();
    handOver(u"https://dadav.example/desktop/cad/drawings/"_s + kDrawing);
    auto queued = inbox->peek();
    ASSERT_TRUE(queued.has_value());
    EXPECT_FALSE(queued->second->pendingSignIn);
    EXPECT_EQ(queued->second->userId, kMemberA);
    EXPECT_EQ(queued->second->sessionId, sessionId);
    EXPECT_EQ(router->location(), u"/sketch-to-cad"_s);

    // An anonymous sign-in is nobody a drawing can belong to: the link waits for a sign-in.
    (void)inbox->take();
    cadSessions->session.reset();
    // currentUser still returns a user here, so having a user is not enough: the anonymous flag
    // has to be looked at as well.
    session->user.isAnonymous = true;
    handOver(u"dadav://sketch-to-cad/drawings/"_s + kDrawing);
    queued = inbox->peek();
    ASSERT_TRUE(queued.has_value());
    EXPECT_TRUE(queued->second->pendingSignIn);
    EXPECT_EQ(queued->second->userId, std::nullopt);
}

TEST_F(RootWiringTest, MemberAThenSignedOutThenMemberBClosesWindowsAfterEachChange) {
    signIn(kMemberA);
    start();
    ASSERT_EQ(closes.size(), 1u);
    settleClose(true);
    EXPECT_EQ(wiring->presentationOwner(), kMemberA);
    wiring->syncServices(); // a token renewal: the owner stays, nothing is closed
    EXPECT_TRUE(closes.empty());

    session.reset();
    wiring->syncServices();
    // The owner is cleared as soon as the sync starts, while the close is still in flight.
    EXPECT_EQ(wiring->presentationOwner(), std::nullopt);
    settleClose(true);
    EXPECT_EQ(wiring->presentationOwner(), std::nullopt) << "signed out owns nothing";
    wiring->syncServices(); // signed out, every sync closes again
    ASSERT_EQ(closes.size(), 1u);
    settleClose(true);

    signIn(kMemberB);
    wiring->syncServices();
    // B becomes the owner only after the windows left from before are closed.
    EXPECT_EQ(wiring->presentationOwner(), std::nullopt);
    settleClose(true);
    EXPECT_EQ(wiring->presentationOwner(), kMemberB);
    // One generation for each sync that asked for a close: A's start, two signed-out syncs and B's
    // sign-in. The token renewal added none, or this would be 5.
    EXPECT_EQ(wiring->presentationGeneration(), 4);
}

TEST_F(RootWiringTest, AnOvertakenCloseNeitherRetriesNorSetsTheOwner) {
    signIn(kMemberA);
    start();
    signIn(kMemberB);
    wiring->syncServices();
    // Both closes are in flight, A's in front, so the next settleClose() answers the overtaken
    // one.
    ASSERT_EQ(closes.size(), 2u);

    settleClose(false); // A's close fails after B's sync started
    // Moves past the moment a retry would be due; the one close still waiting is B's own.
    clock.advance(RootWiring::kCloseRetryDelay);
    drainEvents();
    EXPECT_EQ(closes.size(), 1u) << "no retry of a stale close";
    EXPECT_EQ(wiring->presentationOwner(), std::nullopt);
    settleClose(true);
    EXPECT_EQ(wiring->presentationOwner(), kMemberB);

    // The same for a stale close that succeeds.
    signIn(kMemberA);
    wiring->syncServices();
    signIn(kMemberB);
    wiring->syncServices();
    // Settles A's close. Although it succeeds, its generation is no longer the current one, so it
    // may not name an owner.
    settleClose(true);
    EXPECT_EQ(wiring->presentationOwner(), std::nullopt);
    settleClose(true);
    EXPECT_EQ(wiring->presentationOwner(), kMemberB);
    // The overtaken failure is dropped without a report, too.
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(RootWiringTest, AFailedCloseIsRetriedOnceAfter150MillisecondsThenReported) {
    signIn(kMemberA);
    start();
    settleClose(false);
    EXPECT_TRUE(closes.empty());
    // 149 ms after the failure nothing may be asked for; the next millisecond reaches the limit of
    // 150.
    clock.advance(RootWiring::kCloseRetryDelay - std::chrono::milliseconds(1));
    drainEvents();
    EXPECT_TRUE(closes.empty());
    clock.advance(std::chrono::milliseconds(1));
    drainEvents();
    ASSERT_EQ(closes.size(), 1u);
    settleClose(false);
    // Exactly one entry after two failures: the first leads to the retry, and only the second is
    // reported.
    EXPECT_EQ(reported, QStringList{u"closing desktop presentation windows"_s});
    EXPECT_EQ(wiring->presentationOwner(), std::nullopt);
    // The next sync tries again, since no close has worked for this member.
    wiring->syncServices();
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(RootWiringTest, AReferralVisitRefreshesTheProfileOnlyWhileTheSameMemberIsSignedIn) {
    holdVisits = true;
    signIn(kMemberA);
    start();
    EXPECT_EQ(visits, 1);
    wiring->syncServices(); // same member: no second visit
    EXPECT_EQ(visits, 1);
    // Changes the member without a sync, so A's visit is still the one in flight when it ends. Its
    // member no longer matches the current one, and the refresh is skipped.
    signIn(kMemberB);
    visitDone.complete();
    drainEvents();
    EXPECT_EQ(referralInvalidations, 0) << "A's visit ended while B was signed in";

    wiring->onForeground();
    drainEvents();
    // Coming to the foreground records a visit for B. The completer is already done, so this one
    // finishes at once and B's views are refreshed.
    EXPECT_EQ(visits, 2);
    EXPECT_EQ(referralInvalidations, 1);
}

TEST_F(RootWiringTest, NotificationTargetsOpenInsideTheAppOrInTheBrowser) {
    start();
    // A link to the site, with or without www, opens in the app when its path has a route.
    // Otherwise the address goes to the browser: /no-such-page fails on the path,
    // elsewhere.example on the host, although /vault is a route here.
    const struct {
        const char* target;
        const char* location; // where the router ends, or null when the browser opens it
    } cases[] = {
        {"https://dadav.example/vault/9", "/vault/9"},
        {"https://www.dadav.example/inbox?x=1", "/inbox?x=1"},
        {"https://dadav.example/no-such-page", nullptr}, // the site, but no route: the browser
        {"https://elsewhere.example/vault", nullptr},
        {"/inbox", "/inbox"},
        {"/settings", "/profile/settings"},
    };
    for (const auto& c : cases) {
        router->go(u"/vault"_s);
        browser.clear();
        wiring->openNotificationUrl(QString::fromUtf8(c.target));
        if (c.location) {
            EXPECT_EQ(router->location(), QString::fromUtf8(c.location)) << c.target;
            EXPECT_TRUE(browser.empty()) << c.target;
        } else {
            // The router must not move when the browser takes the address, not even to the error
            // page.
            EXPECT_EQ(router->location(), u"/vault"_s) << c.target;
            ASSERT_EQ(browser.size(), 1u) << c.target;
            EXPECT_EQ(browser[0].toString(), QString::fromUtf8(c.target));
        }
    }
}

} // namespace
} // namespace dadav
