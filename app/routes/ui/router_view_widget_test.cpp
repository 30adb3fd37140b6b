// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/ui/router_view.h"

#include "core/platform/app_environment_providers.h"
#include "core/router/page_arguments.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "routes/app_routes.h"
#include "routes/route_extras.h"
#include "routes/ui/placeholder_screen.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using routes::page;

// Drives a real Router and checks which screen, frame and snack bar a RouterView shows for it.
// SetUp starts a two-branch router at /vault and shows a view with an empty ScreenRegistry, so its
// ordinary pages come up as PlaceholderScreens whose names shownTitle() reads. Tests navigate
// through the router or by key and mouse events sent to the screen in view, and as the view syncs
// on the router's stateChanged, most results are asserted right after the call. Tests that need
// another route table, a frame or a registered factory build their own router or view beside the
// fixture's.
struct RouterViewTest : test::WidgetTest {
    // The answer of the guard on /vault: nullopt lets the leave go ahead, a text refuses it and is
    // shown as the notice. The guard captures `this` and reads the field when it is asked, so a
    // test can set or reset it after the router has started.
    std::optional<QString> leaveNotice;
    std::optional<QString> detailNotice;
    ProviderContainer container;
    std::shared_ptr<Router> router;
    // Not owned here: show() takes the unique_ptr and hands back a reference.
    RouterView* view = nullptr;

    void SetUp() override {
        // The route's `id` parameter becomes the page's `id` argument, so /vault/7 shows its
        // screen with id "7".
        Route detail = page(u":id"_s, u"KnifeDetailScreen"_s, routes::param(u"id"_s, u"id"_s));
        detail.leaveGuard = [this](const RouteMatch&, const RouteMatch&) { return detailNotice; };
        Route vault = page(u"/vault"_s, u"VaultScreen"_s, {}, {std::move(detail)});
        vault.leaveGuard = [this](const RouteMatch&, const RouteMatch&) { return leaveNotice; };
        std::vector<std::vector<Route>> branches(2);
        branches[0].push_back(std::move(vault));
        // Support is declared under /community but is a root page, so it covers the shell instead
        // of joining the branch's stack.
        branches[1].push_back(page(u"/community"_s, u"CommunityScreen"_s, {},
                                   {routes::rootPage(u"support"_s, u"SupportScreen"_s)}));
        RouterOptions options;
        options.initialLocation = u"/vault"_s;
        options.errorPage = [](const RouteLocation& location) { return routeNotFoundPage(location, {}); };
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
        // Started before the view is made: the view's constructor makes one stack per branch in
        // the router's state and syncs to that state at once.
        router->start();
        view = &show(std::make_unique<RouterView>(router, container, ScreenRegistry()));
        view->resize(test::kGalleryWidth, test::kGalleryHeight);
    }

    // Gives the screen name from the page's description, or an empty string when there is no
    // screen in view or it is not a placeholder, so a wrong screen fails the comparison instead of
    // crashing.
    [[nodiscard]] QString shownTitle() const {
        auto* placeholder = qobject_cast<PlaceholderScreen*>(view->currentScreen());
        return placeholder ? placeholder->screen() : QString();
    }
};

TEST_F(RouterViewTest, BranchScreensStayAliveAcrossBranchSwitches) {
    router->go(u"/vault/7"_s);
    EXPECT_EQ(shownTitle(), u"KnifeDetailScreen"_s);
    // A QPointer turns null when its widget is deleted. The check after the switches can then tell
    // a kept screen from a new one that happens to reuse the address.
    const QPointer<QWidget> detail = view->currentScreen();
    EXPECT_EQ(detail->findChild<QLabel*>(u"placeholderArguments"_s)->text(), u"id: \"7\""_s);

    // Switching only changes the shell's current index. Branch 0 still holds the same page id, so
    // syncStack keeps its screen.
    router->goBranch(1);
    EXPECT_EQ(shownTitle(), u"CommunityScreen"_s);
    router->goBranch(0);
    ASSERT_FALSE(detail.isNull());
    EXPECT_EQ(view->currentScreen(), detail.data());
}

