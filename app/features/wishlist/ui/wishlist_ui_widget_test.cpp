// SPDX-License-Identifier: GPL-3.0-or-later
// The wishlist's widgets offscreen over a scripted backend: the cards' model, the lists shared with
// the member and one shared or public list, found by key; the gallery shots.
#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "features/wishlist/ui/shared_wishlist_screens.h"
#include "features/wishlist/ui/wishlist_card.h"
#include "features/wishlist/ui/wishlist_share_sheet_view.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_share_sheet.h"
#include "shared/bottom_sheet.h"
#include "shared/error_state.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// The tests find the first call behind the overview of lists shared with the member. Of the other
// two, kShared answers for a list opened by its id and kPublic for one opened by its token.
const QString kSharedWithMe = u"/rest/v1/rpc/list_wishlists_shared_with_me"_s;
const QString kShared = u"/rest/v1/rpc/get_shared_wishlist"_s;
const QString kPublic = u"/rest/v1/rpc/get_public_wishlist"_s;

// Items as the procedures answer them; covers outside the backend's storage are not share-safe.
const char* kThreeItems =
    R"([{"name":"Grails","owner_name":"Ava","owner_handle":"ava","is_owner":false,"items":[
    {"id":"i1","brand":"Chris Reeve","model":"Sebenza 31","variant":"Large, Magnacut","target_price":450,
     "retail_price":495},
    {"id":"i2","brand":"Spyderco","model":"Para 3","retail_price":1234.5,
     "cover_image_url":"https://elsewhere.example/p.jpg"},
    {"id":"i3","category":"pen"}]}])";

// Unlike a window opened on demand, this one is ready as soon as the fixture is built; a test
// scripts its answers and then shows the screen.
class WishlistUiTest : public test::WidgetTest {
protected:
    WishlistUiTest() {
        // The single list is nested below the overview, which gives locations such as
        // "/wishlist/shared/s2".
        std::vector<std::vector<Route>> branches(1);
        branches[0].push_back(
            routes::page(u"/wishlist"_s, u"WishlistScreen"_s, {},
                         {routes::page(u"shared"_s, u"SharedWishlistsScreen"_s, {},
                                       {routes::page(u":id"_s, u"SharedWishlistScreen"_s)})}));
        RouterOptions options;
        options.initialLocation = u"/wishlist/shared"_s;
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
        router->start();
    }
    // The screens go before the window's container they listen to.
    ~WishlistUiTest() override {
        // The member `w` outlives this body, so the screen can be replaced and deleted while its
        // container is still there. Both drains are needed: one for work already queued, one for
        // deletions that the replacement queues.
        test::drainEvents();
        show(std::make_unique<QWidget>());
        test::drainEvents();
    }

    // Declared before the haptics, which are built on it, and before the window, whose overrides
    // use the members above it.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<Router> router;
    // This initializer runs before the constructor body has created the router. The override
    // therefore captures `this` and reads the member when the provider is first asked; a copy
    // taken here would be null.
    test::ScriptedWindow w{test::kScriptedMember,
                           {overrideWithValue(hapticsProvider, haptics),
                            overrideWith(routerProvider, [this](Ref&) { return router; })}};
};

