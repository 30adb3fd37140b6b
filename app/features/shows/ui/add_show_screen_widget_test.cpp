// SPDX-License-Identifier: GPL-3.0-or-later
// The show editor offscreen: adding a show through its fields and date pickers to the new show's
// page, the staff-only edit route for a member, and a failed load with its retry; gallery shots.
#include "features/shows/ui/add_show_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "features/shows/show_editor_controller.h"
#include "features/shows/shows_providers.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

const QString kShowsTable = u"/rest/v1/shows"_s;
// Stands in for the staff flag. open() makes isShowAdminProvider watch it, so a test can grant
// access while the screen is already open.
const StateProvider<bool> addShowStaff([](Ref&) { return false; }, {.name = "addShowStaff"});

// The editor's routes are children of "/shows", so the directory lies beneath the opened page. The
// check that the show page can still be popped relies on this.
std::shared_ptr<Router> editorRouter(const QString& at) {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/shows"_s, u"ShowsScreen"_s, {},
                                       {routes::page(u"add"_s, u"AddShowScreen"_s),
                                        routes::page(u":id/edit"_s, u"AddShowScreen"_s),
                                        routes::page(u":id"_s, u"ShowDetailScreen"_s)}));
    RouterOptions options;
    options.initialLocation = at;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

// The calendar's answers in order, and the days each one offered.
struct PickerScript {
    // Taken from the front, one for each opened calendar. A nullopt, or a list that has run out,
    // acts as a dismissed calendar.
    std::vector<std::optional<QDate>> answers;
    // One entry for each call, as first, initial and last day.
    std::vector<std::array<QDate, 3>> offered;

    // The returned function keeps a pointer to this script, so the script must stay in place for
    // as long as the screen may open a calendar.
    ShowsDatePicker picker() {
        return [this](QWidget*, QDate first, QDate initial, QDate last) -> QCoro::Task<std::optional<QDate>> {
            offered.push_back({first, initial, last});
            // Nothing is awaited, so the answer is ready as soon as the calendar is asked for, and
            // a test can read the date button right after its click.
            std::optional<QDate> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            co_return answer;
        };
    }
};

class AddShowScreenTest : public test::WidgetTest {
protected:
    // Builds the router, the window and the screen in that order, since the overrides need the
    // router and the screen needs the container. A test that wants backend answers must set
    // scriptBackend before calling this.
    AddShowScreen& open(const QString& at, std::optional<QString> id) {
        router = editorRouter(at);
        w = std::make_unique<test::ScriptedWindow>(
            test::kScriptedMember, std::vector<Override>{overrideWithValue(routerProvider, router),
                                                         overrideWith(isShowAdminProvider, [](Ref& ref) {
                                                             return ref.watch(addShowStaff);
                                                         })});
        // Has to come before the screen, whose constructor already starts the load.
        scriptBackend(*w);
        AddShowScreen& screen =
            showFilling([&](QWidget* parent) { return new AddShowScreen(*w->container, id, parent); });
        screen.setDatePicker(dates.picker());
        return screen;
    }
    // Does nothing unless a test replaces it.
    std::function<void(test::ScriptedWindow&)> scriptBackend = [](test::ScriptedWindow&) {};
    // isVisible also takes the parents into account, so a key inside a hidden panel counts as not
    // shown.
    [[nodiscard]] bool shown(const QString& key) const { return find(key).isVisible(); }

    // Pins the time zone so that days do not depend on the machine. As the first member it is in
    // force before the others are built and outlasts them.
    test::TimeZoneScope zone{"UTC"};
    std::shared_ptr<Router> router;
    std::unique_ptr<test::ScriptedWindow> w;
    PickerScript dates;
};

