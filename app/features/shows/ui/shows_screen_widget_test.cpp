// SPDX-License-Identifier: GPL-3.0-or-later
// The directory and the show page offscreen: the directory's states and its debounced search, and
// the show page as each viewer sees it (own pending listing, creator, staff, the removal dialog
// losing "Remove"), with the gallery shots.
#include "features/shows/ui/show_detail_screen.h"
#include "features/shows/ui/shows_screen.h"

#include "core/router/feature_routes.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/shows/shows_controllers.h"
#include "features/shows/shows_providers.h"
#include "features/shows/ui/shows_directory_model.h"
#include "shared/icons.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the two screens against a scripted server and a hand-advanced clock, finding widgets by
// object name. Each test scripts its answers first, then shows a page through showFilling() and
// waits for a visible state before asserting. The fixture's window holds the container, the
// server, the clock and the signed-in member, so the rows in a test decide whether that member is
// an owner, a creator or a stranger. Staff rights come from a flag that can be flipped while a
// page is open.
const QString kShows = u"/rest/v1/shows"_s;
const QString kListings = u"/rest/v1/exhibitor_listings"_s;
// isShowAdminProvider is overridden to watch this flag, so setting it recomputes the staff answer
// in a running page. It starts as false, making tests non-staff by default.
const StateProvider<bool> staffFlag([](Ref&) { return false; }, {.name = "staffFlag"});

// The three rows differ in their dates and places: a range over several days, a start equal to its
// end with a null location, and a row with no end date.
QByteArray directoryRows() {
    return R"([{"id":"s1","name":"Blade Show","location":"Atlanta, GA","start_date":"2026-06-05","end_date":"2026-06-07"},
               {"id":"s2","name":"Northwest Knife Expo","location":null,"start_date":"2026-07-11","end_date":"2026-07-11"},
               {"id":"s3","name":"Gulf Coast Blade Meet","location":"Mobile, AL","start_date":"2026-08-20"}])";
}

// What the app places in the directory's app bar (the inbox's bell), drawn as its icon.
std::shared_ptr<const ScreenSlots> barSlots() {
    auto slots = std::make_shared<ScreenSlots>();
    slots->add({{slot_names::showsAppBarAction, [](const SlotContext&, ProviderContainer&, QWidget* parent) {
                     auto* bell = new QToolButton(parent);
                     bell->setObjectName(u"bellFill"_s);
                     bell->setAccessibleName(u"Alerts"_s);
                     bell->setIcon(makeIcon(Icon::Bell, theme::color(theme::Role::Text), 22));
                     bell->setIconSize(QSize(22, 22));
                     bell->setAutoRaise(true);
                     return bell;
                 }}});
    return slots;
}

