// SPDX-License-Identifier: GPL-3.0-or-later
// Every screen of the route table leaves by its back control and by Escape.
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "routes/app_routes.h"
#include "routes/ui/router_view.h"
#include "routes/ui/screen_registry.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Screens that are a branch's first page or a gate of their own, where there is nowhere to go
// back to (the market's hub, drops and watch pages are the section's tabs, without a back arrow;
// a hand-off link opens its claim page from outside the app, and its way out is "Back to DADAV";
// the friends screen, the giveaways page, the hosted giveaways list and the invite editor show no
// back arrow even when pushed; an invite's accept page leads on by "Go to vault").
const QSet<QString> kWithoutBack{
    u"VaultScreen"_s,         u"WishlistScreen"_s,  u"LoginScreen"_s,
    u"NotificationsScreen"_s, u"CuratorScreen"_s,   u"WebHandoffScreen"_s,
    u"WelcomeScreen"_s,       u"BannedScreen"_s,    u"MarketHubScreen"_s,
    u"DropsScreen"_s,         u"WatchScreen"_s,     u"ProvenanceClaimScreen"_s,
    u"FriendsScreen"_s,       u"MessagesScreen"_s,  u"ShowsScreen"_s,
    u"SettingsScreen"_s,      u"GiveawaysScreen"_s, u"CreatorGiveawaysScreen"_s,
    u"CommunityScreen"_s,     u"InvitesScreen"_s,   u"AcceptInviteScreen"_s,
};
// Screens whose app bar leads with a close control of their own instead of the implied back.
const QHash<QString, QString> kCloseKeys{
    {u"KnifeEditorScreen"_s, u"editorClose"_s},
    {u"IntakeScreen"_s, u"intakeClose"_s},
    {u"ImportScreen"_s, u"importClose"_s},
    {u"NewLoanScreen"_s, u"newLoanClose"_s},
    {u"IdentifyScreen"_s, u"identifyClose"_s},
    {u"BarcodeScreen"_s, u"barcodeClose"_s},
    {u"DescribeItemScreen"_s, u"describeClose"_s},
    {u"WishlistItemEditorScreen"_s, u"wishlistEditorClose"_s},
    {u"ShowListingEditorScreen"_s, u"listingEditorClose"_s},
};

// Each page route's location, its parameters filled in; redirect-only routes have none.
void collectLocations(const std::vector<Route>& routes, const QString& above, QStringList& into) {
    for (const Route& route : routes) {
        QStringList segments;
        for (const QString& segment : route.segments)
            segments << (segment.startsWith(u':') ? segment.mid(1) + u"1"_s : segment);
        const QString path = (route.path.startsWith(u'/') ? QString() : above) + u"/"_s + segments.join(u'/');
        if (route.page)
            into << path;
        collectLocations(route.children, path, into);
    }
}

// A signed-in window over a scripted backend whose router knows the app's whole table and no entry
// gate, so that each page opens as it is asked for. A base of the test, so that the window's
// screens go before the services they use.
struct ScriptedServices {
    TempDir dir;
    test::ScriptedBackend backend{{.member = test::kScriptedMember}};
    test::ScriptedHttpServer site;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<Router> router;
};

struct BackControls : ScriptedServices, test::WidgetTest {
    RouterView* view = nullptr;

    void SetUp() override {
        container = test::windowContainer(backend, dir)
                        .apiSiteUrl(site.url().toString())
                        .with(overrideWith(routerProvider,
                                           [](Ref& ref) {
                                               RouterOptions options;
                                               options.initialLocation = u"/vault"_s;
                                               options.errorPage = [](const RouteLocation& location) {
                                                   return routeNotFoundPage(location, {});
                                               };
                                               return std::make_shared<Router>(appRouteTable(ref, {}),
                                                                               std::move(options));
                                           }))
                        .container();
        router = container->read(routerProvider);
        router->start();
        view = &show(std::make_unique<RouterView>(router, *container, appScreens()));
        view->resize(test::kGalleryWidth, test::kGalleryHeight);
    }

    [[nodiscard]] QString shownScreen() const {
        const Page* top = router->state().top();
        return top ? top->description.screen : QString();
    }

    // The pages on the navigators in view.
    [[nodiscard]] std::size_t pages() const {
        const NavigationState& state = router->state();
        return state.root.size() + (state.shellShown ? state.branch(state.currentBranch).size() : 0);
    }