TEST_F(AddShowScreenTest, ANewShowIsPickedTypedAndSavedIntoItsPage) {
    // The reply's id decides which page opens. Its start date differs from the one picked below,
    // so the later check of the request body cannot be met by the reply's value.
    scriptBackend = [](test::ScriptedWindow& window) {
        window.backend.server.on(
            "POST", kShowsTable,
            ScriptedResponse::json(201, R"({"id":"n1","name":"Blade Show West","start_date":"2026-06-05"})"));
    };
    AddShowScreen& screen = open(u"/shows/add"_s, std::nullopt);
    EXPECT_TRUE(shown(u"addShowForm"_s));
    EXPECT_FALSE(shown(u"addShowAdminOnly"_s));
    EXPECT_EQ(find<QPushButton>(u"addShowStartDate"_s).text(), u"Choose"_s);
    EXPECT_FALSE(shown(u"addShowClearEnd"_s));
    EXPECT_FALSE(shown(u"addShowError"_s));
    EXPECT_TRUE(test::renderGalleryShot(screen, u"add_show_empty"_s));

    // Nothing has been typed or picked yet, and the message is expected right after the click,
    // with no wait for the backend.
    click(u"addShowSave"_s);
    EXPECT_EQ(find<QLabel>(u"addShowError"_s).text(), kShowFormIncomplete);

    type(u"addShowName"_s, u"Blade Show West"_s);
    type(u"addShowLocation"_s, u"Phoenix, AZ"_s);
    // One answer for each of the four clicks below: start on the 7th, end on the 9th, start moved
    // to the 8th, and the end's calendar dismissed.
    dates.answers = {QDate(2026, 6, 7), QDate(2026, 6, 9), QDate(2026, 6, 8), std::nullopt};
    click(u"addShowStartDate"_s);
    click(u"addShowEndDate"_s);
    EXPECT_EQ(find<QPushButton>(u"addShowEndDate"_s).text(), u"Jun 9, 2026"_s);
    EXPECT_TRUE(shown(u"addShowClearEnd"_s));
    // A later start keeps an end that is still after it; a dismissed calendar changes nothing.
    click(u"addShowStartDate"_s);
    // The fourth calendar is dismissed, so the end must still read the 9th afterwards.
    click(u"addShowEndDate"_s);
    // Stops the test if a calendar did not open, because the lines below index into the list.
    ASSERT_EQ(dates.offered.size(), 4u);
    EXPECT_EQ(dates.offered[0][0], QDate(2000, 1, 1));
    EXPECT_EQ(dates.offered[0][2], QDate(2100, 1, 1));
    EXPECT_EQ(dates.offered[1][0], QDate(2026, 6, 7)) << "no end before the start";
    EXPECT_EQ(dates.offered[3][1], QDate(2026, 6, 9)) << "the end's calendar opens at the end";
    EXPECT_EQ(find<QPushButton>(u"addShowStartDate"_s).text(), u"Jun 8, 2026"_s);
    EXPECT_EQ(find<QPushButton>(u"addShowEndDate"_s).text(), u"Jun 9, 2026"_s);
    type(u"addShowWebsite"_s, u"bladeshowwest.com"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"add_show"_s));

    // Saves through the key instead of the button, which covers the fields' returnPressed
    // connection.
    press(u"addShowWebsite"_s, Qt::Key_Return);
    // The save finishes asynchronously, so the new location has to be waited for.
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/shows/n1"_s; }))
        << router->location().toStdString();
    // Reads what was sent: the start is the second pick, not the first, and the bare host typed
    // above has gained its https scheme.
    const Json body = w->backend.server.last().jsonBody();
    EXPECT_EQ(body["start_date"], "2026-06-08");
    EXPECT_EQ(body["url"], "https://bladeshowwest.com");
    EXPECT_TRUE(router->canPop()) << "the show page replaced the editor above the directory";
}

// The staff flag stays false and no answer is scripted for the show. The failure panel must stay
// hidden all the same, because missing access outranks the state of the load.
TEST_F(AddShowScreenTest, TheEditRouteIsStaffOnly) {
    (void)open(u"/shows/s1/edit"_s, u"s1"_s);
    EXPECT_TRUE(shown(u"addShowAdminOnly"_s));
    EXPECT_EQ(find<QLabel>(u"addShowAdminOnly"_s).text(), u"Admin access is required to edit shows."_s);
    EXPECT_FALSE(shown(u"addShowForm"_s));
    EXPECT_FALSE(shown(u"addShowLoadFailed"_s));
}

TEST_F(AddShowScreenTest, AFailedLoadOffersRetryWhichFillsTheForm) {
    // The first GET fails and later ones succeed, so only a second request, the one Retry makes,
    // can fill the form.
    scriptBackend = [](test::ScriptedWindow& window) {
        window.backend.server.onceThen("GET", kShowsTable,
                                       ScriptedResponse::json(500, R"({"message":"down"})"));
        window.backend.server.on(
            "GET", kShowsTable,
            ScriptedResponse::json(200, R"({"id":"s1","name":"Blade Show","location":"Atlanta, GA",
                                           "start_date":"2026-06-05","end_date":"2026-06-07"})"));
    };
    AddShowScreen& screen = open(u"/shows/s1/edit"_s, u"s1"_s);
    // Granting access after the screen is built also exercises its listener. Without it the admin
    // notice would stay up in place of the failure panel.
    w->container->notifier(addShowStaff).setState(true);
    ASSERT_TRUE(waitFor([&] { return shown(u"addShowLoadFailed"_s); }));
    EXPECT_EQ(find<QLabel>(u"addShowLoadError"_s).text(), kShowEditLoadFailed);
    click(u"addShowRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"addShowForm"_s); }));
    // The name arrives through the filled signal and the end date through render(), so these two
    // lines cover both ways into the form.
    EXPECT_EQ(find<QLineEdit>(u"addShowName"_s).text(), u"Blade Show"_s);
    EXPECT_EQ(find<QPushButton>(u"addShowEndDate"_s).text(), u"Jun 7, 2026"_s);
    EXPECT_EQ(find<QPushButton>(u"addShowSave"_s).text(), u"Save changes"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"edit_show"_s));
}

} // namespace
} // namespace dadav