// Shared setup for the directory and the show page, with both endpoints scripted per test.
class ShowsScreenTest : public test::WidgetTest {
protected:
    ShowsScreenTest()
        : w(test::kScriptedMember,
            {overrideWith(isShowAdminProvider, [](Ref& ref) { return ref.watch(staffFlag); }),
             overrideWithValue(screenSlotsProvider, barSlots())}) {}
    // Compares the path alone, so searches with different queries count towards the same total.
    [[nodiscard]] int requestsTo(const QString& path) const {
        int n = 0;
        for (const auto& request : w.backend.server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }
    // The answers are scripted before the page is built, so its first reads already find them. The
    // show is answered as a single object and the listings as an array; the page always asks for
    // id "s1".
    ShowDetailScreen& showPage(const QByteArray& show, const QByteArray& listings) {
        w.backend.server.on("GET", kShows, ScriptedResponse::json(200, show));
        w.backend.server.on("GET", kListings, ScriptedResponse::json(200, listings));
        return showFilling(
            [&](QWidget* parent) { return new ShowDetailScreen(*w.container, u"s1"_s, parent); });
    }

    // The one shown widget named `key`: a page's previous content waits a turn to go.
    [[nodiscard]] QWidget* visibleOne(const QString& key) const {
        // A plain lookup by name could return the outgoing copy during a rebuild, so hidden
        // matches are skipped. Null means that no match is visible.
        for (QWidget* widget : root().findChildren<QWidget*>(key))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    [[nodiscard]] bool visible(const QString& key) const { return visibleOne(key) != nullptr; }

    test::ScriptedWindow w;
};

// Checks the loaded list, then that each key restarts the search delay and the text is trimmed
// before it is sent.
TEST_F(ShowsScreenTest, DirectoryListsShowsAndSearchesOnce250msAfterTheLastKey) {
    // The first read gets the three rows and later ones the empty array, so the search result
    // cannot be mistaken for the first load.
    w.backend.server.onceThen("GET", kShows, ScriptedResponse::json(200, directoryRows()));
    w.backend.server.on("GET", kShows, ScriptedResponse::json(200, "[]"));
    ShowsScreen& screen = showFilling([&](QWidget* parent) { return new ShowsScreen(*w.container, parent); });
    // Checks the model's consistency through the later reset as well, and aborts the test on a
    // violation.
    QAbstractItemModelTester tester(&screen.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 3; }));
    EXPECT_EQ(screen.model().index(0).data(ShowsDirectoryModel::DatesRole).toString(),
              u"Jun 5, 2026 \u2013 Jun 7, 2026"_s);
    // A show that starts and ends on the same day reads as one date, not a range.
    EXPECT_EQ(screen.model().index(1).data(ShowsDirectoryModel::DatesRole).toString(), u"Jul 11, 2026"_s);
    EXPECT_TRUE(find(u"showsList"_s).isVisible());
    EXPECT_FALSE(find(u"showsEmpty"_s).isVisible());
    EXPECT_TRUE(find(u"bellFill"_s).isVisible()) << "the app bar's one action";
    EXPECT_TRUE(test::renderGalleryShot(screen, u"shows_directory"_s));

    type(u"showsSearch"_s, u"zz"_s);
    w.backend.clock.advance(std::chrono::milliseconds(200));
    // This key comes 200 ms into the first wait. After 249 ms more, 449 ms have passed since the
    // first key but only 249 since the last, so the count must still be 1; the next millisecond
    // completes the 250.
    type(u"showsSearch"_s, u"q "_s);
    w.backend.clock.advance(std::chrono::milliseconds(249));
    test::drainEvents();
    EXPECT_EQ(requestsTo(kShows), 1);
    w.backend.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return requestsTo(kShows) == 2 && visible(u"showsEmpty"_s); }));
    // The field holds "zzq " with a trailing space; the comma straight after zzq shows that the
    // space was not sent.
    EXPECT_TRUE(w.backend.server.last().decodedQuery().contains(u"name.imatch.zzq,"_s)) << "trimmed";
    EXPECT_EQ(find<QLabel>(u"showsEmptyText"_s).text(), u"No matching shows."_s);
    EXPECT_EQ(screen.search().applied(), u"zzq"_s);
}

// The first read is empty and every later one fails, so one screen passes through both states and
// the wording of each can be checked.
TEST_F(ShowsScreenTest, AnEmptyDirectoryAndAFailedOne) {
    w.backend.server.onceThen("GET", kShows, ScriptedResponse::json(200, "[]"));
    w.backend.server.on("GET", kShows, ScriptedResponse::json(500, R"({"message":"down"})"));
    ShowsScreen& screen = showFilling([&](QWidget* parent) { return new ShowsScreen(*w.container, parent); });
    ASSERT_TRUE(waitFor([&] { return visible(u"showsEmpty"_s); }));
    EXPECT_EQ(find<QLabel>(u"showsEmptyText"_s).text(), u"No shows listed yet."_s);
    // Any new query will do here: it selects another provider, whose read meets the 500.
    type(u"showsSearch"_s, u"x"_s);
    w.backend.clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(waitFor([&] { return visible(u"showsError"_s); }));
    // The panel shows the screen's own wording, not the "down" message from the server.
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load shows."_s);
    EXPECT_FALSE(find(u"showsSearch"_s).isVisible()) << "the field belongs to the loaded view";
    (void)screen;
}