    // The page's back control, once the member can click it (nothing covers its middle): the app
    // bar's implied back, or the close control named `closeKey`.
    QAbstractButton* backControl(const QString& closeKey = {}) {
        QAbstractButton* found = nullptr;
        const auto clickable = [](QAbstractButton* button) {
            return button && button->isVisible() &&
                   QApplication::widgetAt(button->mapToGlobal(button->rect().center())) == button;
        };
        (void)waitFor(
            [&] {
                found = nullptr;
                QWidget* screen = view->currentScreen();
                if (!screen)
                    return false;
                if (!closeKey.isEmpty()) {
                    for (auto* button : screen->findChildren<QAbstractButton*>(closeKey))
                        if (clickable(button))
                            found = button;
                } else {
                    for (auto* bar : screen->findChildren<FrostedAppBar*>())
                        if (clickable(bar->backButton()))
                            found = bar->backButton();
                }
                return found != nullptr;
            },
            std::chrono::seconds(2));
        return found;
    }
};

TEST_F(BackControls, EveryScreenLeavesByItsBackControlAndByEscape) {
    QStringList locations;
    for (const auto& branch : router->table().branches())
        collectLocations(branch, QString(), locations);
    collectLocations(router->table().top(), QString(), locations);
    const ScreenRegistry screens = appScreens();
    QSet<QString> seen;
    for (const QString& location : locations) {
        router->go(u"/vault"_s);
        (void)router->push(location);
        const QString screen = shownScreen();
        if (!screens.has(screen) || seen.contains(screen) || kWithoutBack.contains(screen))
            continue;
        seen.insert(screen);
        SCOPED_TRACE(location.toStdString() + " " + screen.toStdString());
        ASSERT_TRUE(waitFor([&] { return view->currentScreen() && view->currentScreen()->isVisible(); }));

        QAbstractButton* back = backControl(kCloseKeys.value(screen));
        if (!back) {
            ADD_FAILURE() << "no back control";
            continue;
        }
        EXPECT_FALSE(back->objectName().isEmpty());
        EXPECT_FALSE(back->accessibleName().isEmpty());
        const std::size_t shown = pages();
        QTest::mouseClick(back, Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return pages() == shown - 1; })) << "the back control did not pop";

        (void)router->push(location);
        ASSERT_EQ(shownScreen(), screen);
        // Out of any field the screen may have focused: Escape in a field keeps the page.
        QWidget* page = view->currentScreen();
        page->setFocus();
        QTest::keyClick(page, Qt::Key_Escape);
        EXPECT_EQ(pages(), shown - 1) << "Escape did not pop";
    }
    // The screens this test is about are among those it reached.
    for (const QString& screen : {u"TrashScreen"_s, u"SoldScreen"_s, u"BillOfSaleScreen"_s,
                                  u"AdminHomeScreen"_s, u"AdminActionsScreen"_s})
        EXPECT_TRUE(seen.contains(screen)) << screen.toStdString();
}

