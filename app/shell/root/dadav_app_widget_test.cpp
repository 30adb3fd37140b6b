// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/root/dadav_app.h"

#include "core/platform/app_environment_providers.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "desktop/notifications/desktop_notifications.h"
#include "routes/app_routes.h"
#include "routes/ui/router_view.h"
#include "testing/fake_desktop_notifier.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QImage>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// A signed-in member's window container with the app's routes and a fake desktop notifier.
auto memberWindow(test::ScriptedBackend& backend, TempDir& dir, test::ScriptedHttpServer& site) {
    // The scripted site serves as the web API's address, which the presence and referral services
    // need; the fake notifier stands in for the desktop's own.
    return test::windowContainer(backend, dir)
        .apiSiteUrl(site.url().toString())
        .with(appRouterOverride())
        .with(overrideWithValue(desktopNotifierProvider, std::shared_ptr<DesktopNotifier>(
                                                             std::make_shared<test::FakeDesktopNotifier>())))
        .container();
}

struct DadavAppTest : test::WidgetTest {
    test::ScriptedWindow window{QString(), {appRouterOverride()}};
};

// The constructor sets firstFrameDrawnProvider to false and leaves wiring() null. Both change only
// in startAfterFirstFrame, which the backdrop's first paint brings on, so the test checks them
// before and after show().
TEST_F(DadavAppTest, StartsItsWiringOnceTheFirstFrameIsDrawnOverTheNearBlackBackdrop) {
    auto app = std::make_unique<DadavApp>(*window.container);
    EXPECT_FALSE(app->started()) << "nothing runs before the first frame";
    EXPECT_EQ(app->wiring(), nullptr);
    EXPECT_FALSE(window.container->read(firstFrameDrawnProvider));
    auto& shown = show(std::move(app));
    shown.resize(test::kGalleryWidth, test::kGalleryHeight);
    // The first paint only queues the start with a zero timer, so the event loop has to turn
    // before started() is true.
    ASSERT_TRUE(waitFor([&] { return shown.started(); }));
    EXPECT_TRUE(window.container->read(firstFrameDrawnProvider));
    EXPECT_NE(shown.wiring(), nullptr);
    EXPECT_EQ(shown.windowTitle(), u"DADAV"_s);
    EXPECT_TRUE(find(u"routerView"_s).isVisible());

    // Signed out, the router opens the sign-in page above the backdrop.
    ASSERT_TRUE(waitFor([&] { return shown.routerView().router().location() == u"/landing"_s; }));
    EXPECT_TRUE(waitFor([&] { return find(u"login_contact"_s).isVisible(); }));
    const QImage frame = shown.grab().toImage();
    // A corner the page leaves free shows the backdrop.
    EXPECT_EQ(frame.pixelColor(1, frame.height() - 2).rgba(), DadavApp::kBackdrop);
    // Taken last, when the sign-in page is visible and the backdrop has been checked.
    EXPECT_TRUE(test::renderGalleryShot(shown, u"root_view"_s));
}

// Follows the alerts' account through a sign-out: the start's syncServices sets the member, the
// listener on authStateProvider syncs again and clears it, and onNavigate, set by
// RootWiring::start, leads into the router.
TEST(DadavAppAuthTest, EveryAuthEventMovesTheDesktopAlertsToTheMemberAndAnAlertTapRoutes) {
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    TempDir dir;
    auto container = memberWindow(backend, dir, site);
    // The same object that rootViewServices reads from this container, so the test sees what the
    // wiring does to it.
    const std::shared_ptr<DesktopNotifications> alerts = container->read(desktopNotificationsProvider);
    auto app = std::make_unique<DadavApp>(*container);
    app->resize(test::kGalleryWidth, test::kGalleryHeight);
    app->show();
    ASSERT_TRUE(test::processEventsUntil([&] { return app->started(); }, std::chrono::seconds(5)));
    // setAccount runs as a detached task, so the member may arrive later than started().
    EXPECT_TRUE(test::processEventsUntil([&] { return alerts->userId() == test::kScriptedMember; },
                                         std::chrono::seconds(5)));

    // Sign-out sends a request to the backend, so its answer must be in place before signOut()
    // runs.
    backend.server.on("POST", u"/auth/v1/logout"_s, test::ScriptedResponse::json(204, ""));
    test::runTask(backend.client->auth().signOut());
    // Lets the auth event and the detached setAccount finish before the account is read.
    test::drainEvents();
    EXPECT_EQ(alerts->userId(), std::nullopt);

    ASSERT_TRUE(alerts->onNavigate);
    // "/inbox" has no scheme or authority, so openNotificationUrl makes it an app destination and
    // gives it to the router. The gate then keeps it as the "next" value, its slash encoded as
    // %2F.
    alerts->onNavigate(u"/inbox"_s);
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return app->routerView().router().location() == u"/landing?next=%2Finbox"_s; },
        std::chrono::seconds(5)))
        << "signed out, the gate takes the alert's route to the sign-in page";
}

TEST(DadavAppAuthTest, AMembersWindowMakesItsServicesAndReadsTheBadgesCountsOnceTheFirstFrameIsOut) {
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    TempDir dir;
    auto container = memberWindow(backend, dir, site);
    const QString counts = u"/rest/v1/rpc/get_inbox_counts"_s;
    auto app = std::make_unique<DadavApp>(*container);
    app->resize(test::kGalleryWidth, test::kGalleryHeight);
    // The window is not shown yet, so the backdrop never paints. The wait must run its full 500 ms
    // without a request, which is why false is expected here.
    EXPECT_FALSE(test::processEventsUntil([&] { return !backend.server.requestsTo(counts).isEmpty(); },
                                          std::chrono::milliseconds(500)))
        << "no count is read for a window not drawn";
    EXPECT_EQ(app->wiring(), nullptr);

    app->show();
    ASSERT_TRUE(test::processEventsUntil([&] { return app->started(); }, std::chrono::seconds(5)));
    EXPECT_NE(app->wiring(), nullptr);
    // Making the services at the start creates the push service, and that one reads the counts;
    // the request is sent asynchronously, so it is waited for.
    EXPECT_TRUE(test::processEventsUntil([&] { return !backend.server.requestsTo(counts).isEmpty(); },
                                         std::chrono::seconds(5)));
}

} // namespace
} // namespace dadav
