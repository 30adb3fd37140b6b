// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted list offscreen against a scripted backend: its states, the painted cards' rows and
// buttons, entry with its refusals, the past panel, the links, and the countdown repaint of the cards
// in view only, with the gallery shot.
#include "features/giveaways/ui/creator_giveaways_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/giveaways/ui/creator_giveaways_list_model.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::ScriptedResponse;
using Kind = CreatorGiveawaysListModel::RowKind;

// Each test scripts the backend's answers first, then shows the screen and waits for a visible
// result, because loading is asynchronous. The fixture catches both ways out of the page: external
// links land in `opened` instead of a browser, and page changes are read from the router's
// location. The list's rows are painted, not widgets, so the helpers find a row by giveaway id
// through the model and click at a computed point of the viewport.
const QString kHostedRows = u"/rest/v1/creator_giveaways"_s;
const QString kHostedMine = u"/rest/v1/creator_giveaway_entries"_s;
const QString kHostedCounts = u"/rest/v1/rpc/creator_giveaway_entry_counts"_s;
const QString kHostedEnter = u"/rest/v1/rpc/enter_creator_giveaway"_s;

// The route table holds the list page with its two children. `:id` would fit "new" as well, so the
// literal route is listed first.
std::shared_ptr<Router> listRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/giveaways/creators"_s, u"CreatorGiveawaysScreen"_s, {},
                                       {routes::page(u"new"_s, u"HostGiveawayScreen"_s),
                                        routes::page(u":id"_s, u"CreatorGiveawayDetailScreen"_s)}));
    RouterOptions options;
    options.initialLocation = u"/giveaways/creators"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class CreatorGiveawaysScreenTest : public test::WidgetTest {
protected:
    // Answers shared by the tests: the member has entered "in" alone, and only "in" and "open"
    // have counts, 12 and 1. The giveaways themselves are left to each test, which must script
    // them before the screen is shown.
    CreatorGiveawaysScreenTest()
        : w(test::kScriptedMember, {overrideWithValue(routerProvider, router)}) {
        w.backend.server.on("GET", kHostedMine, ScriptedResponse::json(200, R"([{"giveaway_id":"in"}])"));
        w.backend.server.on(
            "POST", kHostedCounts,
            ScriptedResponse::json(
                200, R"([{"giveaway_id":"in","entries":12},{"giveaway_id":"open","entries":1}])"));
    }
    // A row drawing `left` after the manual clock's now.
    Json row(const char* id, std::chrono::seconds left, const Json& extra = Json::object()) const {
        // The draw time hangs on the manual clock, so countdown texts come out exact; a negative
        // `left` gives a draw already due.
        Json r = {{"id", id},
                  {"host_user_id", "h1"},
                  {"host_name", "Mara Vance"},
                  {"title", "Titanium flipper drop"},
                  {"prize", "A stonewashed titanium flipper with a carbon-fibre inlay, signed by the maker"},
                  {"draws_at", (w.backend.clock.nowUtc() + left).toIso()}};
        // Keys in `extra` replace the defaults of the same name, such as another host_name, and
        // add the rest.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            r[it.key()] = it.value();
        return r;
    }
    // Open and drawn giveaways come from the same path, told apart by the query alone: a filter
    // for a null winner_drawn_at gets the open rows, and a request without it gets the drawn ones.
    void scriptRows(const Json& open, const Json& drawn) {
        const QByteArray openText = dumpJson(open);
        const QByteArray drawnText = dumpJson(drawn);
        w.backend.server.on("GET", kHostedRows, [openText, drawnText](const test::RecordedRequest& request) {
            return ScriptedResponse::json(
                200, request.decodedQuery().contains(u"winner_drawn_at=is.null"_s) ? openText : drawnText);
        });
    }
    // Open rows of every kind and one past one of each entry mode.
    void scriptMixed() {
        // The five open rows each lead to a different button: "ext" has a link, "open" can be
        // entered, "in" is among the member's entries, "mine" has the member as its host, and
        // "closed" was due ten seconds ago.
        scriptRows(
            Json::array(
                {row("ext", 3h, {{"url", "https://www.youtube.com/@mara"}, {"host_name", "Hana"}}),
                 row("open", 51h + 4min, {{"entry_mode", "dadav"}, {"title", "Spring carry drop"}}),
                 row("in", 20h, {{"entry_mode", "dadav"}}),
                 row("mine", 5h,
                     {{"entry_mode", "dadav"}, {"host_user_id", test::kScriptedMember.toStdString()}}),
                 row("closed", -10s, {{"entry_mode", "dadav"}})}),
            Json::array({row("won", -48h,
                             {{"entry_mode", "dadav"},
                              {"winner_drawn_at", "2026-01-01T00:00:00Z"},
                              {"winner_name", "Ben"},
                              {"total_entries", 1}}),
                         row("ended", -24h, {{"url", "https://kick.com/x"}, {"title", "Kick drop"}})}));
    }
    // The opener records the address and answers success, so no browser is started. The callback
    // captures the fixture, which outlives the screen's use of it in a test.
    CreatorGiveawaysScreen& showScreen() {
        CreatorGiveawaysScreen& screen = showFilling([&](QWidget* parent) {
            return new CreatorGiveawaysScreen(*w.container, {.open = [this](QUrl url) -> QCoro::Task<bool> {
                opened.push_back(url.toString());
                co_return true;
            }},
                                              parent);
        });
        checkModel(screen.model());
        return screen;
    }
    // Several widgets can bear one key for a moment, as a replaced error panel stays hidden until
    // it is deleted. One visible match is enough.
    [[nodiscard]] bool visible(const QString& key) const {
        for (QWidget* widget : root().findChildren<QWidget*>(key))
            if (widget->isVisible())
                return true;
        return false;
    }
    // Answers -1 for an id that is not listed, so callers wait for the content before they use the
    // result as a row.
    [[nodiscard]] static int rowOf(const CreatorGiveawaysScreen& screen, const QString& id) {
        for (int row = 0; row < screen.model().rowCount(); ++row)
            if (screen.model().index(row).data(CreatorGiveawaysListModel::IdRole).toString() == id)
                return row;
        return -1;
    }
    // A left click at `at` of the row's rectangle inside the list's viewport.
    static void clickRow(CreatorGiveawaysScreen& screen, int row, const std::function<QPoint(QRect)>& at) {
        // The row is scrolled into view first, since a click outside the viewport would hit
        // nothing. Events are drained before the rectangle is read, so that it reflects the
        // scrolled layout.
        screen.list().scrollTo(screen.model().index(row));
        test::drainEvents();
        const QRect rect = screen.list().visualRect(screen.model().index(row));
        QTest::mouseClick(screen.list().viewport(), Qt::LeftButton, {}, at(rect));
    }
    // Takes the button's place from the delegate's own geometry, so a change of card layout needs
    // no new numbers here.
    static void clickButton(CreatorGiveawaysScreen& screen, int row) {
        clickRow(screen, row, [&](QRect rect) {
            return CreatorGiveawayCardDelegate::actionRect(screen.model(), row, rect).center();
        });
    }

    // Declared before `w`, whose initialiser hands it to the provider override; members are built
    // in this order.
    std::shared_ptr<Router> router = listRouter();
    test::ScriptedWindow w;
    QStringList opened;
};