TEST_F(BackControls, APageWithNothingBelowGoesToTheVaultAndAScreenMayLeaveItsOwnWay) {
    router->go(u"/admin"_s);
    ASSERT_EQ(shownScreen(), u"AdminHomeScreen"_s);
    ASSERT_FALSE(router->canPop());
    QAbstractButton* back = backControl();
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(router->location().toStdString(), "/vault");
    // Escape, like Alt+Left, only ever goes back a page.
    QTest::keyClick(view->currentScreen(), Qt::Key_Escape);
    EXPECT_EQ(router->location().toStdString(), "/vault");

    // A bar whose screen listens to it leaves as the screen says, not through the router.
    (void)router->push(u"/vault/trash"_s);
    auto* own = new FrostedAppBar(u"Own"_s, view->currentScreen());
    int asked = 0;
    QObject::connect(own, &FrostedAppBar::backRequested, [&] { ++asked; });
    own->show();
    QTest::mouseClick(own->backButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(router->location().toStdString(), "/vault/trash");
}

TEST_F(BackControls, EscapeWhileTypingInAFieldKeepsThePage) {
    (void)router->push(u"/vault/sold"_s);
    ASSERT_EQ(shownScreen(), u"SoldScreen"_s);
    auto* field = new QLineEdit(view->currentScreen());
    field->show();
    field->setFocus();
    QTest::keyClicks(field, u"Half typed"_s);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(router->location().toStdString(), "/vault/sold");
    EXPECT_EQ(field->text(), u"Half typed"_s);
    field->setReadOnly(true);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(router->location().toStdString(), "/vault");
}

TEST_F(BackControls, EscapeThatASheetTakesClosesOnlyTheSheet) {
    (void)router->push(u"/vault/sold"_s);
    ASSERT_EQ(shownScreen(), u"SoldScreen"_s);
    const QPointer<DadavDialog> sheet =
        DadavDialog::open(view, {.title = u"A sheet"_s, .buttons = {{.label = u"OK"_s, .key = u"ok"_s}}});
    ASSERT_TRUE(waitFor([&] { return sheet && sheet->isVisible(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_EQ(router->location().toStdString(), "/vault/sold");
    QTest::keyClick(view->currentScreen(), Qt::Key_Escape);
    EXPECT_EQ(router->location().toStdString(), "/vault");
}

// A save that failed after it froze holds the import's rows and ids: every way out asks first, "Stay"
// keeps the review as it was, and "Leave" goes where the member was going.
TEST_F(BackControls, AHeldImportSaveAsksBeforeEveryWayOutAndThenLeaves) {
    backend.server.on("GET", u"/rest/v1/knives"_s, [](const test::RecordedRequest&) {
        test::ScriptedResponse none = test::ScriptedResponse::json(200, "[]");
        none.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("*/0")));
        return none;
    });
    backend.server.on("POST", u"/rest/v1/knives"_s,
                      test::ScriptedResponse::json(503, R"({"message":"Service unavailable"})"));
    site.on("POST", u"/api/import/map"_s, [](const test::RecordedRequest& request) {
        const Json body = request.jsonBody();
        Json proposed = Json::array();
        int index = 0;
        for (const Json& row : body["rows"])
            proposed.push_back({{"_source_row", index++},
                                {"brand", row.value("Brand", "")},
                                {"model", row.value("Model", "")}});
        const Json reply = {{"proposed", proposed},
                            {"columns", Json::parse(R"([{"source":"Brand","field":"brand"},
                                                        {"source":"Model","field":"model"}])")},
                            {"sourceRowsPreserved", true}};
        return test::ScriptedResponse::json(200, QByteArray::fromStdString(reply.dump()));
    });
    const auto gone = [&](const QString& key) {
        return waitFor([&] { return root().findChildren<QWidget*>(key).isEmpty(); });
    };
    const auto freezeASave = [&] {
        router->go(u"/vault"_s);
        ASSERT_TRUE(gone(u"importScreen"_s));
        (void)router->push(u"/vault/import"_s, QVariant(QByteArray("Brand,Model\nAcme,Trail\nBolt,Ridge\n")));
        ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"importRunMapper"_s).isEmpty(); }));
        ASSERT_TRUE(waitFor([&] { return find<QWidget>(u"importRunMapper"_s).isVisible(); }));
        click(u"importRunMapper"_s);
        ASSERT_TRUE(waitFor([&] {
            const auto commits = root().findChildren<QPushButton*>(u"importCommit"_s);
            return commits.size() == 1 && commits.front()->isVisible() && commits.front()->isEnabled();
        }));
        click(u"importCommit"_s);
        ASSERT_TRUE(waitFor([&] {
            const auto commits = root().findChildren<QPushButton*>(u"importCommit"_s);
            return commits.size() == 1 && commits.front()->text() == u"Retry same save"_s;
        }));
    };
    struct Way {
        const char* name;
        std::function<void()> take;
        QString destination;
    };
    const std::vector<Way> ways = {
        {"the close control", [&] { click(u"importClose"_s); }, u"/vault"_s},
        {"Escape",
         [&] {
             view->currentScreen()->setFocus();
             QTest::keyClick(view->currentScreen(), Qt::Key_Escape);
         },
         u"/vault"_s},
        {"Alt+Left", [&] { QTest::keyClick(view->currentScreen(), Qt::Key_Left, Qt::AltModifier); },
         u"/vault"_s},
        {"a side-bar row", [&] { router->go(u"/community"_s); }, u"/community"_s},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(freezeASave());
        way.take();
        ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"importStay"_s).isEmpty(); }))
            << "no question";
        click(u"importStay"_s);
        ASSERT_TRUE(gone(u"importStay"_s));
        test::drainEvents(); // the answer reaches the screen on a later turn
        EXPECT_EQ(router->location(), u"/vault/import"_s);
        EXPECT_EQ(find<QPushButton>(u"importCommit"_s).text(), u"Retry same save"_s);

        way.take();
        ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"importLeave"_s).isEmpty(); }));
        click(u"importLeave"_s);
        EXPECT_TRUE(waitFor([&] { return router->location() == way.destination; }))
            << router->location().toStdString();
        ASSERT_TRUE(gone(u"importLeave"_s));
    }
}

} // namespace
} // namespace dadav
