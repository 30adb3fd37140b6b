// SPDX-License-Identifier: GPL-3.0-or-later
// The wanted-item editor offscreen over a scripted backend: a new item saved and the screen left,
// a pen's specs, an edit whose read failed keeping every write off until Retry, and the link import
// and catalogue search that the route opens; gallery shots.
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/wishlist/ui/wishlist_item_editor_screen.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives a WishlistItemEditorScreen inside a ScriptedWindow, whose backend and site servers answer
// with what each test puts into script. open() applies that script before it constructs the
// screen, so a request sent during construction already finds its answer. The tests then type and
// click in widgets looked up by object name, wait for the outcome, and read the recorded requests
// to see what was written. A finished save shows as the fixture's router moving from /wishlist/new
// to /wishlist.
const QString kEditorItemsPath = u"/rest/v1/wishlist_items"_s;

class WishlistItemEditorScreenTest : public test::WidgetTest {
protected:
    // The table holds just the wishlist and its nested editor page. Starting on the nested page
    // means that a location of /wishlist later on can only come from a navigation.
    WishlistItemEditorScreenTest() {
        std::vector<std::vector<Route>> branches(1);
        branches[0].push_back(routes::page(u"/wishlist"_s, u"WishlistScreen"_s, {},
                                           {routes::page(u"new"_s, u"WishlistItemEditorScreen"_s)}));
        RouterOptions options;
        options.initialLocation = u"/wishlist/new"_s;
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
        router->start();
    }
    // An empty widget takes the screen's place while w still exists, because the screen works on
    // the container in w and members are destroyed only after this body. Draining before and after
    // lets queued events and deferred deletions run ahead of that.
    ~WishlistItemEditorScreenTest() override {
        test::drainEvents();
        show(std::make_unique<QWidget>());
        test::drainEvents();
    }

    void open(WishlistItemEditorInputs inputs) {
        // The overrides hand the screen the fixture's own router, so that a test can watch its
        // location, and a fixed online state, so that the result doesn't depend on the machine's
        // network.
        w = std::make_unique<test::ScriptedWindow>(
            test::kScriptedMember,
            std::vector<Override>{overrideWithValue(hapticsProvider, haptics),
                                  overrideWith(routerProvider, [this](Ref&) { return router; }),
                                  overrideWithValue(isOnlineProvider, true)});
        script(*w);
        screen = &showFilling([&](QWidget* parent) {
            return new WishlistItemEditorScreen(*w->container, std::move(inputs), parent);
        });
    }

    // Does nothing by default. A test has to replace it before open(), which calls it once on the
    // fresh window.
    std::function<void(test::ScriptedWindow&)> script = [](test::ScriptedWindow&) {};
    // The order of these members matters: haptics is built from clock, and w, declared after the
    // router and haptics its container uses, is destroyed before them.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<Router> router;
    std::unique_ptr<test::ScriptedWindow> w;
    WishlistItemEditorScreen* screen = nullptr;
};

