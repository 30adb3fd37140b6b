// SPDX-License-Identifier: GPL-3.0-or-later
// The people search offscreen on a manual clock: the debounce and Enter, the opening state,
// "Browse public members", the results without handle-less profiles, the failure panel and back.
#include "features/community/ui/people_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "features/social/people_search.h"
#include "shared/frosted_app_bar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::kScriptedMember;
using test::ScriptedResponse;

// Runs the real screen against a scripted server and a manual clock, so the typing delay passes
// only when a test advances it. The fixture registers a default answer of four profiles; a test
// may replace it before calling open(). Tests then type or click, wait for a keyed widget to
// become visible, and compare searched(), the queries the server received, with what should have
// been sent.
const QString kSearch = u"/rest/v1/rpc/search_public_profiles"_s;

// Starts directly on the people page and also registers the places the screen can lead to, so that
// opening a row or the visibility settings finds a route.
std::shared_ptr<Router> peopleRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/community"_s, u"CommunityScreen"_s, {},
                                       {routes::page(u"people"_s, u"PeopleScreen"_s)}));
    branches[0].push_back(routes::page(u"/u/:handle"_s, u"PublicProfileScreen"_s));
    branches[0].push_back(routes::page(u"/profile/settings"_s, u"SettingsScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/community/people"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class PeopleScreenTest : public test::WidgetTest {
protected:
    // The clock's address is cast to Clock* to give the override the base type rather than that of
    // the manual clock.
    PeopleScreenTest()
        : w(kScriptedMember, {overrideWithValue(routerProvider, router),
                              overrideWithValue(peopleSearchClockProvider, static_cast<Clock*>(&clock))}) {
        // The four profiles cover the cases that matter: a full one, a null handle, a missing name
        // and an empty handle. Only "ann" and "cy" may reach the list.
        w.backend.server.on("POST", kSearch, ScriptedResponse::json(200, R"([
            {"id":"u-ann","handle":"ann","display_name":"Ann Blade","avatar_url":null},
            {"id":"u-nobody","handle":null,"display_name":"No Handle","avatar_url":null},
            {"id":"u-cy","handle":"cy","display_name":null,"avatar_url":"https://tracker.example/cy.png"},
            {"id":"u-blank","handle":"","display_name":"Blank","avatar_url":null}])"));
    }

    // Runs the shared model checks on each screen it opens, before any result has arrived.
    PeopleScreen& open() {
        PeopleScreen& screen =
            showFilling([&](QWidget* parent) { return new PeopleScreen(*w.container, parent); });
        checkModel(screen.model());
        return screen;
    }
    // The stacked pages exist from the start, so finding a widget proves nothing; its visibility
    // tells which page is current. A key that is not found counts as not shown.
    [[nodiscard]] bool shown(const QString& key) {
        auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }
    // Lists the "p_q" field of each request in turn, so one comparison checks both the text of the
    // queries and how many were sent.
    [[nodiscard]] QStringList searched() const {
        QStringList queries;
        for (const auto& request : w.backend.server.requestsTo(kSearch))
            queries << QString::fromStdString(request.jsonBody().at("p_q").get<std::string>());
        return queries;
    }
    // Moving the clock may only queue work, so the events are drained before the test looks at the
    // result.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        test::drainEvents();
    }

    // The clock and router stand before the window because its initialiser uses both, and members
    // are set up in declaration order.
    test::ManualClock clock;
    std::shared_ptr<Router> router = peopleRouter();
    test::ScriptedWindow w;
};

// Four letters at 100 ms intervals send nothing, although 400 ms have passed since the first.
// Another 300 ms, making 400 ms since the last letter, brings exactly one request, with "Anna"
// lowered to "anna".
TEST_F(PeopleScreenTest, QuickTypingSearchesOnceAndListsOnlyProfilesWithHandles) {
    PeopleScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return shown(u"peopleOpening"_s); }));
    for (const char letter : std::string("Anna")) {
        QTest::keyClick(&find<QLineEdit>(u"peopleSearchField"_s), letter);
        advance(100ms);
    }
    EXPECT_TRUE(shown(u"peopleSearching"_s));
    EXPECT_TRUE(searched().isEmpty());
    advance(300ms);
    ASSERT_TRUE(waitFor([&] { return shown(u"peopleList"_s); }));
    EXPECT_EQ(searched(), QStringList{u"anna"_s});
    ASSERT_EQ(screen.model().rowCount(), 2);
    EXPECT_EQ(screen.model().index(0).data(Qt::AccessibleTextRole).toString(), u"Ann Blade, @ann"_s);
    // This profile has no display name, so its handle stands in for the name.
    EXPECT_EQ(screen.model().index(1).data(Qt::AccessibleTextRole).toString(), u"cy, @cy"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"people_search"_s));

    QListView& list = find<QListView>(u"peopleList"_s);
    // Item views take mouse events on their viewport, so the click goes there, at the centre of
    // the second row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(screen.model().index(1)).center());
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/u/cy"_s; }));
}