TEST_F(RouterViewTest, BackKeyAndMouseBackButtonPopWhereTheRouterCan) {
    auto result = router->push(u"/vault/3"_s);
    EXPECT_EQ(shownTitle(), u"KnifeDetailScreen"_s);
    // Sent to the page's screen, not to the view: the shortcut has window context and needs no
    // focus on the view itself.
    QTest::keyClick(view->currentScreen(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(shownTitle(), u"VaultScreen"_s);
    ASSERT_TRUE(result.isReady());

    (void)router->push(u"/vault/4"_s);
    // The view's filter on the application sees the press before the screen does, pops and
    // swallows it.
    QTest::mouseClick(view->currentScreen(), Qt::BackButton);
    EXPECT_EQ(router->location(), u"/vault"_s);
    // Here back() finds canPop() false and does nothing; only a page's own back control falls back
    // to the vault.
    QTest::mouseClick(view->currentScreen(), Qt::BackButton); // nothing left to pop
    EXPECT_EQ(router->location(), u"/vault"_s);
    EXPECT_EQ(shownTitle(), u"VaultScreen"_s);
}

TEST_F(RouterViewTest, TheBackGestureOnAHeldPageStaysAndSaysWhy) {
    (void)router->push(u"/vault/5"_s);
    // Set after the push, so the guard first has something to refuse when the gesture tries to
    // leave /vault/5.
    detailNotice = u"Held for its retry"_s;
    QTest::mouseClick(view->currentScreen(), Qt::BackButton);
    EXPECT_EQ(router->location(), u"/vault/5"_s);
    // The guard's text arrives here through the router's leaveRefused signal, which the view turns
    // into a snack bar.
    auto* bar = SnackBarHost::find(view);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->currentText(), u"Held for its retry"_s);

    // With the guard giving way, the same gesture now pops, which shows that the refusal left the
    // page stack intact.
    detailNotice.reset();
    QTest::mouseClick(view->currentScreen(), Qt::BackButton);
    EXPECT_EQ(router->location(), u"/vault"_s);
}

TEST_F(RouterViewTest, RefusedLeaveShowsTheNoticeAndErrorPageShowsTheLocation) {
    leaveNotice = kVaultLeaveNotice;
    router->go(u"/community"_s);
    auto* bar = SnackBarHost::find(view);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->currentText(), kVaultLeaveNotice);
    EXPECT_EQ(shownTitle(), u"VaultScreen"_s);

    leaveNotice.reset();
    router->go(u"/nowhere?x=1"_s);
    // The error page repeats the whole location, query included, not just the path that failed to
    // match.
    EXPECT_EQ(find<QLabel>(u"routeNotFound"_s).text(), u"Route not found: /nowhere?x=1"_s);
    EXPECT_TRUE(test::renderGalleryShot(*view, u"route_not_found"_s));
}

TEST_F(RouterViewTest, AFrameTakesInTheShellStackAndIsShownInItsPlace) {
    QPointer<QWidget> frame;
    // The router is already at /vault, so the sync in the constructor makes the frame without
    // frameAtOnce and before any navigation.
    RouterView framed(router, container, ScreenRegistry(), nullptr,
                      [&frame](QStackedWidget& shell, Router&, ProviderContainer&, QWidget* parent) {
                          frame = new QWidget(parent);
                          frame->setObjectName(u"shellFrame"_s);
                          // The frame must take the shell in: the view has just removed it from
                          // its own stack and will show only what this function returns.
                          shell.setParent(frame);
                          return frame.data();
                      });
    ASSERT_FALSE(frame.isNull());
    auto* shell = framed.findChild<QStackedWidget*>(u"homeShell"_s);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->parentWidget(), frame.data());
    EXPECT_EQ(framed.currentWidget(), frame.data());

    // Two views follow this router now; each has its own stacks and screens, so the framed one
    // must switch as well.
    router->goBranch(1);
    auto* community = qobject_cast<PlaceholderScreen*>(framed.currentScreen());
    ASSERT_NE(community, nullptr);
    EXPECT_EQ(community->screen(), u"CommunityScreen"_s);
}