// Two listings on one page, one by the signed-in member and one by someone else, show which
// actions belong to whom.
TEST_F(ShowsScreenTest, TheShowPageAsTheOwnerOfAPendingListingSeesIt) {
    // Spliced into the first row's user_id, which makes that listing the member's own. The show's
    // created_by is another user, so the show can be reported.
    const QByteArray me = test::kScriptedMember.toUtf8();
    ShowDetailScreen& page = showPage(
        R"({"id":"s1","name":"Blade Show","location":"Atlanta, GA","start_date":"2026-06-05","end_date":"2026-06-07",
            "url":"https://bladeshow.com/","created_by":"someone"})",
        R"([{"id":"l1","show_id":"s1","user_id":")" + me +
            R"(","booth_number":"12","display_name":"My Forge","blurb":"Damascus hunters","status":"pending"},
              {"id":"l2","show_id":"s1","user_id":"other","display_name":"Ridge Knives","link_url":"https://ridge.example"}])");
    ASSERT_TRUE(waitFor([&] { return page.findChildren<QWidget*>(u"exhibitorListingCard"_s).size() == 2; }));
    // Content replaced during loading goes a turn later, so the events are drained before counting
    // or looking up widgets by name.
    test::drainEvents();
    EXPECT_EQ(find<QLabel>(u"showDates"_s).text(), u"June 5, 2026 \u2013 June 7, 2026"_s);
    // The label drops the scheme and the trailing slash of the stored link.
    EXPECT_EQ(find<QPushButton>(u"showLink"_s).text(), u"bladeshow.com"_s);
    EXPECT_TRUE(find(u"showReport"_s).isVisible());
    // Counting children rather than testing visibility shows that the staff buttons are not built
    // at all.
    EXPECT_EQ(page.findChildren<QWidget*>(u"showEdit"_s).size(), 0) << "not staff";
    EXPECT_EQ(page.findChildren<QWidget*>(u"showRemove"_s).size(), 0);
    const auto cards = page.findChildren<QWidget*>(u"exhibitorListingCard"_s);
    const auto has = [](QWidget* card, const QString& key) {
        return card->findChild<QWidget*>(key) != nullptr;
    };
    // The indexes rely on the cards standing in the order of the rows: 0 is the member's pending
    // listing, 1 the other's.
    EXPECT_TRUE(has(cards[0], u"listingPending"_s));
    EXPECT_TRUE(has(cards[0], u"listingEdit"_s));
    EXPECT_TRUE(has(cards[0], u"listingDelete"_s));
    EXPECT_FALSE(has(cards[0], u"listingReport"_s));
    EXPECT_FALSE(has(cards[1], u"listingPending"_s));
    EXPECT_TRUE(has(cards[1], u"listingReport"_s));
    EXPECT_FALSE(has(cards[1], u"listingEdit"_s));
    EXPECT_TRUE(has(cards[1], u"listingVisit"_s));
    EXPECT_TRUE(test::renderGalleryShot(page, u"show_page"_s));
}

