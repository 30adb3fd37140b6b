// SPDX-License-Identifier: GPL-3.0-or-later
// The official giveaways page offscreen against a scripted backend and site, controls found by key.
#include "features/giveaways/ui/giveaways_screen.h"

#include "core/platform/haptics.h"
#include "core/platform/qt_app_lifecycle.h"
#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/giveaways/creator_giveaways_repository.h"
#include "features/giveaways/giveaways_repository.h"
#include "features/giveaways/live_draw_controller.h"
#include "shared/error_state.h"
#include "shared/offline_image.h"
#include "shared/pull_to_refresh.h"
#include "testing/encoded_image.h"
#include "testing/fake_app_lifecycle.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// Drives the giveaways page in a test window whose backend, site, router, app lifecycle and
// hosted-giveaways provider are replaced by scripted ones, and checks texts, visibility, requests
// and router location. The fixture's constructor scripts a working default, a test overrides parts
// of it and then calls open(). Answers arrive through the event loop, so a test waits for a
// control to show before reading it. A script changed after opening reaches the page once
// something reads again: an invalidated provider, a retry button, an entry or a pull.
const QString kMember = test::kScriptedMember;
const QString kTable = u"/rest/v1/giveaways"_s;
const QString kEntries = u"/rest/v1/giveaway_entries"_s;
const QString kEnter = u"/api/giveaways/enter"_s;
const QString kClaims = u"/api/giveaways/claim"_s;

// The end is midnight UTC on 15 March, which is 7:00 PM on 14 March in Central daylight time, so
// the page has to show the earlier date. The value of 149.5 comes out as $150, and there is no
// image_url, so no photo area is expected.
const char* const kRunning = R"({"id":"g1","title":"Spring Drop","prize":"Titanium flipper, stonewashed",
    "prize_value_usd":149.5,"ends_at":"2026-03-15T00:00:00Z","winner_confirmation_mode":null})";
// w1 was drawn at 03:00 UTC on 1 March, which is 9 PM on 28 February in Central time, so its month
// must read February. Its null name brings out the page's wording for a winner without a name.
const char* const kWinners = R"([
    {"id":"w1","title":"Spring Drop","winner_name":null,"winner_drawn_at":"2026-03-01T03:00:00Z"},
    {"id":"w2","title":"Winter Carry","winner_name":"Ben Ortiz","winner_drawn_at":"2026-01-10T20:00:00Z"}])";

// A prize photo with something to see: a blade's outline on a lit backdrop.
QImage prizePicture() {
    QImage picture(900, 600, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient backdrop(0, 0, 900, 600);
    backdrop.setColorAt(0, QColor(0x2A, 0x30, 0x3C));
    backdrop.setColorAt(1, QColor(0x12, 0x14, 0x1A));
    painter.fillRect(picture.rect(), backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC9, 0xCE, 0xD8));
    painter.drawPolygon(
        QPolygonF({QPointF(150, 330), QPointF(560, 250), QPointF(700, 270), QPointF(560, 330)}));
    painter.setBrush(QColor(0x4A, 0x3B, 0x2E));
    // Drawn after the blade so that it covers the blade's lower rear corner at (560, 330).
    painter.drawRoundedRect(QRectF(540, 300, 240, 60), 24, 24);
    return picture;
}