// Behind a full-window page (the sign-in screen) the frame is not made; the shell's first showing
// makes it, with the branch's screen in view.
TEST_F(RouterViewTest, AFrameIsMadeWhenTheShellIsFirstShown) {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(page(u"/vault"_s, u"VaultScreen"_s));
    std::vector<Route> top;
    top.push_back(page(u"/login"_s, u"LoginScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/login"_s;
    auto signedOut = std::make_shared<Router>(RouteTable(std::move(top), std::move(branches)), options);
    signedOut->start();

    // Counts the calls, since a frame made a second time could not be told from the first by
    // looking at the view.
    int made = 0;
    QPointer<QWidget> frame;
    auto& framed = show(std::make_unique<RouterView>(
        signedOut, container, ScreenRegistry(), nullptr,
        [&](QStackedWidget& shell, Router&, ProviderContainer&, QWidget* parent) {
            ++made;
            frame = new QWidget(parent);
            frame->setObjectName(u"shellFrame"_s);
            auto* layout = new QVBoxLayout(frame);
            shell.setParent(frame);
            // The layout gives the shell its size inside the frame; setParent alone would leave
            // its geometry unmanaged.
            layout->addWidget(&shell);
            return frame.data();
        }));
    EXPECT_EQ(made, 0);
    auto* login = qobject_cast<PlaceholderScreen*>(framed.currentScreen());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->screen(), u"LoginScreen"_s);

    signedOut->go(u"/vault"_s);
    EXPECT_EQ(made, 1);
    auto* shell = framed.findChild<QStackedWidget*>(u"homeShell"_s);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->parentWidget(), frame.data());
    EXPECT_EQ(framed.currentWidget(), frame.data());
    auto* vault = qobject_cast<PlaceholderScreen*>(framed.currentScreen());
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->screen(), u"VaultScreen"_s);
    // isVisible() is true only when each ancestor up to the window is shown, so this also catches
    // a shell left hidden after its move out of the view's stack.
    EXPECT_TRUE(vault->isVisible());

    // makeShellFrame() empties m_frame as it takes the function out, so showing the shell again
    // finds nothing to call.
    signedOut->go(u"/login"_s);
    signedOut->go(u"/vault"_s);
    EXPECT_EQ(made, 1);

    // Asked for at once, the frame is there before the shell is shown.
    signedOut->go(u"/login"_s);
    int madeAtOnce = 0;
    // With /login in front the shell is not shown and sync() would not make the frame; the
    // constructor makes it because of the final `true`.
    RouterView atOnce(
        signedOut, container, ScreenRegistry(), nullptr,
        [&](QStackedWidget& shell, Router&, ProviderContainer&, QWidget* parent) {
            ++madeAtOnce;
            auto* early = new QWidget(parent);
            shell.setParent(early);
            return early;
        },
        true);
    EXPECT_EQ(madeAtOnce, 1);
}