// Works on the model and on wishlistCoverChoice() directly, with no screen and no request.
TEST_F(WishlistUiTest, CardsShowTheirPriceTitleAndCoverChoice) {
    // The loader answers with empty bytes, as only the data roles are checked and no picture is
    // needed.
    KnifeThumbnails thumbnails([](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); },
                               QSize(10, 10));
    // Share-safe mode is on, with this origin as the backend's: a cover from elsewhere is withheld
    // and its card marked as locked.
    WishlistCardModel model(thumbnails, true, QUrl(u"https://backend.example"_s));
    checkModel(model);
    std::vector<WishlistItem> items;
    // The procedure answers with an array holding one list, so the items sit in rows[0]["items"].
    const Json rows = parseJson(std::string_view(kThreeItems));
    for (const Json& row : rows[0]["items"])
        items.push_back(WishlistItem::fromJson(row));
    model.setItems(items);
    ASSERT_EQ(model.rowCount(), 3);
    struct Case {
        int row;
        QString title, price, label;
        bool locked;
    };
    // Row 0 has both prices and the target of 450 wins over the retail price of 495. Row 1 has
    // only a retail price, and 1234.5 is rounded up to "$1,235"; its cover lies on another host,
    // so it is locked. Row 2 has neither names nor prices, which gives "Untitled" and empty texts,
    // and without a cover there is nothing to lock.
    const Case cases[] = {
        {0, u"Chris Reeve Sebenza 31"_s, u"$450"_s, u"target"_s, false},
        {1, u"Spyderco Para 3"_s, u"$1,235"_s, u"retail"_s, true},
        {2, u"Untitled"_s, QString(), QString(), false},
    };
    for (const auto& c : cases) {
        const QModelIndex at = model.index(c.row);
        EXPECT_EQ(at.data(WishlistCardModel::TitleRole).toString(), c.title);
        EXPECT_EQ(at.data(WishlistCardModel::PriceRole).toString(), c.price);
        EXPECT_EQ(at.data(WishlistCardModel::PriceLabelRole).toString(), c.label);
        EXPECT_EQ(at.data(WishlistCardModel::LockedRole).toBool(), c.locked) << c.row;
    }
    // A share-safe cover, and the same cover outside share-safe mode.
    WishlistItem own;
    own.coverImageUrl = u"https://backend.example/storage/v1/object/public/knife-covers/a.jpg"_s;
    const QUrl origin(u"https://backend.example"_s);
    EXPECT_EQ(wishlistCoverChoice(own, true, origin), (WishlistCoverChoice{own.coverImageUrl, false}));
    // Same origin, but another folder of its public storage: the host alone doesn't make a cover
    // share-safe.
    own.coverImageUrl = u"https://backend.example/storage/v1/object/public/mirrored/a.jpg"_s;
    EXPECT_EQ(wishlistCoverChoice(own, true, origin), (WishlistCoverChoice{std::nullopt, true}));
    // With the mode off the very same address is used as it is.
    EXPECT_EQ(wishlistCoverChoice(own, false, origin), (WishlistCoverChoice{own.coverImageUrl, false}));
    // An empty address means no cover at all. The second value stays false, which keeps "has none"
    // apart from "has one that is withheld".
    own.coverImageUrl = QString();
    EXPECT_EQ(wishlistCoverChoice(own, true, origin), (WishlistCoverChoice{std::nullopt, false}));
}

TEST_F(WishlistUiTest, SharedWithMeListsEntriesAndOpensOne) {
    // The first owner has no name and one item, the second has a name and three, so both forms of
    // the owner and of the count are covered.
    w.backend.server.on("POST", kSharedWithMe, ScriptedResponse::json(200, R"([
        {"list_id":"s1","name":"Birthday","owner_handle":"ben","owner_name":null,"item_count":1},
        {"list_id":"s2","name":"Grails","owner_handle":"ava","owner_name":"Ava","item_count":3}])"));
    showFilling([&](QWidget* parent) { return new SharedWishlistsScreen(*w.container, parent); });
    auto& list = find<QListView>(u"sharedWishlistsList"_s);
    ASSERT_TRUE(waitFor([&] { return list.isVisible() && list.model()->rowCount() == 2; }));
    checkModel(*list.model());
    // Rows of a QListView are not widgets and can't be found by key, so their text is read from
    // the model. A null owner name falls back to the handle, and a count of 1 takes the singular.
    EXPECT_EQ(list.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              u"Birthday, @ben \u00B7 1 item"_s);
    EXPECT_EQ(list.model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              u"Grails, Ava \u00B7 3 items"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_shared_with_me"_s));

    // visualRect() is given in the viewport's coordinates, so the click has to go to the viewport
    // and not to the list.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(list.model()->index(1, 0)).center());
    EXPECT_EQ(router->location(), u"/wishlist/shared/s2"_s);
    // Compares the whole record: one tap plays exactly one feedback.
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::SelectionClick});
}