// Holds the page's own route and those its buttons lead to, so a test can read where a press went
// from the router's location. The router is started at /giveaways before the container gets it.
std::shared_ptr<Router> pageRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/giveaways"_s, u"GiveawaysScreen"_s, {},
                                       {routes::page(u"claim/:id"_s, u"GiveawayClaimScreen"_s)}));
    branches[0].push_back(routes::page(u"/giveaways/creators"_s, u"CreatorGiveawaysScreen"_s, {},
                                       {routes::page(u"new"_s, u"HostGiveawayScreen"_s),
                                        routes::page(u":id"_s, u"CreatorGiveawayDetailScreen"_s)}));
    branches[0].push_back(routes::page(u"/referrals"_s, u"ReferralsScreen"_s));
    branches[0].push_back(routes::page(u"/login"_s, u"LoginScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/giveaways"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

// The hosted giveaways as the browse provider gives them, or its failure.
QCoro::Task<CreatorGiveawayBrowse> hostedAnswer(CreatorGiveawayBrowse browse, bool fails) {
    // The co_return below makes this a coroutine, so the exception is kept in the task and comes
    // out where the task is awaited, as a failed load would, not at the call. The browse is taken
    // by value, so a test may change its own copy while the task lives.
    if (fails)
        throw std::runtime_error("hosted giveaways are down");
    co_return browse;
}

// Shared set-up for the page's tests: the scripted window, the data behind the hosted giveaways
// and lookups by object name. Members are initialised in the order they are declared, and the
// window's overrides read router and lifecycle, so those two must stay declared above w.
class GiveawaysScreenTest : public test::WidgetTest {
protected:
    explicit GiveawaysScreenTest(QString member = kMember)
        : w(std::move(member),
            {overrideWithValue(routerProvider, router),
             overrideWithValue(appLifecycleProvider, std::shared_ptr<AppLifecycle>(lifecycle)),
             overrideWith(creatorGiveawaysBrowseProvider, [this](Ref&) {
                 // Counts runs of the provider, which lets a test tell a fresh read from a kept
                 // value. hostedBrowse and hostedFails are looked at here, at the time of the run,
                 // so changing them does nothing until the provider is invalidated or retried.
                 ++hostedReads;
                 return hostedAnswer(hostedBrowse, hostedFails);
             })}) {
        // The default page: one running giveaway, no tickets and two past winners, with no live
        // attempt and no prize from the answers below. A test that needs something else scripts
        // the same path again.
        serveHome(kRunning, 0, kWinners);
        w.site.on("GET", kGiveawayPresencePath,
                  ScriptedResponse::json(200, R"({"server_now":"2026-03-10T12:00:00Z","attempts":[]})"));
        w.site.on("GET", kClaims, ScriptedResponse::json(200, R"({"claims":[]})"));
        w.site.on("POST", u"/api/app/seen"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    }

    // The running giveaway (or "null" for none), the member's tickets into it and the past winners.
    void serveHome(const char* current, int tickets, const char* winners) {
        // The table answers with an array, so the single object is wrapped in brackets and "null"
        // becomes an empty array. The text is copied into byte arrays here, so the caller's string
        // need not outlive the call.
        const QByteArray running =
            current == std::string_view("null") ? QByteArray("[]") : QByteArray("[") + current + "]";
        const QByteArray past(winners);
        // Two reads go to this one table, and the query tells them apart: the one that mentions
        // winner_user_id gets the past winners, the other the running giveaway.
        w.backend.server.on("GET", kTable, [running, past](const test::RecordedRequest& request) {
            return ScriptedResponse::json(200, request.query.contains(u"winner_user_id"_s) ? past : running);
        });
        ScriptedResponse counted = ScriptedResponse::json(200, "[]");
        counted.headers.append(
            qMakePair(QByteArray("Content-Range"), QStringLiteral("*/%1").arg(tickets).toLatin1()));
        w.backend.server.on("GET", kEntries, counted);
    }
    // Builds a new screen on the shared container and points `screen` at it, so a second call in
    // one test moves the lookups to the new page. Links are recorded in `opened` and reported as
    // opened, so no browser starts.
    GiveawaysScreen& open() {
        screen = &showFilling([this](QWidget* parent) {
            return new GiveawaysScreen(*w.container, parent, clock, [this](QUrl url) -> QCoro::Task<bool> {
                opened << url;
                co_return true;
            });
        });
        return *screen;
    }
    // False for a control that does not exist as well as for one that is hidden, itself or through
    // a parent. A test that must tell the two apart calls findChild itself.
    bool shown(const QString& key) {
        auto* widget = screen->findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }
    ::testing::AssertionResult waitShown(const QString& key) {
        return waitFor([&] { return shown(key); });
    }
    QString text(const QString& key) { return find<QLabel>(key).text(); }
    // For controls that share one name, such as the cards of a list. Hidden labels are left out,
    // and the order is that of the widget tree.
    QStringList texts(const QString& key) {
        QStringList out;
        for (QLabel* label : screen->findChildren<QLabel*>(key))
            if (label->isVisible())
                out << label->text();
        return out;
    }
    Haptics& haptics() { return *w.container->read(hapticsProvider); }

    // A hosted giveaway drawing `left` after the backend clock's now.
    CreatorGiveaway hosted(const QString& title, std::chrono::seconds left,
                           const Json& extra = Json::object()) const {
        // The title doubles as the id, which is why hostedBrowse.counts can be keyed by title. The
        // draw time is taken from the backend's clock and may lie in the past: -60s gives a
        // giveaway whose draw time passed a minute ago.
        Json row = {{"id", toStdString(title)},
                    {"host_user_id", "host"},
                    {"host_name", "Mara"},
                    {"title", toStdString(title)},
                    {"prize", "Titanium flipper"},
                    {"entry_mode", "dadav"},
                    {"draws_at", (w.backend.clock.nowUtc() + left).toIso()}};
        // Runs after the defaults so that a key given in `extra` replaces them, for instance
        // entry_mode "external" over "dadav".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row[it.key()] = it.value();
        return CreatorGiveaway(row);
    }

    CreatorGiveawayBrowse hostedBrowse;
    bool hostedFails = false;
    int hostedReads = 0;
    // The clock handed to the screen. It is a separate object from w.backend.clock, which sets the
    // hosted draw times.
    test::ManualClock clock;
    std::shared_ptr<test::FakeAppLifecycle> lifecycle = std::make_shared<test::FakeAppLifecycle>();
    std::shared_ptr<Router> router = pageRouter();
    test::ScriptedWindow w;
    // Null until open() has run; shown() and texts() go through it, so they need an opened page.
    GiveawaysScreen* screen = nullptr;
    QList<QUrl> opened;
};

// The same fixture with a null member, for the page as a visitor sees it.
class SignedOutGiveawaysScreenTest : public GiveawaysScreenTest {
protected:
    SignedOutGiveawaysScreenTest()
        : GiveawaysScreenTest(QString()) {}
};

TEST_F(GiveawaysScreenTest, WithoutARunningGiveawayTheRestOfThePageStays) {
    // Replaces the constructor's running giveaway before the page is built, so the first load
    // already finds none.
    serveHome("null", 0, kWinners);
    open();
    ASSERT_TRUE(waitShown(u"giveawaysNoneRunning"_s));
    EXPECT_EQ(text(u"giveawaysNoneRunningText"_s),
              u"No giveaway is running right now — the next one will be announced on the DADAV channel."_s);
    EXPECT_FALSE(shown(u"giveawayCurrentCard"_s));
    // The page shows its "none running" state by now, so the home load is through and a count
    // request would have been recorded.
    EXPECT_TRUE(w.backend.server.requestsTo(kEntries).isEmpty()) << "no tickets to count without a giveaway";
    for (const char* key : {"giveawaysNotice", "giveawaysSeeAll", "giveawaysHostedNotice", "giveawaysHost",
                            "giveawaysReferrals", "giveawaysRules", "giveawaysOfficialRules"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;

    // The past winners in the server's order: a winner without a name, the month in Central time.
    ASSERT_TRUE(waitShown(u"giveawaysPastWinners"_s));
    EXPECT_EQ(texts(u"giveawaysPastWinnerName"_s), (QStringList{u"A DADAV member"_s, u"Ben Ortiz"_s}));
    EXPECT_EQ(texts(u"giveawaysPastWinnerGiveaway"_s),
              (QStringList{u"Spring Drop · February 2026"_s, u"Winter Carry · January 2026"_s}));

    // The route exists in pageRouter(), so the press can be checked by location without building
    // the referrals page.
    click(u"giveawaysReferrals"_s);
    EXPECT_EQ(router->location(), u"/referrals"_s);
}

// Zero tickets give the entry button; one or more give the ticket line in its place, with "entry"
// for 1 and "entries" for 3.
TEST_F(GiveawaysScreenTest, TheRunningGiveawayShowsTheMembersEntries) {
    const struct {
        int tickets;
        const char* line; // none: the entry button
    } cases[] = {{0, nullptr}, {1, "✓ You're in with 1 entry."}, {3, "✓ You're in with 3 entries."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tickets);
        serveHome(kRunning, c.tickets, "[]");
        // The container outlives each pass and keeps the home it loaded. Without this the second
        // pass would be given the first one's ticket count.
        w.container->invalidate(giveawayHomeProvider);
        open();
        // Waits for the whole state, text included, not just for the card. The home of the
        // previous pass may still be on show while the new one loads, and in the pass with 3
        // tickets the line could read "1 entry" for a moment.
        ASSERT_TRUE(waitFor([&] {
            return shown(u"giveawayCurrentCard"_s) && shown(u"giveawayEnter"_s) == (c.line == nullptr) &&
                   shown(u"giveawayTickets"_s) == (c.line != nullptr) &&
                   (!c.line || find<QLabel>(u"giveawayTickets"_s).text() == QString::fromUtf8(c.line));
        }));
        EXPECT_EQ(text(u"giveawayEnds"_s), u"ENDS MARCH 14, 7:00 PM CT"_s);
        EXPECT_EQ(text(u"giveawayTitle"_s), u"Spring Drop"_s);
        EXPECT_EQ(text(u"giveawayValue"_s), u"Approximate retail value $150"_s);
        // The running giveaway has a null winner_confirmation_mode, which must still give a
        // check-in text; just its beginning is fixed here.
        EXPECT_TRUE(text(u"giveawayCheckIn"_s).startsWith(u"Original winner check-in"_s));
        EXPECT_FALSE(shown(u"giveawayPhoto"_s)) << "no image_url, no photo area";
        EXPECT_FALSE(shown(u"giveawaySignInToEnter"_s));
        // The past winners were scripted as an empty list, which leaves the section out.
        EXPECT_FALSE(shown(u"giveawaysPastWinners"_s));
        if (c.line) {
            EXPECT_EQ(text(u"giveawayTickets"_s), QString::fromUtf8(c.line));
        }
    }
}

TEST_F(GiveawaysScreenTest, APrizePhotoShowsOnlyWhenItCanBeHad) {
    const std::string blank = R"({"id":"g1","title":"Spring Drop","image_url":""})";
    serveHome(blank.c_str(), 0, "[]");
    open();
    ASSERT_TRUE(waitShown(u"giveawayCurrentCard"_s));
    // Looks for the widget itself because shown() would also be satisfied by one that exists but
    // is hidden.
    EXPECT_EQ(screen->findChild<QWidget*>(u"giveawayPhoto"_s), nullptr) << "empty text: no photo area at all";

    // The address is on the scripted site, whose base is known at run time, and this test scripts
    // no answer for /gone.jpg.
    const std::string missing =
        QStringLiteral(R"({"id":"g1","title":"Spring Drop","image_url":"%1/gone.jpg"})")
            .arg(w.site.url().toString())
            .toStdString();
    serveHome(missing.c_str(), 0, "[]");
    w.container->invalidate(giveawayHomeProvider);
    // The order of these waits matters. shown() is false before the photo widget exists too, so
    // the last wait would pass at once if the first two had not seen the widget made and its
    // request sent.
    ASSERT_TRUE(waitFor([&] { return screen->findChild<QWidget*>(u"giveawayPhoto"_s) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !w.site.requestsTo(u"/gone.jpg"_s).isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return !shown(u"giveawayPhoto"_s); })) << "a photo that fails leaves nothing";
}

// The card of the running giveaway stays open to a visitor, while the entry button, the ticket
// line and the prizes do not show.
TEST_F(SignedOutGiveawaysScreenTest, AVisitorSeesTheSignInLineAndNoPrizes) {
    open();
    ASSERT_TRUE(waitShown(u"giveawayCurrentCard"_s));
    EXPECT_EQ(text(u"giveawaySignInToEnter"_s), u"Sign in to enter — a free account is all it takes."_s);
    EXPECT_FALSE(shown(u"giveawayEnter"_s));
    EXPECT_FALSE(shown(u"giveawayTickets"_s));
    EXPECT_FALSE(shown(u"giveawayPrizes"_s));
    // Not just hidden: neither the claims nor the ticket count is requested when nobody is signed
    // in.
    EXPECT_TRUE(w.site.requestsTo(kClaims).isEmpty());
    EXPECT_TRUE(w.backend.server.requestsTo(kEntries).isEmpty());
}

TEST_F(GiveawaysScreenTest, EachPrizeOffersItsClaimOrItsStatus) {
    // The first prize has no dates and is still to be claimed. One claimed, one shipped and one
    // claimed then forfeited all lead to the status button. The blank in "g 1" tests the encoding
    // of the path, and the null title of g4 leaves nothing after "You won: ".
    w.site.on("GET", kClaims, ScriptedResponse::json(200, R"({"claims":[
        {"id":"g 1","title":"Spring Drop","prize":"Flipper","token":"t1"},
        {"id":"g2","title":"Winter Carry","prize":"Fixed blade","token":"t2","claimed_at":"2026-01-02T00:00:00Z"},
        {"id":"g3","title":"Fall Drop","prize":"Slip joint","token":"t3","shipped_at":"2026-01-03T00:00:00Z"},
        {"id":"g4","title":null,"prize":"Pen","token":"t4","claimed_at":"2026-01-02T00:00:00Z",
         "forfeited_at":"2026-01-05T00:00:00Z"}]})"));
    open();
    // g4 comes last in the answer, so its panel is the one to wait for before the four are read.
    ASSERT_TRUE(waitShown(u"giveawayPrize_g4"_s));
    const struct {
        const char* panel;
        QString title;
        QString action;
    } cases[] = {
        {"giveawayPrize_g 1", u"You won: Spring Drop"_s, u"Claim your prize"_s},
        {"giveawayPrize_g2", u"You won: Winter Carry"_s, u"View prize status"_s},
        {"giveawayPrize_g3", u"You won: Fall Drop"_s, u"View prize status"_s},
        {"giveawayPrize_g4", u"You won: "_s, u"View prize status"_s},
    };
    for (const auto& c : cases) {
        // The title and button names repeat in each panel, so they are looked up inside the panel
        // and not on the page.
        auto& panel = find(QString::fromLatin1(c.panel));
        EXPECT_EQ(panel.findChild<QLabel*>(u"giveawayPrizeTitle"_s)->text(), c.title) << c.panel;
        EXPECT_EQ(panel.findChild<QPushButton*>(u"giveawayPrizeAction"_s)->text(), c.action) << c.panel;
    }
    find(u"giveawayPrize_g 1"_s).findChild<QPushButton*>(u"giveawayPrizeAction"_s)->click();
    // The id goes into the path percent-encoded: "g 1" becomes "g%201".
    EXPECT_EQ(router->location(), u"/giveaways/claim/g%201"_s);
}

TEST_F(GiveawaysScreenTest, PrizesThatFailToLoadOfferARetryAndLeaveThePage) {
    // Answers the first claims request with a failure; the line below scripts the answer that the
    // retry gets.
    w.site.onceThen("GET", kClaims, ScriptedResponse::json(500, R"({"error":"boom"})"));
    w.site.on("GET", kClaims, ScriptedResponse::json(200, R"({"claims":[{"id":"g1","title":"Spring Drop",
        "prize":"Flipper","token":"t1"}]})"));
    open();
    ASSERT_TRUE(waitShown(u"giveawayPrizesRetry"_s));
    EXPECT_EQ(find<QPushButton>(u"giveawayPrizesRetry"_s).text(),
              u"Could not check your prizes. Tap to retry."_s);
    // A failed prize request costs the page just its prize section; the running giveaway is still
    // there.
    EXPECT_TRUE(shown(u"giveawayCurrentCard"_s));
    click(u"giveawayPrizesRetry"_s);
    ASSERT_TRUE(waitShown(u"giveawayPrize_g1"_s));
    EXPECT_FALSE(shown(u"giveawayPrizesRetry"_s));
}

TEST_F(GiveawaysScreenTest, TheFirstThreeOpenHostedGiveawaysShowAsCompactCards) {
    // The first entry's draw time has passed, so it is skipped before the cards are counted. Of
    // the five still open the first three get a card, which leaves out Fourth and Fifth.
    hostedBrowse.active = {
        hosted(u"Drawing now"_s, -60s),
        hosted(u"First"_s, 3h),
        hosted(u"Second"_s, 5h, {{"entry_mode", "external"}, {"url", "https://www.youtube.com/live/x"}}),
        hosted(u"Third"_s, 6h),
        hosted(u"Fourth"_s, 7h),
        hosted(u"Fifth"_s, 8h)};
    // Keyed by giveaway id, which hosted() takes from the title. It should end the first card's
    // label with "1 entry", in the singular.
    hostedBrowse.counts = {{u"First"_s, 1}};
    hostedBrowse.viewerId = kMember;
    open();
    ASSERT_TRUE(waitFor([&] { return texts(u"creatorGiveawayCardTitle"_s).size() == 3; }));
    EXPECT_EQ(texts(u"creatorGiveawayCardTitle"_s), (QStringList{u"First"_s, u"Second"_s, u"Third"_s}));
    EXPECT_TRUE(texts(u"creatorGiveawayCardPrize"_s).isEmpty()) << "compact cards leave the prize out";
    EXPECT_TRUE(texts(u"creatorGiveawayCardLabel"_s).front().endsWith(u" · 1 entry"_s));
    QPushButton* external = nullptr;
    for (auto* button : screen->findChildren<QPushButton*>(u"creatorGiveawayCardAction"_s))
        if (button->text() == u"Enter on youtube.com →"_s)
            external = button;
    ASSERT_NE(external, nullptr);
    external->click();
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.front(), QUrl(u"https://www.youtube.com/live/x"_s));

    // The remaining giveaway is already past its draw time, so the list is not empty but nothing
    // in it is open, and the page says so.
    hostedBrowse.active = {hosted(u"Drawing now"_s, -60s)};
    w.container->invalidate(creatorGiveawaysBrowseProvider);
    ASSERT_TRUE(waitShown(u"giveawaysHostedEmpty"_s));
    EXPECT_EQ(text(u"giveawaysHostedEmpty"_s), u"No creator giveaways are open right now."_s);

    // The provider now fails on its next run, which puts an error in the hosted section alone.
    hostedFails = true;
    w.container->invalidate(creatorGiveawaysBrowseProvider);
    ASSERT_TRUE(waitShown(u"giveawaysHostedError"_s));
    EXPECT_EQ(find(u"giveawaysHostedError"_s).findChild<QLabel*>(u"errorStateText"_s)->text(),
              u"Couldn't load creator giveaways."_s);
    EXPECT_TRUE(shown(u"giveawayCurrentCard"_s)) << "the rest of the page stays";
    // Both fields are set before the retry is pressed, since the press runs the provider again and
    // takes them as they are then.
    hostedFails = false;
    hostedBrowse.active = {hosted(u"First"_s, 3h)};
    find(u"giveawaysHostedError"_s).findChild<QPushButton*>(u"errorStateRetry"_s)->click();
    ASSERT_TRUE(waitFor([&] { return texts(u"creatorGiveawayCardTitle"_s) == QStringList{u"First"_s}; }));
}

TEST_F(GiveawaysScreenTest, RefusedEntriesShowTheirSentence) {
    // A known reason gets its own sentence whatever the status, as not_eligible does with 403. A
    // reason the page does not know and a body that is not JSON both end in the general sentence.
    const struct {
        QByteArray reply;
        int status;
        QString sentence;
    } cases[] = {
        {R"({"ok":false,"reason":"closed"})", 200, u"This giveaway has closed."_s},
        {R"({"ok":false,"reason":"not_eligible"})", 403,
         u"This account is not eligible to enter this giveaway."_s},
        {R"({"ok":false,"reason":"no_profile"})", 200,
         u"Please finish setting up your DADAV profile, then try again."_s},
        {R"({"ok":false,"reason":"app_only"})", 200, u"Please enter from the DADAV app."_s},
        {R"({"ok":false,"reason":"something_new"})", 200, u"Couldn't enter — please try again."_s},
        {R"(<html>down</html>)", 502, u"Couldn't enter — please try again."_s},
    };
    // One page serves all the cases, so each refusal has to leave the entry button ready for the
    // next press.
    open();
    ASSERT_TRUE(waitShown(u"giveawayEnter"_s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        w.site.on("POST", kEnter, ScriptedResponse::json(c.status, c.reply));
        click(u"giveawayEnter"_s);
        // The sentence is read as soon as the error line shows. That works because a press takes
        // the previous sentence away first; if it stayed up, the next case would read the old one.
        ASSERT_TRUE(waitFor([&] { return shown(u"giveawayEntryError"_s); }));
        EXPECT_EQ(text(u"giveawayEntryError"_s), c.sentence);
        EXPECT_TRUE(find<QPushButton>(u"giveawayEnter"_s).isEnabled());
        EXPECT_EQ(find<QPushButton>(u"giveawayEnter"_s).text(), u"Enter the giveaway"_s);
    }
}

TEST_F(GiveawaysScreenTest, AnEntryRunsOnceAndTheCardShowsTheNewCount) {
    w.site.on("POST", kEnter, ScriptedResponse::json(200, R"({"ok":true})"));
    open();
    ASSERT_TRUE(waitShown(u"giveawayEnter"_s));
    // Drops whatever feedback was recorded while the page opened, so that the list at the end
    // belongs to the entry.
    haptics().clear();
    // Scripted before the press: the page reads the home again after an accepted entry and must
    // then find one ticket.
    serveHome(kRunning, 1, "[]");
    auto& enter = find<QPushButton>(u"giveawayEnter"_s);
    click(u"giveawayEnter"_s);
    // Checked straight after the press with no wait, so the button has to change before the
    // request is answered.
    EXPECT_EQ(enter.text(), u"Entering…"_s);
    EXPECT_FALSE(enter.isEnabled());
    // The button is disabled by now and click() on a disabled button does nothing, which the
    // single request below confirms.
    enter.click(); // a second press while the first entry runs
    ASSERT_TRUE(waitFor([&] { return shown(u"giveawayTickets"_s); }));
    EXPECT_EQ(text(u"giveawayTickets"_s), u"✓ You're in with 1 entry."_s);
    EXPECT_EQ(w.site.requestsTo(kEnter).size(), 1);
    EXPECT_EQ(json::text(w.site.requestsTo(kEnter).front().jsonBody(), "giveaway_id"), u"g1"_s);
    EXPECT_FALSE(shown(u"giveawayEntryError"_s));
    // Two feedbacks for one accepted entry, in this order; the second press adds none.
    EXPECT_EQ(haptics().feedbacks(),
              (std::vector{HapticFeedback::SelectionClick, HapticFeedback::MediumImpact}));
}

TEST_F(GiveawaysScreenTest, AFailedHomeShowsTheErrorPanelAndRetries) {
    // Both reads of the table fail, the running giveaway and the past winners alike. Unlike a
    // failure of the prizes or the hosted giveaways, this one replaces the whole page with the
    // error panel.
    w.backend.server.on("GET", kTable, ScriptedResponse::json(500, R"({"message":"down"})"));
    open();
    ASSERT_TRUE(waitShown(u"giveawaysError"_s));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Something went wrong. Please try again."_s);
    EXPECT_FALSE(shown(u"giveawaysPage"_s));
    // The answer must work before the retry is pressed, since the press sends the requests again.
    serveHome(kRunning, 0, "[]");
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitShown(u"giveawayCurrentCard"_s));
    EXPECT_FALSE(shown(u"giveawaysError"_s));
}

TEST_F(GiveawaysScreenTest, ThePullReadsThePrizesTheHomeAndTheHostedGiveawaysAgain) {
    open();
    ASSERT_TRUE(waitShown(u"giveawayCurrentCard"_s));
    // The first claims request and the first hosted read must be in before the counts are taken; a
    // late one would be taken for the pull's.
    ASSERT_TRUE(waitFor([&] { return !w.site.requestsTo(kClaims).isEmpty() && hostedReads == 1; }));
    const auto claims = w.site.requestsTo(kClaims).size();
    const auto home = w.backend.server.requestsTo(kTable).size();
    screen->findChild<PullToRefresh*>()->refresh();
    EXPECT_TRUE(waitFor([&] {
        // The home adds two requests to its table per load, one for the running giveaway and one
        // for the past winners, while the claims and the hosted giveaways add one each.
        return w.site.requestsTo(kClaims).size() == claims + 1 &&
               w.backend.server.requestsTo(kTable).size() == home + 2 && hostedReads == 2;
    }));
    EXPECT_TRUE(waitFor([&] { return !screen->findChild<PullToRefresh*>()->isBusy(); })) << "the pull ends";
}

// The prizes come in last, so that the page's last new controls are the prize card's, placed by the
// layout a turn after they were made.
TEST_F(GiveawaysScreenTest, TabFollowsTheReadingOrder) {
    ScriptedResponse prizes =
        ScriptedResponse::json(200, R"({"claims":[{"id":"g0","title":"Winter Carry","token":"t1"}]})");
    prizes.delay = 300ms;
    w.site.on("GET", kClaims, prizes);
    open();
    // The three sections that load on their own must be in place before the walk starts, or a
    // control arriving midway would change the order.
    ASSERT_TRUE(waitShown(u"giveawayPrize_g0"_s));
    ASSERT_TRUE(waitShown(u"giveawayEnter"_s));
    ASSERT_TRUE(waitShown(u"giveawaysHostedEmpty"_s));
    auto* first = find(u"giveawayPrize_g0"_s).findChild<QPushButton*>(u"giveawayPrizeAction"_s);
    first->setFocus();
    QStringList order{first->objectName()};
    // Five presses from the first button give six names. Each key goes to the widget that has the
    // focus at that moment, so the walk follows the page's own order.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    // The prize button was made last but stands highest on the page, so an order by creation would
    // put it at the end.
    EXPECT_EQ(order, (QStringList{u"giveawayPrizeAction"_s, u"giveawayEnter"_s, u"giveawaysSeeAll"_s,
                                  u"giveawaysHost"_s, u"giveawaysReferrals"_s, u"giveawaysOfficialRules"_s}));
}

TEST_F(GiveawaysScreenTest, LinksGoWhereTheySay) {
    const QByteArray site = qgetenv("DADAV_SITE_URL");
    // Set before the page is opened, so that the site address is already in place whenever the
    // page reads it.
    qputenv("DADAV_SITE_URL", "https://dadav.test/");
    // A failed ASSERT returns from the test early. The guard puts the old value back on that way
    // out too, so later tests do not inherit this address.
    const auto restore = qScopeGuard([site] { qputenv("DADAV_SITE_URL", site); });
    open();
    ASSERT_TRUE(waitShown(u"giveawaysOfficialRules"_s));
    click(u"giveawaysOfficialRules"_s);
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_TRUE(opened.front().toString().endsWith(u"/giveaways/rules"_s))
        << opened.front().toString().toStdString();
    click(u"giveawaysSeeAll"_s);
    EXPECT_EQ(router->location(), u"/giveaways/creators"_s);
    // The previous press left the giveaways page, so the router is sent back before the next
    // button is tried.
    router->go(u"/giveaways"_s);
    ASSERT_TRUE(waitShown(u"giveawaysHost"_s));
    click(u"giveawaysHost"_s);
    EXPECT_EQ(router->location(), u"/giveaways/creators/new"_s);
}

TEST_F(GiveawaysScreenTest, GalleryRunningGiveawayWithALiveAttemptAndAPrize) {
    w.site.on("GET", u"/prize.jpg"_s,
              ScriptedResponse{.status = 200,
                               .headers = {qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg"))},
                               .body = test::encodedImage(prizePicture(), "JPEG")});
    // The site's address is known at run time, so the giveaway's JSON is put together around it.
    const QString photo = w.site.url().toString() + u"/prize.jpg"_s;
    const std::string running =
        QStringLiteral(
            R"({"id":"g1","title":"Spring Drop","prize":"Titanium flipper, stonewashed, with a signed card",
        "prize_value_usd":149.5,"image_url":"%1","ends_at":"2026-03-15T00:00:00Z"})")
            .arg(photo)
            .toStdString();
    serveHome(running.c_str(), 2, kWinners);
    // The answer's server_now is the same clock reading, so the winner has 95 seconds left. The
    // attempt belongs to another user, so the card is the one an onlooker sees.
    const QString deadline = (clock.nowUtc() + 95s).toIsoString();
    w.site.on("GET", kGiveawayPresencePath,
              ScriptedResponse::json(200, QStringLiteral(R"({"server_now":"%1","attempts":[{"id":"a1",
        "giveaway_id":"g0","user_id":"someone-else","winner_name":"Ava Brooks",
        "giveaways":{"title":"Winter Carry","prize":"Fixed blade"},"expires_at":"%2",
        "verification_code":"DADAV-7Q2K"}]})")
                                              .arg(clock.nowUtc().toIsoString(), deadline)
                                              .toUtf8()));
    w.site.on("GET", kClaims, ScriptedResponse::json(200, R"({"claims":[{"id":"g0","title":"Winter Carry",
        "prize":"Fixed blade, leather sheath","token":"t1"}]})"));
    hostedBrowse.active = {hosted(u"Mara's EDC pen drop"_s, 26h),
                           hosted(u"Slipjoint Sunday"_s, 50h,
                                  {{"entry_mode", "external"}, {"url", "https://www.youtube.com/live/x"}})};
    hostedBrowse.counts = {{u"Mara's EDC pen drop"_s, 12}};
    hostedBrowse.viewerId = kMember;
    open();
    ASSERT_TRUE(waitShown(u"liveDrawCard_a1"_s));
    ASSERT_TRUE(waitShown(u"giveawayPrize_g0"_s));
    ASSERT_TRUE(waitShown(u"giveawayPhoto"_s));
    // The photo widget exists before its picture has loaded, so the shot waits until the picture
    // itself is what the image shows.
    ASSERT_TRUE(waitFor([&] {
        const auto* image = find(u"giveawayPhoto"_s).findChild<OfflineImage*>();
        return image && image->shown() == OfflineImage::Shown::Picture;
    }));
    EXPECT_TRUE(test::renderGalleryShot(*screen, u"giveaways_screen"_s));
    auto* scroll = screen->findChild<QScrollArea*>();
    scroll->ensureWidgetVisible(&find(u"giveawayCurrentCard"_s), 0, 0);
    // Sets the scroll position to 12 pixels above the card's y, leaving a small gap over it in the
    // shot.
    scroll->verticalScrollBar()->setValue(find(u"giveawayCurrentCard"_s).y() - 12);
    EXPECT_TRUE(test::renderGalleryShot(*screen, u"giveaways_screen_running"_s));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_TRUE(test::renderGalleryShot(*screen, u"giveaways_screen_foot"_s));
}

} // namespace
} // namespace dadav