TEST_F(CreatorGiveawaysScreenTest, ShowsActiveCardsThenThePastPanel) {
    scriptMixed();
    CreatorGiveawaysScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return visible(u"creatorGiveawaysContent"_s); }));
    const CreatorGiveawaysListModel& model = screen.model();
    std::vector<Kind> kinds;
    for (int row = 0; row < model.rowCount(); ++row)
        kinds.push_back(model.kind(row));
    // Nine rows: a label and five cards, then a label and two past rows. "closed" is still a card,
    // because its draw time has passed but it is among the open rows.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::ActiveLabel, Kind::Card, Kind::Card, Kind::Card, Kind::Card,
                                        Kind::Card, Kind::PastLabel, Kind::Past, Kind::Past}));
    struct Expected {
        const char* id;
        QString action;
    };
    for (const Expected& e : {Expected{"ext", u"Enter on youtube.com →"_s}, Expected{"open", u"Enter"_s},
                              Expected{"in", u"You're in ✓"_s}, Expected{"mine", u"You're hosting"_s},
                              Expected{"closed", u"Entries closed"_s}})
        EXPECT_EQ(model.cardView(rowOf(screen, QString::fromLatin1(e.id))).actionText, e.action) << e.id;
    const QString open = model.index(rowOf(screen, u"open"_s)).data().toString();
    // 51 hours and 4 minutes are two days of 24 hours with 3 hours and 4 minutes over.
    EXPECT_TRUE(open.contains(u"Draws in 2d 3h 4m"_s)) << open.toStdString();
    EXPECT_TRUE(open.contains(u" · 1 entry,"_s)) << open.toStdString();
    EXPECT_TRUE(model.index(rowOf(screen, u"closed"_s)).data().toString().contains(u"Drawing now"_s));
    EXPECT_TRUE(model.index(rowOf(screen, u"in"_s)).data().toString().contains(u"12 entries"_s));
    EXPECT_EQ(model.pastRow(rowOf(screen, u"won"_s)),
              (CreatorGiveawayPastRow{u"Titanium flipper drop"_s, u"Giveaway by Mara Vance"_s,
                                      u"Won by Ben"_s, u"1 entries"_s}));
    // This giveaway is drawn on an outside site, so the outcome names the link's host instead of a
    // winner.
    EXPECT_EQ(model.pastRow(rowOf(screen, u"ended"_s)).outcome, u"Drawn on kick.com"_s);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"creator_giveaways"_s));
    screen.list().scrollToBottom();
    EXPECT_TRUE(test::renderGalleryShot(screen, u"creator_giveaways_past"_s));
}