// At signs and spaces alone count as an empty query, so the opening page stays even after a full
// second. The later second, after Enter, shows that the wait started by setText() does not send
// "jane" again.
TEST_F(PeopleScreenTest, EnterSearchesAtOnceAndAtSignsAloneSendNothing) {
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"peopleOpening"_s); }));
    type(u"peopleSearchField"_s, u"@@  "_s);
    EXPECT_TRUE(shown(u"peopleOpening"_s));
    advance(1s);
    EXPECT_TRUE(searched().isEmpty());

    find<QLineEdit>(u"peopleSearchField"_s).setText(u"@JaNe"_s);
    press(u"peopleSearchField"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shown(u"peopleList"_s); }));
    advance(1s);
    EXPECT_EQ(searched(), QStringList{u"jane"_s}) << "the cancelled wait searched nothing more";
}

TEST_F(PeopleScreenTest, BrowsePutsAStarInTheFieldAndNoHandlesMeansNoMatch) {
    // Registered again for the same path, this answer takes the place of the fixture's, and its
    // one profile has no handle.
    w.backend.server.on("POST", kSearch, ScriptedResponse::json(200, R"([
        {"id":"u-nobody","handle":null,"display_name":"No Handle","avatar_url":null}])"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"peopleBrowse"_s); }));
    click(u"peopleBrowse"_s);
    EXPECT_EQ(find<QLineEdit>(u"peopleSearchField"_s).text(), u"*"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"peopleEmpty"_s); }));
    EXPECT_EQ(find<QLabel>(u"peopleEmpty"_s).text(), kPeopleNoMatch);
    // A single request shows that putting the star in the field did not start a search of its own.
    EXPECT_EQ(searched(), QStringList{u"*"_s});
}

TEST_F(PeopleScreenTest, AFailedSearchShowsThePanelAndRetryAsksAgain) {
    // The 500 is given once; the retry then gets the fixture's list, which is why the same query
    // appears twice below.
    w.backend.server.onceThen("POST", kSearch, ScriptedResponse::json(500, R"({"message":"down"})"));
    open();
    find<QLineEdit>(u"peopleSearchField"_s).setText(u"ann"_s);
    press(u"peopleSearchField"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shown(u"errorStateText"_s); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), kPeopleSearchFailed);
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"peopleList"_s); }));
    EXPECT_EQ(searched(), (QStringList{u"ann"_s, u"ann"_s}));
}

// The router begins on this page with no push before it, so back relies on the fallback location
// given to popOrGo().
TEST_F(PeopleScreenTest, BackWithNothingToPopGoesToTheCommunity) {
    PeopleScreen& screen = open();
    auto* bar = screen.findChild<FrostedAppBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->backButton(), nullptr);
    bar->backButton()->click();
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/community"_s; }));
}

} // namespace
} // namespace dadav
