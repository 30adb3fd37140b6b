// SPDX-License-Identifier: GPL-3.0-or-later
// The wanted item's page offscreen over a scripted backend: the pager's ids, the page's parts and
// the alert panel, Edit, Move to Vault landing on the new collection item, offline and failed
// moves, Remove; gallery shots.
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/wishlist/ui/wishlist_item_detail_screen.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Each case runs in two stages: the fixture builds a router standing at /wishlist/item/i1?list=a,
// then open() builds a scripted window and puts the screen in it. A case sets `script` and
// `online` before open(), because the handlers and overrides have to be in place before the screen
// makes its first request. The checks then read controls by object name, the router's location and
// the requests the scripted servers recorded. Router and screen aren't tied together: a new
// location leaves the shown screen standing, so a case can go on using it.
const QString kDetailItems = u"/rest/v1/wishlist_items"_s;
const QString kDetailKnives = u"/rest/v1/knives"_s;

// Each item read answers the row whose id the query asks for: the row itself where one object is
// asked for, as the backend answers, else in a list.
ScriptedResponse itemRow(const test::RecordedRequest& request) {
    // Any query without id=eq.i2 gets the i1 row. The rows differ on purpose for the checks: i1
    // has a target price, a market check and notes, while i2 has a retail price alone.
    const QString query = request.decodedQuery();
    const QByteArray row =
        query.contains(u"id=eq.i2"_s)
            ? QByteArray(R"({"id":"i2","list_id":"a","category":"pen","brand":"Pilot",
            "model":"Custom 823","handle_material":"Resin","retail_price":288,"specs":{"nib_size":"F"}})")
            : QByteArray(R"({"id":"i1","list_id":"a","brand":"Chris Reeve","model":"Sebenza 31",
        "variant":"Large, Insingo","blade_steel":"MagnaCut","blade_shape":"drop_point","lock_type":"frame_lock",
        "blade_length_mm":91.4,"handle_material":"Titanium","weight_g":155.9,"target_price":99.5,
        "retail_price":575,"alerts_enabled":true,"last_market_price":512.25,
        "last_price_checked_at":"2026-03-14T12:00:00Z","notes":"Only with the wood inlay."})");
    // This media type is how PostgREST is asked for a bare object; without it the client expects
    // an array, even for one row.
    const bool oneObject = request.header("Accept") == "application/vnd.pgrst.object+json";
    return ScriptedResponse::json(200, oneObject ? row : '[' + row + ']');
}

class WishlistItemDetailScreenTest : public test::WidgetTest {
protected:
    // "edit" sits under "item/:id" and ":id" under "/vault", so both the Edit button and a
    // finished move have a route to land on.
    WishlistItemDetailScreenTest() {
        std::vector<std::vector<Route>> branches(1);
        branches[0].push_back(
            routes::page(u"/wishlist"_s, u"WishlistScreen"_s, {},
                         {routes::page(u"item/:id"_s, u"WishlistItemDetailScreen"_s, {},
                                       {routes::page(u"edit"_s, u"WishlistItemEditorScreen"_s)})}));
        branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s, {},
                                           {routes::page(u":id"_s, u"KnifeDetailScreen"_s)}));
        RouterOptions options;
        options.initialLocation = u"/wishlist/item/i1?list=a"_s;
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
        router->start();
    }
    // The screen holds a reference to the container inside `w`, so an empty widget takes its place
    // before the members are destroyed. The first drain lets pending work run while the screen
    // still stands, the second handles what its replacement queued.
    ~WishlistItemDetailScreenTest() override {
        test::drainEvents();
        show(std::make_unique<QWidget>());
        test::drainEvents();
    }

    void open(WishlistItemDetailInputs inputs) {
        w = std::make_unique<test::ScriptedWindow>(
            test::kScriptedMember,
            std::vector<Override>{overrideWithValue(hapticsProvider, haptics),
                                  overrideWith(routerProvider, [this](Ref&) { return router; }),
                                  overrideWith(isOnlineProvider, [this](Ref&) { return online; })});
        w->backend.server.on("GET", kDetailItems, itemRow);
        // Runs after the item handler is registered and before the screen is built, so the
        // screen's first requests already meet the case's own handlers.
        script(*w);
        screen = &showFilling([&](QWidget* parent) {
            return new WishlistItemDetailScreen(*w->container, std::move(inputs), parent);
        });
        // The title appears once the item has loaded. A failed ASSERT in a helper returns from the
        // helper alone, so the case itself would carry on.
        ASSERT_TRUE(waitFor([&] { return root().findChild<QWidget*>(u"wishlistDetailTitle"_s) != nullptr; }));
    }

    QString snackText() {
        SnackBarHost* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }

    int deletes() {
        int count = 0;
        for (const test::RecordedRequest& request : w->backend.server.requestsTo(kDetailItems))
            count += request.method == "DELETE";
        return count;
    }

    // A control of one page: the pager builds the neighbours too.
    template <typename T = QWidget>
    T* onPage(const QString& id, const QString& key) {
        // Null means either that the page isn't built or that it has no such control, so a check
        // for a missing control must first know that the page has loaded.
        auto* page = root().findChild<QWidget*>(u"wishlistDetailPage-"_s + id);
        return page ? page->findChild<T*>(key) : nullptr;
    }
    QString textOn(const QString& id, const QString& key) {
        auto* label = onPage<QLabel>(id, key);
        // The marker keeps a missing label from passing as one with empty text.
        return label ? label->text() : u"<none>"_s;
    }

    void confirm() {
        // The dialog opens from a coroutine, so its button may not be there right after the click
        // that asked for it.
        ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"dialogConfirm"_s) != nullptr; }));
        QTest::mouseClick(root().findChild<QPushButton*>(u"dialogConfirm"_s), Qt::LeftButton);
    }

    std::function<void(test::ScriptedWindow&)> script = [](test::ScriptedWindow&) {};
    bool online = true;
    // Declared before `haptics`, whose initializer takes the clock: members are built in this
    // order and destroyed in reverse.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    // Declared before `w`, as `online` is, because the window's overrides read both through
    // `this`; they outlive the container that way.
    std::shared_ptr<Router> router;
    std::unique_ptr<test::ScriptedWindow> w;
    WishlistItemDetailScreen* screen = nullptr;
};