// Takes one screen through both outcomes, first an empty answer and then a failed reload.
TEST_F(WishlistUiTest, SharedWithMeIsEmptyOrFailsWithItsOwnSentence) {
    w.backend.server.on("POST", kSharedWithMe, ScriptedResponse::json(200, "[]"));
    showFilling([&](QWidget* parent) { return new SharedWishlistsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"sharedWishlistsEmpty"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"sharedWishlistsEmpty"_s).text(), kSharedWishlistsEmpty);

    // Scripting the same path again replaces the earlier answer, but nothing is requested until
    // the provider is invalidated on the next line.
    w.backend.server.on("POST", kSharedWithMe, ScriptedResponse::json(500, R"({"message":"boom"})"));
    w.container->invalidate(wishlistSharedWithMeProvider);
    // The error widget doesn't exist before the failure has been shown, so the null check comes
    // first and guards the lookup of its text.
    ASSERT_TRUE(waitFor([&] {
        return root().findChild<ErrorState*>(u"errorState"_s) != nullptr &&
               find(u"errorStateText"_s).isVisible();
    }));
    EXPECT_TRUE(find<QLabel>(u"errorStateText"_s).text().contains(kSharedWishlistsLoadFailure));
}

// The list is opened by its token and not by an id, which is what sends the request to the public
// procedure.
TEST_F(WishlistUiTest, APublicListShowsItsOwnerAndCardsReadOnly) {
    w.backend.server.on("POST", kPublic, ScriptedResponse::json(200, kThreeItems));
    auto& screen = showFilling(
        [&](QWidget* parent) { return new SharedWishlistScreen(*w.container, {.token = u"t1"_s}, parent); });
    auto& grid = find<KnifeGridView>(u"sharedWishlistGrid"_s);
    // On a timeout the text of the screen's error label is added to the failure, which tells a
    // refused answer from a slow one.
    ASSERT_TRUE(waitFor([&] { return grid.isVisible() && grid.model()->rowCount() == 3; }))
        << find<QLabel>(u"sharedWishlistError"_s).text().toStdString();
    EXPECT_EQ(w.backend.server.last().jsonBody(), (Json{{"p_token", "t1"}}));
    EXPECT_EQ(find<QLabel>(u"sharedWishlistOwner"_s).text(), u"Ava's wishlist"_s);
    EXPECT_FALSE(find<QLabel>(u"sharedWishlistEmpty"_s).isVisible());
    // Row 1 has its cover on another host; that it is locked shows that this screen runs its cards
    // in share-safe mode.
    EXPECT_TRUE(grid.model()->index(1, 0).data(WishlistCardModel::LockedRole).toBool());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_shared_view"_s));

    // No tap action: a click on a card goes nowhere.
    const QString before = router->location();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(0, 0)).center());
    EXPECT_EQ(router->location(), before);
    (void)screen;
}

// Two different kinds of "nothing": an empty array means that there is no such list, whereas a row
// with empty items is a list that exists and has nothing on it.
TEST_F(WishlistUiTest, AnUnknownTokenOrAnEmptyListSaysSo) {
    struct Case {
        SharedWishlistScreen::Source source;
        QString path;
        QByteArray answer;
        QString shown;
    };
    const Case cases[] = {
        {{.token = u"nope"_s}, kPublic, "[]", kSharedWishlistUnavailable},
        {{.listId = u"gone"_s}, kShared, "[]", kSharedWishlistUnavailable},
        {{.listId = u"s1"_s},
         kShared,
         R"([{"name":"Empty","owner_handle":"ben","items":[]}])",
         kSharedWishlistEmpty},
    };
    // All cases share one window; each round scripts its answer before the new screen is built and
    // takes the place of the previous one.
    for (const auto& c : cases) {
        // Without this a failure inside the loop wouldn't say which sentence was expected.
        SCOPED_TRACE(c.shown.toStdString());
        w.backend.server.on("POST", c.path, ScriptedResponse::json(200, c.answer));
        showFilling(
            [&](QWidget* parent) { return new SharedWishlistScreen(*w.container, c.source, parent); });
        // The two sentences appear in different labels, so the label to wait for follows from the
        // expected text.
        const QString key =
            c.shown == kSharedWishlistEmpty ? u"sharedWishlistEmpty"_s : u"sharedWishlistError"_s;
        ASSERT_TRUE(waitFor([&] { return find<QLabel>(key).isVisible(); }));
        EXPECT_EQ(find<QLabel>(key).text(), c.shown);
    }
}