TEST_F(WishlistItemEditorScreenTest, ANewKnifeIsAddedAndTheScreenGoesToTheWishlist) {
    script = [](test::ScriptedWindow& window) {
        window.backend.server.on(
            "POST", kEditorItemsPath,
            ScriptedResponse::json(201, R"({"id":"i9","list_id":"a","brand":"Spyderco"})"));
    };
    open(
        {.listId = u"a"_s, .draft = parseJson(std::string_view(R"({"brand":"Spyderco","model":"Shaman"})"))});
    auto& save = find<QPushButton>(u"wishlistEditorSave"_s);
    EXPECT_EQ(save.text(), u"Add to wishlist"_s);
    EXPECT_TRUE(save.isEnabled());
    EXPECT_EQ(find<QLineEdit>(u"brand"_s).text(), u"Spyderco"_s);
    // A new item has nothing to remove, so the button is not built at all, whereas the failed edit
    // further down has it but disabled.
    EXPECT_EQ(root().findChild<QWidget*>(u"wishlistEditorDelete"_s), nullptr);
    // The draft names no category and the form falls back to knife, which brings the steel field
    // and the handle wording of the material label.
    EXPECT_TRUE(find(u"steel"_s).isVisible());
    EXPECT_EQ(find(u"material"_s).accessibleName(), u"Handle material"_s);
    EXPECT_EQ(find(u"wishlistCategory-knife"_s).property("checked"), true);
    QTest::keyClicks(&find<QLineEdit>(u"target_price"_s), u"150"_s);
    QTest::keyClicks(&find<QLineEdit>(u"steel"_s), u"S45VN"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_editor_knife"_s));

    QTest::mouseClick(&save, Qt::LeftButton);
    // Saving is a coroutine, so its outcome is awaited through the event loop and not checked
    // straight after the click.
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/wishlist"_s; }));
    // Prefilled and typed values travel in one body: the steel field is written as blade_steel,
    // and the typed 150 arrives as a number, not as text.
    const Json body = w->backend.server.last().jsonBody();
    EXPECT_EQ(body["model"], "Shaman");
    EXPECT_EQ(body["blade_steel"], "S45VN");
    EXPECT_EQ(body["target_price"], 150.0);
    EXPECT_EQ(body["list_id"], "a");
}

TEST_F(WishlistItemEditorScreenTest, APenShowsItsSpecsAndWritesThem) {
    script = [](test::ScriptedWindow& window) {
        window.backend.server.on("POST", kEditorItemsPath,
                                 ScriptedResponse::json(201, R"({"id":"i9","list_id":"a"})"));
    };
    open({.listId = u"a"_s,
          .draft = parseJson(std::string_view(R"({"category":"pen","brand":"Pilot","model":"Custom 823",
              "handle_material":"Resin","retail_price":288,"specs":{"nib_size":"F","filling_system":"Vacuum"}})"))});
    EXPECT_EQ(find(u"wishlistCategory-pen"_s).property("checked"), true);
    // A pen's form leaves the steel field out instead of hiding it, so the lookup itself has to
    // give null.
    EXPECT_EQ(root().findChild<QWidget*>(u"steel"_s), nullptr);
    EXPECT_EQ(find(u"material"_s).accessibleName(), u"Body material"_s);
    EXPECT_EQ(find<QLineEdit>(u"retail_price"_s).text(), u"288.0"_s);
    auto& refill = find<QLineEdit>(u"spec_refill"_s);
    EXPECT_EQ(refill.placeholderText(), u"Parker G2"_s);
    QTest::keyClicks(&refill, u"Pilot Hi-Tec"_s);
    // Pending layout has to run before the scroll, as ensureWidgetVisible works from the field's
    // current position. The margin of 200 pixels brings what lies around the field into the shot.
    test::drainEvents();
    find<QScrollArea>(u"wishlistEditorForm"_s).ensureWidgetVisible(&refill, 0, 200);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_editor_pen"_s));

    QTest::mouseClick(&find<QPushButton>(u"wishlistEditorSave"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/wishlist"_s; }));
    // Specs are merged: the two from the draft must still be there beside the one typed into the
    // form.
    const Json specs = w->backend.server.last().jsonBody()["specs"];
    EXPECT_EQ(specs.value("nib_size", Json()), "F");
    EXPECT_EQ(specs.value("filling_system", Json()), "Vacuum");
    EXPECT_EQ(specs.value("refill", Json()), "Pilot Hi-Tec");
}

TEST_F(WishlistItemEditorScreenTest, AFailedReadKeepsSavePhotoAndRemoveOffUntilRetryLoadsIt) {
    // The handler reads this flag at each request, so flipping it later turns the same endpoint
    // from failing to answering.
    bool down = true;
    script = [&down](test::ScriptedWindow& window) {
        window.backend.server.on("GET", kEditorItemsPath, [&down](const test::RecordedRequest&) {
            if (down)
                return ScriptedResponse::json(500, R"({"message":"Service unavailable"})");
            return ScriptedResponse::json(200,
                                          R"({"id":"i1","list_id":"a","brand":"Hinderer","model":"XM-18"})");
        });
    };
    open({.listId = u"a"_s, .itemId = u"i1"_s});
    // The form is built again once the read ends.
    ASSERT_TRUE(waitFor([&] {
        // Looked up afresh at each poll, since a pointer taken earlier could belong to the form
        // that has been replaced.
        auto* retry = root().findChild<QPushButton*>(u"wishlistEditorRetry"_s);
        return retry && retry->isVisible();
    }));
    // The form never received the item's values, so a save from this state could write blanks over
    // what is stored.
    EXPECT_FALSE(find<QPushButton>(u"wishlistEditorSave"_s).isEnabled());
    EXPECT_EQ(find<QPushButton>(u"wishlistEditorSave"_s).text(), u"Save changes"_s);
    EXPECT_FALSE(find(u"wishlistEditorPhoto"_s).isEnabled());
    EXPECT_FALSE(find(u"wishlistEditorDelete"_s).isEnabled());
    EXPECT_FALSE(find<QLabel>(u"wishlistEditorError"_s).text().isEmpty());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_editor_load_failed"_s));

    down = false;
    QTest::mouseClick(&find<QPushButton>(u"wishlistEditorRetry"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        auto* brand = root().findChild<QLineEdit*>(u"brand"_s);
        return brand && brand->text() == u"Hinderer"_s;
    }));
    EXPECT_TRUE(find<QPushButton>(u"wishlistEditorSave"_s).isEnabled());
    EXPECT_TRUE(find(u"wishlistEditorDelete"_s).isEnabled());
    EXPECT_FALSE(find(u"wishlistEditorRetry"_s).isVisible());
    // The whole request log is checked, so a write sent before or after Retry would fail the test.
    for (const test::RecordedRequest& request : w->backend.server.requests())
        EXPECT_EQ(request.method, "GET") << "nothing but reads";
}

TEST_F(WishlistItemEditorScreenTest, ARoutedImportFillsOnlyBlankFieldsKeepsTheLinkAndNotesThePhoto) {
    script = [](test::ScriptedWindow& window) {
        window.site.on("POST", u"/api/vault/import-url"_s,
                       ScriptedResponse::json(200, R"({"identified":true,"draft":{"brand":"Spyderco",
                           "model":"Para 3","blade_steel":"CPM S45VN","cover_image_url":"https://shop.example/p3.jpg"}})"));
        window.backend.server.on("POST", kEditorItemsPath,
                                 ScriptedResponse::json(201, R"({"id":"i9","list_id":"a"})"));
    };
    // Both open flags are set and the draft already has a brand, so one run covers which dialog
    // wins and which fields an import may fill.
    open({.listId = u"a"_s,
          .draft = parseJson(std::string_view(R"({"brand":"Benchmade"})")),
          .openImport = true,
          .openCatalog = true});
    ASSERT_TRUE(waitFor([&] {
        // Searched from the window, so the dialog is found wherever in it it has its parent.
        auto* dialog = root().window()->findChild<QWidget*>(u"importUrlDialog"_s);
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(root().window()->findChild<QWidget*>(u"catalogSearchDialog"_s), nullptr) << "import wins";
    EXPECT_FALSE(find(u"importKeepMine"_s).isVisible()) << "an import fills only blank fields";
    EXPECT_EQ(find<QLineEdit>(u"importUrlField"_s).placeholderText(), u"https://\u2026"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"wishlist_editor_import"_s));
    QTest::keyClicks(&find<QLineEdit>(u"importUrlField"_s), u"shop.example/para-3"_s);
    click(u"importUrlSubmit"_s);
    ASSERT_TRUE(waitFor([&] {
        auto* model = root().findChild<QLineEdit*>(u"model"_s);
        return model && model->text() == u"Para 3"_s;
    }));
    // The address was typed without a scheme, and the editor puts https in front before sending
    // it. That completed form is also what is saved as source_url below.
    EXPECT_EQ(w->site.last().jsonBody(), Json::parse(R"({"url":"https://shop.example/para-3"})"));
    EXPECT_EQ(find<QLineEdit>(u"brand"_s).text(), u"Benchmade"_s);
    EXPECT_EQ(find<QLineEdit>(u"steel"_s).text(), u"CPM S45VN"_s);
    // The note and the saved cover_image_url belong together: the picture isn't shown, yet its
    // address is still written with the item.
    ASSERT_TRUE(waitFor([&] {
        SnackBarHost* host = SnackBarHost::find(&root());
        return host && host->currentText().startsWith(u"Imported product photos aren\u2019t shown"_s);
    }));

    QTest::mouseClick(&find<QPushButton>(u"wishlistEditorSave"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/wishlist"_s; }));
    const Json body = w->backend.server.last().jsonBody();
    EXPECT_EQ(body["source_url"], "https://shop.example/para-3");
    EXPECT_EQ(body["cover_image_url"], "https://shop.example/p3.jpg");
}

TEST_F(WishlistItemEditorScreenTest, ACataloguePickOverwritesWhatItHas) {
    script = [](test::ScriptedWindow& window) {
        window.site.on("GET", u"/api/catalog/search"_s, ScriptedResponse::json(200, R"({"results":[
            {"brand":"Spyderco","model":"Para 3","draft":{"brand":"Spyderco","model":"Para 3","variant":""}}]})"));
    };
    // The two prefilled fields separate the cases: the result has a brand, which replaces the
    // draft's, but an empty variant, which leaves Mini standing.
    open({.listId = u"a"_s,
          .draft = parseJson(std::string_view(R"({"brand":"Benchmade","variant":"Mini"})"))});
    click(u"wishlistEditorCatalog"_s);
    ASSERT_TRUE(waitFor([&] {
        auto* field = root().window()->findChild<QLineEdit*>(u"catalogSearchField"_s);
        return field && field->isVisible();
    }));
    QTest::keyClicks(&find<QLineEdit>(u"catalogSearchField"_s), u"para"_s);
    // The result row is made before its list is laid out and shown.
    ASSERT_TRUE(waitFor([&] {
        auto* result = root().window()->findChild<QWidget*>(u"catalogResult0"_s);
        return result && result->isVisible();
    }));
    click(u"catalogResult0"_s);
    ASSERT_TRUE(waitFor([&] {
        auto* brand = root().findChild<QLineEdit*>(u"brand"_s);
        return brand && brand->text() == u"Spyderco"_s;
    }));
    EXPECT_EQ(find<QLineEdit>(u"variant"_s).text(), u"Mini"_s) << "a pick never clears a field";
}

} // namespace
} // namespace dadav