TEST_F(CreatorGiveawaysScreenTest, NoActiveGiveawaysShowsTheEmptyPanelAndPast) {
    scriptRows(Json::array(),
               Json::array({row("won", -48h,
                                {{"entry_mode", "dadav"}, {"winner_drawn_at", "2026-01-01T00:00:00Z"}})}));
    CreatorGiveawaysScreen& screen = showScreen();
    // The four rows are the active label, the empty panel, the past label and the one past
    // giveaway, at rows 0 to 3.
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 4; }));
    EXPECT_EQ(screen.model().kind(1), Kind::Empty);
    EXPECT_TRUE(screen.model().index(1).data().toString().startsWith(u"No creator giveaways yet."_s));
    EXPECT_EQ(screen.model().kind(2), Kind::PastLabel);
    EXPECT_EQ(screen.model().pastRow(3).entries, u"0 entries"_s);

    scriptRows(Json::array(), Json::array());
    // The model gets an empty record directly, so the rows must be right at once without a load:
    // the active label and the empty panel remain.
    screen.model().setBrowse({});
    EXPECT_EQ(screen.model().rowCount(), 2) << "no Past section without past giveaways";
}

TEST_F(CreatorGiveawaysScreenTest, ASpinnerWhileLoadingAndRetryAfterAFailure) {
    // The delay holds the first load open for 300 ms, long enough to see the spinner before the
    // failure arrives.
    ScriptedResponse slow = ScriptedResponse::json(500, R"({"message":"down"})");
    slow.delay = 300ms;
    w.backend.server.on("GET", kHostedRows, slow);
    showScreen();
    ASSERT_TRUE(waitFor([&] { return visible(u"creatorGiveawaysLoading"_s); }));
    EXPECT_FALSE(visible(u"creatorGiveawaysContent"_s));
    ASSERT_TRUE(waitFor([&] { return visible(u"creatorGiveawaysError"_s); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load creator giveaways."_s);
    EXPECT_FALSE(visible(u"creatorGiveawaysContent"_s));
    // The good answers are scripted before the retry is clicked, since the click starts the new
    // load.
    scriptMixed();
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return visible(u"creatorGiveawaysContent"_s); }));
    EXPECT_FALSE(visible(u"creatorGiveawaysError"_s));
}