// A frame made at once is alone on the app's first frame, however soon the router has its branch:
// the branch's screens come on the turn after it. Once that frame is out, a frame made at once shows
// its branch at once.
TEST_F(RouterViewTest, AFrameMadeAtOnceShowsItsBranchAfterTheFirstFrame) {
    const auto frameAround = [](QStackedWidget& shell, Router&, ProviderContainer&, QWidget* parent) {
        auto* frame = new QWidget(parent);
        auto* layout = new QVBoxLayout(frame);
        shell.setParent(frame);
        layout->addWidget(&shell);
        return frame;
    };
    // Must come before the view is made: the constructor reads this value once to decide whether
    // the branches wait.
    container.notifier(firstFrameDrawnProvider).setState(false);
    auto& first =
        show(std::make_unique<RouterView>(router, container, ScreenRegistry(), nullptr, frameAround, true));
    // The router already has /vault, but sync() skipped the branch stacks, so the current one is
    // still empty.
    EXPECT_EQ(first.currentScreen(), nullptr);
    container.notifier(firstFrameDrawnProvider).setState(true);
    // The held-back sync runs from a callback, so events are processed until a screen appears, for
    // five seconds at most.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return first.currentScreen() != nullptr; }, std::chrono::seconds(5)));
    auto* vault = qobject_cast<PlaceholderScreen*>(first.currentScreen());
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->screen(), u"VaultScreen"_s);
    EXPECT_TRUE(vault->isVisible());

    // The provider now reads true, so the constructor's own sync fills the branch and no events
    // need processing before the check.
    RouterView later(router, container, ScreenRegistry(), nullptr, frameAround, true);
    auto* again = qobject_cast<PlaceholderScreen*>(later.currentScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->screen(), u"VaultScreen"_s);
}

// A page not built yet is never a dead end: its back control pops where there is a page below it,
// the full-window ones above the shell too, and else opens the vault.
TEST_F(RouterViewTest, APlaceholderLeadsBackOrHome) {
    const struct {
        QString below; // shown first; none when the placeholder is the only page
        QString pushed;
        QString screen;
        QString after; // where back leads
    } cases[] = {
        {u"/vault"_s, u"/vault/3"_s, u"KnifeDetailScreen"_s, u"/vault"_s},
        {u"/community"_s, u"/community/support"_s, u"SupportScreen"_s, u"/community"_s},
        {QString(), u"/community"_s, u"CommunityScreen"_s, u"/vault"_s},
    };
    // The router is shared by the cases, so each one starts with go() to set its own ground
    // instead of building on the page the last one ended on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pushed.toStdString());
        if (c.below.isEmpty()) {
            // go() leaves /community with nothing below it, so back cannot pop and must lead to
            // /vault; push() in the other cases lays the page over the one it should return to.
            router->go(c.pushed);
        } else {
            router->go(c.below);
            (void)router->push(c.pushed);
        }
        ASSERT_EQ(router->location(), c.pushed);
        ASSERT_EQ(shownTitle(), c.screen);
        auto* back = view->currentScreen()->findChild<QWidget*>(u"appBarBack"_s);
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(waitFor([&] { return back->isVisible(); }));
        EXPECT_EQ(back->accessibleName(), u"Back"_s);
        // The control's click reaches the view as a PageBackEvent, which runs pageBack() rather
        // than back().
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_EQ(router->location(), c.after);
    }
}

// What the placeholder shows is for people: words, never a C++ type, whatever its route passed.
TEST_F(RouterViewTest, PlaceholderShowsTheScreenAndItsArgumentsInWords) {
    PlaceholderScreen placeholder(
        PageDescription{u"KnifeEditorScreen"_s,
                        {{u"prefill"_s, QVariant()},
                         {u"import"_s, true},
                         {u"projectAddress"_s, u"http://127.0.0.1:54321"_s},
                         {u"ids"_s, QStringList{u"3"_s, u"4"_s}},
                         {u"image"_s, QByteArray(2048, 'x')},
                         {u"context"_s, QVariant::fromValue(DesktopSupportContext{})}}},
        {});
    placeholder.resize(test::kGalleryWidth, test::kGalleryHeight);
    EXPECT_EQ(placeholder.screen(), u"KnifeEditorScreen"_s);
    EXPECT_EQ(placeholder.accessibleName(), u"Knife editor"_s);
    EXPECT_EQ(placeholder.findChild<QLabel*>(u"placeholderTitle"_s)->text(), u"Knife editor"_s);
    // The lines follow the order of the map's keys, not the order they were given in: `prefill`,
    // listed first above, comes fifth. The byte array shows as its size, 2048 bytes, and the
    // support context only as "given".
    EXPECT_EQ(placeholder.findChild<QLabel*>(u"placeholderArguments"_s)->text(),
              u"context: given\nids: [3, 4]\nimage: 2048 bytes\nimport: true\nprefill: none\n"
              u"projectAddress: \"http://127.0.0.1:54321\""_s);
    for (const QLabel* label : placeholder.findChildren<QLabel*>()) {
        // contains() is case-sensitive, so the argument key "context" passes while a type name
        // holding "Context" would fail.
        for (const QString& typeWord : {u"QVariant"_s, u"dadav::"_s, u"Screen"_s, u"Context"_s})
            EXPECT_FALSE(label->text().contains(typeWord)) << label->text().toStdString();
    }
    EXPECT_NE(placeholder.findChild<QWidget*>(u"appBarBack"_s), nullptr);
    EXPECT_TRUE(test::renderGalleryShot(placeholder, u"placeholder_screen"_s));
}