// The member is both creator and staff here, then loses the staff flag while the removal dialog is
// open.
TEST_F(ShowsScreenTest, TheCreatorReportsNothingAndStaffLoseRemoveInTheDialog) {
    // Set before the page is built, so that it opens with the staff buttons.
    w.container->notifier(staffFlag).setState(true);
    ShowDetailScreen& page =
        showPage(R"({"id":"s1","name":"Blade Show","start_date":"2026-06-05","created_by":")" +
                     test::kScriptedMember.toUtf8() + R"("})",
                 "[]");
    ASSERT_TRUE(waitFor([&] { return visible(u"showListingsEmpty"_s) && visible(u"showRemove"_s); }));
    test::drainEvents();
    EXPECT_EQ(page.findChildren<QWidget*>(u"showReport"_s).size(), 0) << "the creator";
    EXPECT_TRUE(find(u"showEdit"_s).isVisible());
    click(u"showRemove"_s);
    ASSERT_TRUE(waitFor([&] {
        return page.window()->findChild<QAbstractButton*>(u"dialogConfirm"_s) &&
               page.window()->findChild<QAbstractButton*>(u"dialogConfirm"_s)->isVisible();
    }));
    // The page behind the dialog already shows the removal as under way. The visibility check
    // comes first because visibleOne() may return null while the page rebuilds.
    ASSERT_TRUE(
        waitFor([&] { return visible(u"showRemove"_s) && !visibleOne(u"showRemove"_s)->isEnabled(); }));
    EXPECT_EQ(static_cast<QPushButton*>(visibleOne(u"showRemove"_s))->text(), u"Removing\u2026"_s);
    // Only the flag changes, with the dialog still open; its confirm button has to disappear in
    // response.
    w.container->notifier(staffFlag).setState(false);
    ASSERT_TRUE(waitFor(
        [&] { return !page.window()->findChild<QAbstractButton*>(u"dialogConfirm"_s)->isVisible(); }));
    // Cancel still works without the confirm button and ends the pending removal, which is what
    // resets removing().
    click(u"dialogCancel"_s);
    ASSERT_TRUE(waitFor([&] { return !page.removal().removing(); }));
    // The whole exchange must end without a single request to the site.
    EXPECT_TRUE(w.site.requests().empty());
}

// The listings carry a script address and a file address, the show a web one; only the last may
// reach the opener.
TEST_F(ShowsScreenTest, OnlyWebAddressesOpenAndTheShowsLinkOpensUnchanged) {
    QStringList opened;
    w.backend.server.on(
        "GET", kShows,
        ScriptedResponse::json(200, R"({"id":"s1","name":"Blade Show","start_date":"2026-06-05",
                                                        "url":"https://bladeshow.com/shows/"})"));
    // The literal needs its own delimiter because the first link contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    w.backend.server.on(
        "GET", kListings,
        ScriptedResponse::json(
            200, R"rows([{"id":"l1","show_id":"s1","user_id":"u2","link_url":"javascript:alert(1)"},
                            {"id":"l2","show_id":"s1","user_id":"u3","link_url":"file:///etc/passwd"}])rows"));
    ShowDetailScreen& page = showFilling([&](QWidget* parent) {
        auto* screen = new ShowDetailScreen(*w.container, u"s1"_s, parent);
        // Replaces the real browser with a recorder, set before the page is shown.
        screen->setUrlOpener([&opened](QUrl url) -> QCoro::Task<bool> {
            opened << url.toString();
            co_return true;
        });
        return screen;
    });
    ASSERT_TRUE(waitFor([&] { return page.findChildren<QWidget*>(u"exhibitorListingCard"_s).size() == 2; }));
    test::drainEvents();
    EXPECT_EQ(find<QPushButton>(u"showLink"_s).text(), u"bladeshow.com/shows"_s);
    // The expectation holds whether or not a card offers a visit button for such a link, since the
    // loop clicks only those that exist.
    for (QPushButton* visit : page.findChildren<QPushButton*>(u"listingVisit"_s))
        visit->click();
    // Opening runs as a task, so a wrongly opened link would be recorded only after events are
    // processed.
    test::drainEvents();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(u' ').toStdString();
    // Also proves that the recorder is connected, which gives the empty list above its meaning.
    click(u"showLink"_s);
    ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front(), u"https://bladeshow.com/shows/"_s) << "the stored link, unchanged";
}

} // namespace
} // namespace dadav