TEST_F(CreatorGiveawaysScreenTest, ButtonsEnterOrOpenAndTheRestOpensThePage) {
    scriptMixed();
    CreatorGiveawaysScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return visible(u"creatorGiveawaysContent"_s); }));

    clickButton(screen, rowOf(screen, u"ext"_s));
    ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front(), u"https://www.youtube.com/@mara"_s);
    // The button must not also count as a click on the card, which would have moved the router to
    // the giveaway's page.
    EXPECT_EQ(router->location(), u"/giveaways/creators"_s);

    // A refusal comes with status 200 and its reason in the body, unlike the 503 further down,
    // which must end in the general message.
    w.backend.server.onceThen("POST", kHostedEnter,
                              ScriptedResponse::json(200, R"({"ok":false,"reason":"closed"})"));
    const int openRow = rowOf(screen, u"open"_s);
    // The height is taken before the error line exists, to compare with the card afterwards.
    const int before = screen.list().visualRect(screen.model().index(openRow)).height();
    clickButton(screen, openRow);
    ASSERT_TRUE(waitFor([&] { return screen.model().entryState(openRow).error.has_value(); }));
    EXPECT_EQ(*screen.model().entryState(openRow).error, u"This giveaway has closed."_s);
    ASSERT_TRUE(waitFor([&] {
        return screen.list().visualRect(screen.model().index(openRow)).height() > before;
    })) << "the card grows its error line";

    w.backend.server.onceThen("POST", kHostedEnter, ScriptedResponse::json(503, R"({"message":"down"})"));
    clickButton(screen, openRow);
    // Waits for the busy state to end as well as for the text, so the next click is not made in
    // the middle of this attempt.
    ASSERT_TRUE(waitFor([&] {
        return screen.model().entryState(openRow).error == u"Couldn't enter — please try again."_s &&
               !screen.model().entryState(openRow).busy;
    }));

    w.backend.server.onceThen("POST", kHostedEnter, ScriptedResponse::json(200, R"({"ok":true})"));
    // Counted before the click, so that only a read made after the entry can satisfy the wait.
    const auto reads = w.backend.server.requestsTo(kHostedMine).size();
    clickButton(screen, openRow);
    ASSERT_TRUE(waitFor([&] { return w.backend.server.requestsTo(kHostedMine).size() > reads; }))
        << "a successful entry reloads the list";

    const int pastRow = rowOf(screen, u"won"_s);
    clickRow(screen, pastRow, [](QRect rect) { return rect.center(); });
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/giveaways/creators/won"_s; }))
        << router->location().toStdString();
    (void)router->pop();
    // A point 40 px in and 30 px down from the card's corner lies away from its button, so the
    // click opens the page.
    clickRow(screen, rowOf(screen, u"in"_s), [](QRect rect) { return rect.topLeft() + QPoint(40, 30); });
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/giveaways/creators/in"_s; }));
}

TEST_F(CreatorGiveawaysScreenTest, ALinkThatIsNoWebAddressOpensNothing) {
    // One link has a scheme that is not for the web and the other row has no link. With the label
    // at row 0 they are rows 1 and 2.
    scriptRows(Json::array({row("bad", 3h, {{"url", "javascript:alert(1)"}}), row("none", 3h)}),
               Json::array());
    CreatorGiveawaysScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 3; }));
    EXPECT_EQ(screen.model().cardView(2).actionText, u"Enter on the creator's platform →"_s);
    clickButton(screen, 1);
    clickButton(screen, 2);
    // Lets work still queued by the two clicks run, so that a late opening would be seen by the
    // check below.
    test::drainEvents();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(CreatorGiveawaysScreenTest, HostAndRulesLeadOnAndOnlyCardsInViewTick) {
    // Sixty cards and a label make 61 rows. The draws lie between 3 h and 3 h 59 min ahead, so
    // none is due and each card in view adds just its countdown line.
    Json rows = Json::array();
    for (int i = 0; i < 60; ++i)
        rows.push_back(row(("r" + std::to_string(i)).c_str(), 3h + std::chrono::minutes(i)));
    scriptRows(rows, Json::array());
    CreatorGiveawaysScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 61; }));
    const int ticked = screen.tickCountdowns();
    EXPECT_GT(ticked, 0);
    EXPECT_LT(ticked, 10) << "only the cards in view repaint";

    // The rules open only on the site's own https address.
    const QByteArray site = qgetenv("DADAV_SITE_URL");
    qputenv("DADAV_SITE_URL", "https://dadav.example");
    click(u"creatorGiveawaysRules"_s);
    // The outcome is kept in a variable so the environment is put back before ASSERT_TRUE can
    // leave the test early.
    const bool rulesOpened = waitFor([&] { return opened.size() == 1; });
    qputenv("DADAV_SITE_URL", site);
    ASSERT_TRUE(rulesOpened);
    EXPECT_EQ(opened.front(), u"https://dadav.example/giveaways/creators/rules"_s);
    click(u"creatorGiveawaysHost"_s);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/giveaways/creators/new"_s; }));
}

} // namespace
} // namespace dadav