// Follows the sheet from loading through a search to adding a member. Two servers take part: the
// site keeps the recipients, the backend answers the search.
TEST_F(WishlistUiTest, TheShareSheetShowsTheLinkRecipientsAndFoundMembers) {
    const QString share = u"/api/wishlist/lists/l1/share"_s;
    // The second recipient has no display name, only a handle.
    w.site.on("GET", share, ScriptedResponse::json(200, R"({"recipients":[
        {"user_id":"u1","display_name":"Ben","handle":"ben"},{"user_id":"u4","display_name":null,"handle":"cy"}]})"));
    // "u1" is already a recipient and "u2" is not, so the search yields one row of each kind.
    w.backend.server.on("POST", u"/rest/v1/rpc/search_public_profiles"_s, ScriptedResponse::json(200, R"([
        {"id":"u1","display_name":"Ben","handle":"ben"},{"id":"u2","display_name":"Bea","handle":"bea"}])"));
    // Same path as the GET above but another method, so both answers stay registered side by side.
    w.site.on(
        "POST", share,
        ScriptedResponse::json(200, R"({"recipient":{"user_id":"u2","display_name":"Bea","handle":"bea"}})"));
    const Wishlist list = Wishlist::fromJson(parseJson(
        std::string_view(R"({"id":"l1","name":"Grails","visibility":"public","share_token":"t1"})")));
    // In its bottom sheet, over an empty page.
    showFilling([&](QWidget* parent) { return new QWidget(parent); });
    // Created without a parent, as the bottom sheet takes it in when it opens.
    auto* sheet = new WishlistShareSheet(*w.container, list);
    ASSERT_TRUE(BottomSheet::open(&root(), sheet));
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"wishlistShareCount"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"wishlistShareTitle"_s).text(), u"Share \"Grails\""_s);
    EXPECT_EQ(find<QPushButton>(u"wishlistShareToggle"_s).text(), u"Make private"_s);
    // Read from the tooltip, because the label itself may show a shortened address.
    EXPECT_TRUE(find<QLabel>(u"wishlistShareLink"_s).toolTip().endsWith(u"/w/t1"_s));
    EXPECT_EQ(find<QLabel>(u"wishlistShareCount"_s).text(), u"Shared with 2 people"_s);
    // Under load the recipients' rows can show after the count does.
    EXPECT_TRUE(waitFor([&] { return find(u"wishlistShareRemove-u4"_s).isVisible(); }));

    // Has to be typed: the sheet listens to textEdited, which setText() doesn't emit, so setting
    // the text would start no search.
    QTest::keyClicks(&find<QLineEdit>(u"wishlistShareSearch"_s), u"be"_s);
    // The row for "u2" appears only when the answer to the search has arrived.
    ASSERT_TRUE(waitFor([&] { return root().findChild<QWidget*>(u"wishlistShareFound-u2"_s) != nullptr; }));
    EXPECT_EQ(find(u"wishlistShareFound-u1"_s).accessibleName(), u"Ben  @ben, shared"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_share_sheet"_s));

    click(u"wishlistShareFound-u2"_s);
    // The two loaded recipients plus the one returned by the POST make three.
    ASSERT_TRUE(
        waitFor([&] { return find<QLabel>(u"wishlistShareCount"_s).text() == u"Shared with 3 people"_s; }));
    // Adding a member also ends the search: the field is cleared, and with no results left the box
    // is hidden.
    EXPECT_TRUE(find<QLineEdit>(u"wishlistShareSearch"_s).text().isEmpty());
    EXPECT_FALSE(find(u"wishlistShareFound"_s).isVisible());
}

} // namespace
} // namespace dadav
