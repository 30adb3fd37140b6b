// SPDX-License-Identifier: GPL-3.0-or-later
// The listing editor offscreen: the picker's results and its new-show form, "Change" back to the
// picker, a listing saved into its show's page, and the edit route's fields and close; gallery shots.
#include "features/shows/ui/show_listing_editor_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "features/shows/show_listing_editor_controller.h"
#include "features/shows/ui/show_picker.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives ShowListingEditorScreen offscreen through a Router and a backend whose answers are
// scripted. Each test assigns `script` first, because open() runs it once while it builds the
// router, the window and the screen in that order. From then on the test acts through widgets
// found by object name and uses waitFor for results that arrive asynchronously. The outcome is
// read from labels, from which panes are visible, and from the location of the shared router.
const QString kPickerShows = u"/rest/v1/shows"_s;
const QString kPickerListings = u"/rest/v1/exhibitor_listings"_s;

// The three pages are children of "/shows", so starting at "/shows/new" or the edit route leaves
// the directory beneath the editor. The tests rely on that when they check canPop() and when they
// close the edit page.
std::shared_ptr<Router> listingEditorRouter(const QString& at) {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/shows"_s, u"ShowsScreen"_s, {},
                                       {routes::page(u"new"_s, u"ShowListingEditorScreen"_s),
                                        routes::page(u"listings/:id/edit"_s, u"ShowListingEditorScreen"_s),
                                        routes::page(u":id"_s, u"ShowDetailScreen"_s)}));
    RouterOptions options;
    options.initialLocation = at;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class ListingEditorScreenTest : public test::WidgetTest {
protected:
    // The router must exist before the window, whose override hands this same instance to the
    // screen, so location() later shows where the screen went. The script runs before the screen
    // is built, so its answers are in place for any request made while the screen opens.
    ShowListingEditorScreen& open(const QString& at, std::optional<QString> showId,
                                  std::optional<QString> listingId) {
        router = listingEditorRouter(at);
        w = std::make_unique<test::ScriptedWindow>(
            test::kScriptedMember, std::vector<Override>{overrideWithValue(routerProvider, router)});
        script(*w);
        auto& screen = showFilling([&](QWidget* parent) {
            return new ShowListingEditorScreen(*w->container, showId, listingId, parent);
        });
        // Answers the date pick without a dialog: it takes the initial date and adds three days,
        // so an initial June 5 comes back as June 8.
        screen.setDatePicker([](QWidget*, QDate, QDate initial, QDate) -> QCoro::Task<std::optional<QDate>> {
            co_return initial.addDays(3);
        });
        return screen;
    }
    // isVisible() also needs every ancestor to be shown, so a key inside a hidden form counts as
    // absent. Several widgets may share a name, so the first visible one is taken, and null means
    // there is none.
    [[nodiscard]] QWidget* visibleOne(const QString& key) const {
        for (QWidget* widget : root().findChildren<QWidget*>(key))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    [[nodiscard]] bool shown(const QString& key) const { return visibleOne(key) != nullptr; }
    // Moves the scripted clock on by 250 ms after typing instead of sleeping, so a test needs no
    // real delay before its search.
    void search(const QString& text) {
        type(u"showPickerSearch"_s, text);
        w->backend.clock.advance(std::chrono::milliseconds(250));
    }

    // Does nothing by default. Assigning it after open() has no effect, since open() is the only
    // place that calls it.
    std::function<void(test::ScriptedWindow&)> script = [](test::ScriptedWindow&) {};
    // Pins the zone so that date texts don't depend on the machine running the tests.
    test::TimeZoneScope zone{"UTC"};
    // Kept by the fixture so that tests can read location(). It is declared before `w`, so the
    // window is destroyed first.
    std::shared_ptr<Router> router;
    std::unique_ptr<test::ScriptedWindow> w;
};

TEST_F(ListingEditorScreenTest, APickedShowGetsTheFormAndTheListingOpensItsPage) {
    script = [](test::ScriptedWindow& window) {
        // The second show has an empty location and no end date, so the result list also holds a
        // row with a date alone.
        window.backend.server.on("GET", kPickerShows, ScriptedResponse::json(200, R"([
            {"id":"s1","name":"Blade Show","location":"Atlanta, GA","start_date":"2026-06-05","end_date":"2026-06-07"},
            {"id":"s2","name":"Blade Show West","location":"","start_date":"2026-09-12"}])"));
        // The saved listing answers with show_id "s1", which is the page the last check expects
        // the router to open.
        window.backend.server.on(
            "POST", kPickerListings,
            ScriptedResponse::json(201,
                                   R"({"id":"l1","show_id":"s1","user_id":"u","display_name":"Forge Co"})"));
    };
    ShowListingEditorScreen& screen = open(u"/shows/new"_s, std::nullopt, std::nullopt);
    EXPECT_TRUE(shown(u"showPicker"_s));
    EXPECT_FALSE(shown(u"listingEditorForm"_s));
    EXPECT_FALSE(shown(u"listingEditorDelete"_s));
    search(u"Bl"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"showPickerResults"_s); }));
    // Results were found, so the offer to add a new show stays hidden.
    EXPECT_FALSE(shown(u"showPickerAddNew"_s));
    EXPECT_TRUE(test::renderGalleryShot(screen, u"listing_editor_picker"_s));

    click(u"showPickerResult0"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"listingEditorForm"_s); }));
    EXPECT_EQ(find<QLabel>(u"listingSummaryName"_s).text(), u"Blade Show"_s);
    EXPECT_EQ(find<QLabel>(u"listingSummaryDates"_s).text(), u"Jun 5, 2026 \u2013 Jun 7, 2026"_s);
    // Going back keeps the earlier results: row 0 is clicked again without a second search.
    click(u"listingSummaryChange"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"showPicker"_s); }));
    click(u"showPickerResult0"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"listingEditorForm"_s); }));

    EXPECT_EQ(find<QLineEdit>(u"listingDisplayName"_s).maxLength(), 160);
    EXPECT_EQ(find<QLineEdit>(u"listingBooth"_s).maxLength(), 80);
    type(u"listingDisplayName"_s, u"Forge Co"_s);
    type(u"listingBooth"_s, u"214"_s);
    // QPlainTextEdit has no length limit of its own, so the cut from 1200 to 1000 characters shows
    // the screen enforcing one, even on text set from code.
    find<QPlainTextEdit>(u"listingDetails"_s).setPlainText(QString(1200, u'x'));
    EXPECT_EQ(find<QPlainTextEdit>(u"listingDetails"_s).toPlainText().size(), 1000);
    find<QPlainTextEdit>(u"listingDetails"_s).setPlainText(u"Damascus hunters and a few folders."_s);
    // Without a scheme the link is refused at save: the form stays open and shows the error.
    type(u"listingLink"_s, u"forge.example"_s);
    click(u"listingSave"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"listingError"_s); }));
    EXPECT_EQ(find<QLabel>(u"listingError"_s).text(), u"Enter a valid http or https link."_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"listing_editor"_s));

    // An empty link is accepted, and Return in the booth field saves just as the button does.
    find<QLineEdit>(u"listingLink"_s).clear();
    press(u"listingBooth"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/shows/s1"_s; }))
        << router->location().toStdString();
    EXPECT_TRUE(router->canPop()) << "the show page took the editor's place above the directory";
}

