// SPDX-License-Identifier: GPL-3.0-or-later
// The wishlist screen offscreen over a scripted backend: the empty state, chips and the selection,
// cards opening their item, "Shared with me", the switch, the add sheet offline; gallery shots.
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/wishlist/ui/wishlist_card.h"
#include "features/wishlist/ui/wishlist_screen.h"
#include "features/wishlist/wishlist_overview.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Both the GET that loads the lists and the PATCH that renames one go to this path, so a test that
// looks through requestsTo(kListsPath) has to tell them apart by method.
const QString kListsPath = u"/rest/v1/wishlists"_s;
// One path serves the counts, a single list's items and the items of all lists; the scripted
// handler tells these apart by their query string.
const QString kItemsPath = u"/rest/v1/wishlist_items"_s;

// Each test may replace `script` and then calls open(), which builds the container, scripts the
// server and shows the screen, in that order. Navigation is checked through router->location()
// alone.
class WishlistScreenTest : public test::WidgetTest {
protected:
    WishlistScreenTest() {
        // Both pages sit in one branch, so the switch to "/vault" and the item pages under
        // "/wishlist" all resolve in the same table.
        std::vector<std::vector<Route>> branches(1);
        branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s));
        branches[0].push_back(routes::page(u"/wishlist"_s, u"WishlistScreen"_s, {},
                                           {routes::page(u"item/:id"_s, u"WishlistItemDetailScreen"_s),
                                            routes::page(u"new"_s, u"WishlistItemEditorScreen"_s),
                                            routes::page(u"shared/:id"_s, u"SharedWishlistScreen"_s)}));
        RouterOptions options;
        options.initialLocation = u"/wishlist"_s;
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
        router->start();
    }
    // The screens go before the window's container they listen to.
    ~WishlistScreenTest() override {
        // The members are destroyed only after this body has run, so the container still exists
        // while pending events are delivered and an empty widget takes the screen's place. The
        // second drain lets deferred deletions run before the container goes.
        test::drainEvents();
        show(std::make_unique<QWidget>());
        test::drainEvents();
    }

    void open(bool online = true) {
        // A fresh window for each call, so connectivity is fixed here through isOnlineProvider
        // before anything can read it.
        w = std::make_unique<test::ScriptedWindow>(
            test::kScriptedMember,
            std::vector<Override>{overrideWithValue(hapticsProvider, haptics),
                                  overrideWith(routerProvider, [this](Ref&) { return router; }),
                                  overrideWithValue(isOnlineProvider, online)});
        // Runs before the screen is built, so that the screen's first requests already find their
        // answers.
        script(*w);
        screen = &showFilling([&](QWidget* parent) { return new WishlistScreen(*w->container, parent); });
    }

    // Two lists, three items, one list shared with the member.
    std::function<void(test::ScriptedWindow&)> script = [](test::ScriptedWindow& window) {
        window.backend.server.on("GET", kListsPath, ScriptedResponse::json(200, R"([
            {"id":"a","name":"Grails","position":0,"visibility":"public","share_token":"t1"},
            {"id":"b","name":"Birthday","position":1}])"));
        // A function instead of a fixed answer, since the reply depends on the query.
        window.backend.server.on("GET", kItemsPath, [](const test::RecordedRequest& request) {
            // These bare list ids are what the chips count: "a" twice and "b" once give "Grails 2"
            // and "All 3".
            if (request.decodedQuery().contains(u"select=list_id"_s))
                return ScriptedResponse::json(200, R"([{"list_id":"a"},{"list_id":"a"},{"list_id":"b"}])");
            // List "b" answers with no items although the counts give it one; this is how the test
            // reaches the empty list's message.
            if (request.decodedQuery().contains(u"list_id=eq.b"_s))
                return ScriptedResponse::json(200, "[]");
            if (request.decodedQuery().contains(u"list_id=eq.a"_s))
                return ScriptedResponse::json(200, R"([
                    {"id":"i1","list_id":"a","brand":"Chris Reeve","model":"Sebenza 31","target_price":450},
                    {"id":"i2","list_id":"a","brand":"Hinderer","model":"XM-18","variant":"3.5\" Slicer","retail_price":425}])");
            // Without a list filter the items of both lists come back, with "b"'s item first. That
            // order matters to the test that clicks row 0 under "All".
            return ScriptedResponse::json(200, R"([
                {"id":"i3","list_id":"b","brand":"Spyderco","model":"Para 3","retail_price":189},
                {"id":"i1","list_id":"a","brand":"Chris Reeve","model":"Sebenza 31","target_price":450},
                {"id":"i2","list_id":"a","brand":"Hinderer","model":"XM-18","retail_price":425}])");
        });
        // The owner has a handle but a null name, so the row's label has to fall back to "@ben".
        window.backend.server.on("POST", u"/rest/v1/rpc/list_wishlists_shared_with_me"_s,
                                 ScriptedResponse::json(200, R"([
            {"list_id":"s1","name":"Ben's grails","owner_handle":"ben","owner_name":null,"item_count":2}])"));
    };

    // Members are initialized in this order and destroyed in reverse: the clock must come before
    // the haptics built on it, and the window goes before the haptics and router that its
    // overrides hand out.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<Router> router;
    std::unique_ptr<test::ScriptedWindow> w;
    // Null until open() has shown the screen.
    WishlistScreen* screen = nullptr;
};