// A screen that takes new arguments in place, as the price check does.
class ReceivingScreen final : public QWidget, public ReceivesPageArguments {
public:
    using QWidget::QWidget;
    // Keeps each delivery, so the test can count the calls as well as read the values.
    void receivePageArguments(const QVariantMap& arguments) override { received << arguments; }
    QList<QVariantMap> received;
};

TEST_F(RouterViewTest, AReplacedPageOfTheSameScreenKeepsAScreenThatTakesNewArguments) {
    // Takes `n` from the query: /take?n=2 gives "2", and a location without it gives an empty
    // string.
    Route taking = page(u"/take"_s, u"TakingScreen"_s, [](const RouteMatch& m) {
        return QVariantMap{{u"n"_s, m.query(u"n"_s).value_or(QString())}};
    });
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(page(u"/vault"_s, u"VaultScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/vault"_s;
    auto taker = std::make_shared<Router>(RouteTable({std::move(taking)}, std::move(branches)), options);
    taker->start();
    ScreenRegistry screens;
    // The factory ignores the page's arguments, so `received` holds only what syncStack hands over
    // in place.
    screens.add(u"TakingScreen"_s,
                [](const PageDescription&, ProviderContainer&, QWidget* parent) -> QWidget* {
                    return new ReceivingScreen(parent);
                });
    RouterView own(taker, container, std::move(screens));
    (void)taker->push(u"/take?n=1"_s);
    const QPointer<QWidget> first = own.currentScreen();
    // The new page has another id but the same place, screen name and route, which is what
    // syncStack asks for before it reuses a screen.
    taker->replace(u"/take?n=2"_s);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(own.currentScreen(), first.data());
    // The class has no Q_OBJECT, so qobject_cast cannot be used on it.
    auto* receiving = dynamic_cast<ReceivingScreen*>(first.data());
    ASSERT_TRUE(receiving);
    // One delivery, for the replace: n=1 went to the factory when the screen was made.
    ASSERT_EQ(receiving->received.size(), 1);
    EXPECT_EQ(receiving->received.front().value(u"n"_s), u"2"_s);
    // A screen without the interface is built anew.
    (void)router->push(u"/vault/7"_s);
    const QPointer<QWidget> placeholder = view->currentScreen();
    router->replace(u"/vault/8"_s);
    // The old screen is removed with deleteLater() and may still exist here, so the test compares
    // pointers instead of expecting a null one.
    EXPECT_NE(view->currentScreen(), placeholder.data());
}

TEST(ScreenTitle, ReadsTheClassNameAsWords) {
    // The "Screen" ending is dropped and later words go to lower case. A name that is nothing but
    // the ending stays as it is, or its title would be empty.
    const std::pair<QString, QString> cases[] = {
        {u"AdminUserDetailScreen"_s, u"Admin user detail"_s},
        {u"SupportScreen"_s, u"Support"_s},
        {u"Screen"_s, u"Screen"_s},
        {u"Inbox"_s, u"Inbox"_s},
    };
    for (const auto& [screen, title] : cases)
        EXPECT_EQ(screenTitle(screen), title) << screen.toStdString();
}

} // namespace
} // namespace dadav