TEST_F(ListingEditorScreenTest, NoResultOffersANewShowWhoseFormFeedsTheSummary) {
    script = [](test::ScriptedWindow& window) {
        window.backend.server.on("GET", kPickerShows, ScriptedResponse::json(200, "[]"));
    };
    ShowListingEditorScreen& screen = open(u"/shows/new"_s, std::nullopt, std::nullopt);
    // The spaces around the text must be gone from both the offer's label and the name that the
    // form starts with.
    search(u" Gulf Coast "_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"showPickerAddNew"_s); }));
    EXPECT_EQ(find(u"showPickerAddNew"_s).accessibleName(), u"+ Add \u201cGulf Coast\u201d as a new show"_s);
    click(u"showPickerAddNew"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"showPickerNewShow"_s); }));
    EXPECT_FALSE(shown(u"showPickerSearch"_s));
    EXPECT_EQ(find<QLineEdit>(u"showPickerName"_s).text(), u"Gulf Coast"_s);
    // A name without a start date is not enough, and the one message covers both required values.
    click(u"showPickerUse"_s);
    EXPECT_EQ(find<QLabel>(u"showPickerError"_s).text(), u"Choose a show name and start date."_s);
    click(u"showPickerStartDate"_s);
    // The pick is a coroutine, so the wait ends when the button's text is no longer "Choose".
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"showPickerStartDate"_s).text() != u"Choose"_s; }));
    type(u"showPickerLocation"_s, u"Mobile, AL"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"listing_editor_new_show"_s));
    click(u"showPickerUse"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"listingEditorForm"_s); }));
    EXPECT_EQ(find<QLabel>(u"listingSummaryName"_s).text(), u"Gulf Coast"_s);
    EXPECT_EQ(find<QLabel>(u"listingSummaryLocation"_s).text(), u"Mobile, AL"_s);
    // The new show reaches the editor as a draft. Only the GET for shows is scripted here.
    EXPECT_TRUE(screen.editor().draft().has_value());
}

TEST_F(ListingEditorScreenTest, TheEditRouteFillsTheFieldsAndClosesToTheShow) {
    script = [](test::ScriptedWindow& window) {
        // The listing is answered as a single object, while the shows come as an array even when
        // there is just one.
        window.backend.server.on(
            "GET", kPickerListings,
            ScriptedResponse::json(200, R"({"id":"l1","show_id":"s1","user_id":"u","display_name":"Forge Co",
                                           "booth_number":"A-17","blurb":"Hunters","link_url":"https://forge.example"})"));
        window.backend.server.on(
            "GET", kPickerShows,
            ScriptedResponse::json(200, R"([{"id":"s1","name":"Blade Show","start_date":"2026-06-05"}])"));
    };
    (void)open(u"/shows/listings/l1/edit"_s, std::nullopt, u"l1"_s);
    // The fields are filled once the listing has loaded, so the checks below depend on this wait.
    ASSERT_TRUE(waitFor([&] { return find<QLineEdit>(u"listingDisplayName"_s).text() == u"Forge Co"_s; }));
    EXPECT_EQ(find<QLineEdit>(u"listingBooth"_s).text(), u"A-17"_s);
    EXPECT_EQ(find<QPlainTextEdit>(u"listingDetails"_s).toPlainText(), u"Hunters"_s);
    EXPECT_EQ(find<QLineEdit>(u"listingLink"_s).text(), u"https://forge.example"_s);
    EXPECT_EQ(find<QLabel>(u"listingSummaryName"_s).text(), u"Blade Show"_s);
    // An existing listing keeps its show, so "Change" is hidden, while delete is offered and the
    // save button has its own text.
    EXPECT_FALSE(shown(u"listingSummaryChange"_s));
    EXPECT_EQ(find<QPushButton>(u"listingSave"_s).text(), u"Save changes"_s);
    EXPECT_TRUE(shown(u"listingEditorDelete"_s));
    // Closing leads to "/shows", the parent of the edit route, and not to the page of the show
    // itself.
    click(u"listingEditorClose"_s);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/shows"_s; }))
        << router->location().toStdString();
}

} // namespace
} // namespace dadav