TEST_F(WishlistItemDetailScreenTest, APageShowsTheItemItsAlertPanelAndPagesThroughTheList) {
    open({.id = u"i1"_s, .listId = u"a"_s, .ids = QStringList{u"i1"_s, u"i2"_s}});
    const QString i1 = u"i1"_s;
    EXPECT_EQ(find<QLabel>(u"wishlistDetailCount"_s).text(), u"1 of 2"_s);
    EXPECT_EQ(textOn(i1, u"wishlistDetailTitle"_s), u"Chris Reeve Sebenza 31"_s);
    EXPECT_EQ(textOn(i1, u"wishlistDetailVariant"_s), u"Large, Insingo"_s);
    // i1 has both a target of 99.5 and a retail price of 575, and the target wins. Cents show when
    // there are any: 99.5 gives $99.50, while the 288 of i2 gives $288.
    EXPECT_EQ(textOn(i1, u"wishlistDetailPrice"_s), u"$99.50"_s);
    EXPECT_EQ(textOn(i1, u"wishlistDetailPriceCaption"_s), u"target"_s);
    EXPECT_EQ(onPage<QLineEdit>(i1, u"wishlistAlertTarget"_s)->text(), u"99.50"_s);
    EXPECT_EQ(textOn(i1, u"wishlistAlertState"_s), u"Alerts on"_s);
    EXPECT_TRUE(onPage<QAbstractButton>(i1, u"wishlistAlertSwitch"_s)->isChecked());
    // The check is stamped at noon UTC, so the day stays 14 March even in a zone ten hours to
    // either side.
    EXPECT_EQ(textOn(i1, u"wishlistAlertMarket"_s), u"Last market check: $512.25 \u00B7 Mar 14, 2026"_s);
    EXPECT_EQ(onPage<QPushButton>(i1, u"wishlistMoveToVault"_s)->text(), u"Move to Vault"_s);
    EXPECT_EQ(textOn(i1, u"wishlistDetailNotes"_s), u"Only with the wood inlay."_s);
    EXPECT_TRUE(find(u"wishlistDetailEdit"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_item_page"_s));

    QTest::mouseClick(&find<QToolButton>(u"wishlistDetailEdit"_s), Qt::LeftButton);
    EXPECT_EQ(router->location(), u"/wishlist/item/i1/edit?list=a"_s);

    screen->pager().setCurrentIndex(1);
    EXPECT_EQ(screen->currentId(), u"i2"_s);
    EXPECT_EQ(find<QLabel>(u"wishlistDetailCount"_s).text(), u"2 of 2"_s);
    const QString i2 = u"i2"_s;
    // The index and count change at once, but the second page loads its own item, so its price has
    // to be waited for.
    ASSERT_TRUE(waitFor([&] { return textOn(i2, u"wishlistDetailPrice"_s) == u"$288"_s; }));
    EXPECT_EQ(textOn(i2, u"wishlistDetailPriceCaption"_s), u"retail"_s);
    EXPECT_EQ(textOn(i2, u"wishlistAlertMarket"_s), u"No market price check yet."_s);
    // The i2 row has no notes. As the price has already arrived, null here means that no label was
    // made, not that the page is late.
    EXPECT_EQ(onPage(i2, u"wishlistDetailNotes"_s), nullptr);
}

TEST_F(WishlistItemDetailScreenTest, HandedOverIdsWithoutTheItemLeaveItAlone) {
    // The ids handed over don't contain i1, so the pager falls back to i1 alone, and a single item
    // shows no count.
    open({.id = u"i1"_s, .listId = u"a"_s, .ids = QStringList{u"x"_s, u"y"_s}});
    EXPECT_EQ(screen->ids(), QStringList{u"i1"_s});
    EXPECT_TRUE(find<QLabel>(u"wishlistDetailCount"_s).text().isEmpty());
}

TEST_F(WishlistItemDetailScreenTest, AFailedAlertTargetSaysSoAndABadOneSendsNothing) {
    script = [](test::ScriptedWindow& window) {
        window.site.on("PATCH", u"/api/wishlist/items/i1/alerts"_s,
                       ScriptedResponse::json(500, R"({"error":"down"})"));
    };
    open({.id = u"i1"_s, .listId = u"a"_s});
    auto& target = find<QLineEdit>(u"wishlistAlertTarget"_s);
    // The field already holds 99.50; selecting it makes the typed -1 replace that text instead of
    // joining it.
    target.selectAll();
    QTest::keyClicks(&target, u"-1"_s);
    QTest::mouseClick(&find<QPushButton>(u"wishlistAlertSave"_s), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>(u"wishlistAlertError"_s).text(), u"Enter a valid price from 0 to 1,000,000."_s);
    // Checked before the switch is clicked, since the switch sends its PATCH to this same path.
    EXPECT_TRUE(w->site.requestsTo(u"/api/wishlist/items/i1/alerts"_s).isEmpty());

    // The item starts with alerts on, so this click asks for off; the 500 must bring both the
    // switch and its label back to on.
    QTest::mouseClick(&find<QAbstractButton>(u"wishlistAlertSwitch"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return find<QLabel>(u"wishlistAlertError"_s).text() == u"Couldn't save \u2014 try again."_s;
    }));
    EXPECT_TRUE(find<QAbstractButton>(u"wishlistAlertSwitch"_s).isChecked()) << "the switch went back";
    EXPECT_EQ(find<QLabel>(u"wishlistAlertState"_s).text(), u"Alerts on"_s);
}

TEST_F(WishlistItemDetailScreenTest, MoveToVaultLandsOnTheNewCollectionItem) {
    script = [](test::ScriptedWindow& window) {
        // Echoes the posted row as the backend would return it, so the new item's id is the one
        // the client sent. The body may be one object or a list of one.
        window.backend.server.on("POST", kDetailKnives, [](const test::RecordedRequest& request) {
            Json row = request.jsonBody();
            if (row.is_array())
                row = row.at(0);
            return ScriptedResponse::json(201, QByteArray::fromStdString(Json::array({row}).dump()));
        });
        window.backend.server.on("DELETE", kDetailItems, ScriptedResponse::json(200, R"([{"id":"i1"}])"));
    };
    open({.id = u"i1"_s, .listId = u"a"_s});
    QTest::mouseClick(&find<QPushButton>(u"wishlistMoveToVault"_s), Qt::LeftButton);
    confirm();
    ASSERT_TRUE(waitFor([&] { return router->location().startsWith(u"/vault/"_s); }));
    const auto posts = w->backend.server.requestsTo(kDetailKnives);
    ASSERT_EQ(posts.size(), 1);
    Json row = posts.front().jsonBody();
    if (row.is_array())
        row = row.at(0);
    EXPECT_EQ(router->location(), u"/vault/"_s + QString::fromStdString(row["id"].get<std::string>()));
    EXPECT_EQ(row["model"], "Sebenza 31");
    // The item's own notes come first, then a blank line, then the two prices taken from 99.5 and
    // 575.
    EXPECT_EQ(QString::fromStdString(row["notes"].get<std::string>()),
              u"Only with the wood inlay.\n\nFrom wishlist \u2014 target $99.50 \u00B7 retail $575"_s);
    EXPECT_EQ(deletes(), 1);
}

TEST_F(WishlistItemDetailScreenTest, OfflineOrFailedMovesStayOnThePage) {
    online = false;
    script = [](test::ScriptedWindow& window) {
        window.backend.server.on("DELETE", kDetailItems,
                                 ScriptedResponse::json(500, R"({"message":"nope"})"));
    };
    open({.id = u"i1"_s, .listId = u"a"_s});
    QTest::mouseClick(&find<QPushButton>(u"wishlistMoveToVault"_s), Qt::LeftButton);
    confirm();
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Connect to move this item to Vault."_s; }));
    EXPECT_TRUE(w->backend.server.requestsTo(kDetailKnives).isEmpty());
    EXPECT_TRUE(find<QPushButton>(u"wishlistMoveToVault"_s).isEnabled());

    // The offline flag holds back the move but not the removal: the DELETE is sent and the
    // scripted 500 answers it.
    QTest::mouseClick(&find<QToolButton>(u"wishlistDetailRemove"_s), Qt::LeftButton);
    confirm();
    ASSERT_TRUE(waitFor([&] { return deletes() == 1; }));
    EXPECT_EQ(router->location(), u"/wishlist/item/i1?list=a"_s) << "a failed removal stays";
}

} // namespace
} // namespace dadav