TEST_F(WishlistScreenTest, NoListsShowsTheStartOfAWishlist) {
    // Replaces the fixture's script before open() runs it, so the default lists are never
    // registered.
    script = [](test::ScriptedWindow& window) {
        window.backend.server.on("GET", kListsPath, ScriptedResponse::json(200, "[]"));
        window.backend.server.on("POST", u"/rest/v1/rpc/list_wishlists_shared_with_me"_s,
                                 ScriptedResponse::json(200, "[]"));
    };
    open();
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"wishlistEmpty"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"wishlistEmpty"_s).text(), u"Start your wishlist"_s);
    EXPECT_TRUE(find(u"wishlistNewList"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_screen_empty"_s));
}

TEST_F(WishlistScreenTest, ChipsChooseTheListAndCardsOpenTheirItem) {
    open();
    // The grid is there as soon as the screen is built, but it is shown only once items have
    // arrived, hence the wait on visibility and on the row count together.
    auto& grid = find<KnifeGridView>(u"wishlistGrid"_s);
    ASSERT_TRUE(waitFor([&] { return grid.isVisible() && screen->model().rowCount() == 2; }));
    // The lists shared with the member come from a request of their own, which may finish after
    // the items; the gallery shot further down needs both.
    ASSERT_TRUE(waitFor([&] { return root().findChild<QWidget*>(u"wishlistShared-s1"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"wishlistTitle"_s).text(), u"Grails"_s);
    EXPECT_EQ(find<QPushButton>(u"wishlistChip-all"_s).text(), u"All 3"_s);
    EXPECT_EQ(find<QPushButton>(u"wishlistChip-a"_s).text(), u"Grails 2"_s);
    // Nothing was clicked yet: the first list is the one selected at the start.
    EXPECT_TRUE(find<QPushButton>(u"wishlistChip-a"_s).isChecked());
    EXPECT_EQ(find(u"wishlistShared-s1"_s).accessibleName(), u"Ben's grails, @ben \u00B7 2 items"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_screen"_s));

    // A card opens its item with the list and every card's id.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(screen->model().index(1)).center());
    // Row 1 of list "a" is "i2", and the query names the list it was opened from.
    EXPECT_EQ(router->location(), u"/wishlist/item/i2?list=a"_s);
    // Back to the start, so that the next location check can only pass through a new navigation.
    router->go(u"/wishlist"_s);

    // "All": every list's cards, each opening with its own list.
    click(u"wishlistChip-all"_s);
    EXPECT_EQ(screen->selection(), kAllWishlistsSelection);
    ASSERT_TRUE(waitFor([&] { return screen->model().rowCount() == 3; }));
    EXPECT_EQ(find<QLabel>(u"wishlistTitle"_s).text(), u"All items"_s);
    // "All" is not a list of its own, so there is nothing to share and the row is hidden.
    EXPECT_FALSE(find(u"wishlistShareRow"_s).isVisible());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(screen->model().index(0)).center());
    // Row 0 is now "i3", which belongs to "b". The location therefore shows that the list is taken
    // from the item and not from the selection.
    EXPECT_EQ(router->location(), u"/wishlist/item/i3?list=b"_s);
    router->go(u"/wishlist"_s);

    // An empty list offers its first item.
    click(u"wishlistChip-b"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QWidget*>(u"wishlistAddFirst"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"wishlistItemsEmpty"_s).text(), u"Nothing on this list yet."_s);

    click(u"wishlistShared-s1"_s);
    EXPECT_EQ(router->location(), u"/wishlist/shared/s1"_s);
    router->go(u"/wishlist"_s);
    click(u"collectionWishlistToggle-collection"_s);
    EXPECT_EQ(router->location(), u"/vault"_s);
}

// Two renames in one session: one that changes nothing after trimming, and one that the server
// refuses with a 500.
TEST_F(WishlistScreenTest, AFailedRenameSaysSoAndTheSameNameSendsNothing) {
    open();
    w->backend.server.on("PATCH", kListsPath, ScriptedResponse::json(500, R"({"message":"boom"})"));
    ASSERT_TRUE(waitFor([&] { return find(u"wishlistRename"_s).isVisible(); }));
    // An ASSERT in here leaves only the lambda, not the test, so a prompt that never opens is
    // reported and the test goes on.
    const auto rename = [&](const QString& name) {
        click(u"wishlistRename"_s);
        ASSERT_TRUE(
            waitFor([&] { return root().findChild<QLineEdit*>(u"wishlistPromptField"_s) != nullptr; }));
        auto& field = find<QLineEdit>(u"wishlistPromptField"_s);
        // Holds for both calls, since neither rename ever changes the stored name.
        EXPECT_EQ(field.placeholderText(), u"Grails"_s);
        field.setText(name);
        click(u"dialogConfirm"_s);
    };
    rename(u" Grails "_s);
    // Gives a request that was wrongly started the chance to be recorded before the loop looks for
    // it.
    test::drainEvents();
    // The GET that loaded the lists must be in the record; otherwise the loop below would pass
    // without checking anything.
    EXPECT_TRUE(w->backend.server.requestsTo(kListsPath).size() >= 1);
    for (const auto& request : w->backend.server.requestsTo(kListsPath))
        EXPECT_NE(request.method, "PATCH") << "the same name, trimmed: no request";

    rename(u"Someday"_s);
    // The snack bar appears only after the 500 has come back, so it is searched for with findChild
    // on each try and may still be null.
    ASSERT_TRUE(waitFor([&] {
        auto* text = root().findChild<QLabel*>(u"snackBarText"_s);
        return text && text->isVisible() && text->text() == kWishlistRenameFailed;
    }));
    EXPECT_EQ(w->backend.server.last().jsonBody(), (Json{{"name", "Someday"}}));
    // The whole list of feedbacks is searched, because the clicks before the failure may have
    // played some of their own.
    const std::vector<HapticFeedback> played = haptics->feedbacks();
    EXPECT_NE(std::find(played.begin(), played.end(), HapticFeedback::HeavyImpact), played.end());
}

TEST_F(WishlistScreenTest, OfflineTheAddSheetKeepsOnlyEnteringByHand) {
    // Only the connectivity flag is off; the scripted server still answers, so the lists load and
    // the add button appears.
    open(false);
    ASSERT_TRUE(waitFor([&] { return find(u"wishlistAddItem"_s).isVisible(); }));
    click(u"wishlistAddItem"_s);
    ASSERT_TRUE(
        waitFor([&] { return root().window()->findChild<QWidget*>(u"wishlistAddSheet"_s) != nullptr; }));
    // Searched from the window and not from root(), as the sheet opens over the page.
    QWidget* sheet = root().window()->findChild<QWidget*>(u"wishlistAddSheet"_s);
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }));
    // Rows 1 to 4 must be disabled and row 5, entering by hand, enabled. For row 3, for example,
    // "addOption-3" is expected to report false.
    for (int row = 1; row <= 5; ++row) {
        auto* option = sheet->findChild<QPushButton*>(u"addOption-%1"_s.arg(row));
        ASSERT_TRUE(option);
        EXPECT_EQ(option->isEnabled(), row == 5) << row;
    }
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_add_sheet_offline"_s));
    click(u"addOption-5"_s);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/wishlist/new?list=a"_s; }));
}

} // namespace
} // namespace dadav
