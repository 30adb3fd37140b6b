// SPDX-License-Identifier: GPL-3.0-or-later
// The live-draw panel offscreen against a scripted site, controls found by key inside each card.
#include "features/giveaways/ui/live_giveaway_presence.h"

#include "core/platform/qt_app_lifecycle.h"
#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "testing/fake_app_lifecycle.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// These tests put the live-draw panel into a window with a scripted site, a hand-driven clock and
// a real router, then read and click its controls by key. A test scripts the poll reply with
// serve() before it opens the panel, since the panel asks the site for attempts without being told
// to. Replies arrive through the event loop, so a test waits for a widget or a request before it
// checks anything. Time moves only through clock.advance(), which makes countdown texts exact and
// lets a test decide when the next poll is due.
const QString kMe = test::kScriptedMember;

// One branch holds the giveaways page, its claim child and the login page, the places the card's
// buttons lead to. The router is started before it is returned, so a test begins at /giveaways and
// can read location() after a click.
std::shared_ptr<Router> drawRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/giveaways"_s, u"GiveawaysScreen"_s, {},
                                       {routes::page(u"claim/:id"_s, u"GiveawayClaimScreen"_s)}));
    branches[0].push_back(routes::page(u"/login"_s, u"LoginScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/giveaways"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class LiveGiveawayPresenceTest : public test::WidgetTest {
protected:
    // An empty member stands for a signed-out viewer. The overrides read `router` and `lifecycle`,
    // so both have to be built before `w`.
    explicit LiveGiveawayPresenceTest(QString member = kMe)
        : w(std::move(member),
            {overrideWithValue(routerProvider, router),
             overrideWithValue(appLifecycleProvider, std::shared_ptr<AppLifecycle>(lifecycle))}) {}

    // One attempt of `user` for giveaway `giveaway`, its deadline `left` away on the clock.
    Json attempt(const QString& id, const QString& giveaway, const QString& user, std::chrono::seconds left,
                 const char* extra = "") const {
        // `extra` is pasted in raw right after the verification code, so it must begin with a
        // comma, as in `,"claimed_at":"x"`. The deadline is counted from the manual clock: 90s
        // gives a card that reads 1:30, and a negative `left` gives an attempt already past its
        // deadline.
        return parseJson(
            QStringLiteral(R"({"id":"%1","giveaway_id":"%2","user_id":"%3","winner_name":"Ava Brooks",
            "giveaways":{"title":"Spring flipper drop","prize":"Titanium flipper, stonewashed"},
            "expires_at":"%4","verification_code":"DADAV-7Q2K"%5})")
                .arg(id, giveaway, user, (clock.nowUtc() + left).toIsoString(), QString::fromUtf8(extra))
                .toUtf8());
    }
    // The server time comes from the same clock as the deadlines, so the time left is exactly what
    // the test asked for. It is fixed when serve() runs: later polls get the same body, even after
    // the clock has moved.
    void serve(const std::vector<Json>& attempts) {
        Json body{{"server_now", toStdString(clock.nowUtc().toIsoString())}, {"attempts", Json::array()}};
        for (const Json& a : attempts)
            body["attempts"].push_back(a);
        w.site.on("GET", kGiveawayPresencePath, ScriptedResponse::json(200, dumpJson(body)));
    }
    // Builds the panel inside a plain page and shows it. `panel` is set by the builder, so it can
    // be used only after open() or after a test has built its own.
    LiveGiveawayPresence& open() {
        auto& page = showFilling([this](QWidget* parent) {
            auto* plain = new QWidget(parent);
            auto* column = new QVBoxLayout(plain);
            column->setContentsMargins(320, 24, 320, 24);
            panel = new LiveGiveawayPresence(*w.container, plain, clock);
            column->addWidget(panel);
            // The stretch takes the spare height, so the panel keeps its own height at the top of
            // the page.
            column->addStretch();
            return plain;
        });
        (void)page;
        return *panel;
    }
    // Tests first wait on panel->findChild(), which gives null until the card exists, and call
    // this once it is there.
    QWidget& card(const QString& id) { return find(u"liveDrawCard_"_s + id); }
    template <typename W = QWidget>
    W* in(QWidget& card, const QString& key) {
        // Gives null when the card has no such child of type W. The callers use the result at
        // once, so the key and the type must both match.
        return card.findChild<W*>(key);
    }
    // A missing widget and a hidden one both count as not shown, and a widget inside a hidden
    // parent is hidden too. A false result therefore doesn't tell whether the control was ever
    // built.
    bool shown(QWidget& card, const QString& key) {
        QWidget* widget = card.findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }

    // Members are built in the order they are declared: clock, lifecycle and router must stay
    // above `w`, whose overrides take the last two.
    test::ManualClock clock;
    std::shared_ptr<test::FakeAppLifecycle> lifecycle = std::make_shared<test::FakeAppLifecycle>();
    std::shared_ptr<Router> router = drawRouter();
    test::ScriptedWindow w;
    LiveGiveawayPresence* panel = nullptr;
};

TEST_F(LiveGiveawayPresenceTest, NothingShowsWithoutAnAttempt) {
    serve({});
    LiveGiveawayPresence& shownPanel = open();
    // Waiting for the request proves that the panel did ask; draining the events then lets the
    // empty reply be handled before the panel is found hidden.
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(kGiveawayPresencePath).size() == 1; }));
    test::drainEvents();
    EXPECT_FALSE(shownPanel.isVisible());
}

TEST_F(LiveGiveawayPresenceTest, TheSelectedMemberClaimsCopiesTheCodeAndChecksTheDescription) {
    serve({attempt(u"a1"_s, u"g1"_s, kMe, 90s)});
    // The same attempt after a claim; only claimed_at differs, so the changes on the card come
    // from that field.
    const Json claimed = attempt(u"a1"_s, u"g1"_s, kMe, 90s, R"(,"claimed_at":"2026-01-01T12:00:00Z")");
    // A claim is answered with a single "attempt", not the "attempts" list of a poll. The GET
    // script still holds the unclaimed attempt, so the clock stands still until the site stops
    // answering: a poll in between would get the old state.
    w.site.on(
        "POST", kGiveawayPresencePath,
        ScriptedResponse::json(200, dumpJson(Json{{"server_now", toStdString(clock.nowUtc().toIsoString())},
                                                  {"attempt", claimed}})));
    open();
    ASSERT_TRUE(waitFor([&] { return panel->findChild<QWidget*>(u"liveDrawCard_a1"_s) != nullptr; }));
    QWidget& a1 = card(u"a1"_s);
    ASSERT_TRUE(waitFor([&] { return shown(a1, u"liveDrawClaim"_s); }));
    EXPECT_EQ(in<QLabel>(a1, u"liveDrawTimer"_s)->text(), u"1:30"_s);
    EXPECT_EQ(in<QLabel>(a1, u"liveDrawStatus"_s)->text(), u"Selected — awaiting claim"_s);
    EXPECT_FALSE(shown(a1, u"liveDrawChannel"_s));
    EXPECT_FALSE(shown(a1, u"liveDrawSignIn"_s));
    in<QPushButton>(a1, u"liveDrawCopyCode"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"DADAV-7Q2K"_s);

    in<QPushButton>(a1, u"liveDrawClaim"_s)->click();
    ASSERT_TRUE(waitFor([&] { return shown(a1, u"liveDrawChannel"_s); }));
    // No poll is due while the clock stands still, so the last request is the claim itself.
    EXPECT_EQ(json::text(w.site.last().jsonBody(), "action"), u"claim"_s);
    EXPECT_FALSE(shown(a1, u"liveDrawClaim"_s));
    EXPECT_TRUE(shown(a1, u"liveDrawHelp"_s));
    EXPECT_FALSE(shown(a1, u"liveDrawHelpText"_s)) << "the help tile starts collapsed";
    in<QToolButton>(a1, u"liveDrawHelp"_s)->click();
    EXPECT_TRUE(shown(a1, u"liveDrawHelpText"_s));

    auto* check = in<QPushButton>(a1, u"liveDrawCheck"_s);
    EXPECT_FALSE(check->isEnabled()) << "nothing typed yet";
    // The spaces are there on purpose: the request must carry "@avabrooks" without them, while the
    // field keeps the text as typed.
    in<QLineEdit>(a1, u"liveDrawChannel"_s)->setText(u" @avabrooks "_s);
    ASSERT_TRUE(check->isEnabled());
    // From here the same POST path refuses, and the message in the reply is what the viewer must
    // read.
    w.site.on("POST", kGiveawayPresencePath,
              ScriptedResponse::json(422, R"({"message":"Code not found yet."})"));
    check->click();
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"liveDrawMessage"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"liveDrawMessage"_s).text(), u"Code not found yet."_s);
    EXPECT_EQ(json::text(w.site.last().jsonBody(), "channel"), u"@avabrooks"_s);
    EXPECT_EQ(in<QLineEdit>(a1, u"liveDrawChannel"_s)->text(), u" @avabrooks "_s) << "the typed text stays";

    // The site goes silent before the clock moves, so the poll due after two seconds is the one
    // that fails.
    w.site.setAnswering(false);
    clock.advance(2s);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"liveDrawPollError"_s).isVisible(); }, 10s));
    EXPECT_EQ(find<QLabel>(u"liveDrawPollError"_s).text(), u"Reconnecting to the live draw…"_s);
    EXPECT_TRUE(card(u"a1"_s).isVisible()) << "the last good card stays";
}

TEST_F(LiveGiveawayPresenceTest, AnotherMembersAttemptShowsTheCodeOnlyAndTheWinnerAddsShipping) {
    // Two attempts in one reply, one of another member and one of the viewer that is already
    // confirmed. The slash in "g/2" tests how the id is put into a route.
    serve({attempt(u"a1"_s, u"g1"_s, u"someone-else"_s, 60s),
           attempt(u"a2"_s, u"g/2"_s, kMe, 60s, R"(,"claimed_at":"x","confirmed_at":"y")")});
    open();
    ASSERT_TRUE(waitFor([&] { return panel->findChild<QWidget*>(u"liveDrawCard_a2"_s) != nullptr; }));
    QWidget& other = card(u"a1"_s);
    // The code being visible shows that the card is filled in, so the controls checked next are
    // absent by rule and not merely late.
    ASSERT_TRUE(waitFor([&] { return shown(other, u"liveDrawCode"_s); }));
    for (const QString& key : {u"liveDrawCopyCode"_s, u"liveDrawClaim"_s, u"liveDrawChannel"_s,
                               u"liveDrawSignIn"_s, u"liveDrawShipping"_s})
        EXPECT_FALSE(shown(other, key)) << key.toStdString();

    QWidget& mine = card(u"a2"_s);
    EXPECT_EQ(in<QLabel>(mine, u"liveDrawTimer"_s)->text(), u"VERIFIED!"_s);
    ASSERT_TRUE(shown(mine, u"liveDrawShipping"_s));
    in<QPushButton>(mine, u"liveDrawShipping"_s)->click();
    // The slash must arrive as %2F: a bare one would split the id into two path segments, and
    // claim/:id takes one.
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/giveaways/claim/g%2F2"_s; }))
        << router->location().toStdString();
}

// The cards keep their painted texts between ticks; a tick that changes the countdown must still
// paint the new one, as a plain label with that text would.
TEST_F(LiveGiveawayPresenceTest, ATickPaintsTheNewCountdown) {
    serve({attempt(u"a1"_s, u"g1"_s, kMe, 90s)});
    open();
    ASSERT_TRUE(waitFor([&] { return panel->findChild<QWidget*>(u"liveDrawCard_a1"_s) != nullptr; }));
    auto* timer = in<QLabel>(card(u"a1"_s), u"liveDrawTimer"_s);
    ASSERT_TRUE(waitFor([&] { return timer->isVisible() && timer->text() == u"1:30"_s; }));
    // A plain label with the same parent, font, palette, alignment and size serves as the
    // reference picture. It lives on the stack and goes before its parent does, so it is not
    // deleted twice.
    QLabel plain(timer->parentWidget());
    plain.setFont(timer->font());
    plain.setPalette(timer->palette());
    plain.setAlignment(timer->alignment());
    plain.setWordWrap(true);
    plain.resize(timer->size());
    // The reference takes the timer's present text each time, so the pictures match only if the
    // timer has painted that text and not an earlier one.
    const auto paintedAsPlain = [&] {
        plain.setText(timer->text());
        return timer->grab().toImage() == plain.grab().toImage();
    };
    EXPECT_TRUE(paintedAsPlain());
    const QImage before = timer->grab().toImage();
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return timer->text() == u"1:29"_s; })) << timer->text().toStdString();
    // text() alone could be new while the old picture is still painted, so the pixels are compared
    // as well.
    EXPECT_NE(timer->grab().toImage(), before);
    EXPECT_TRUE(paintedAsPlain());
}

// The router keeps a page alive under the one in front and a branch alive behind another: the
// panel's screen then sits in a stack out of sight, and its polls must stop until it is back.
TEST_F(LiveGiveawayPresenceTest, PollsStopWhileItsScreenIsOutOfSightAndComeBackAtOnce) {
    serve({});
    QWidget* screen = nullptr;
    // The first page of the stack holds the panel and the second is blank, so switching pages
    // hides the panel's screen without destroying it.
    auto& stack = showFilling([&](QWidget* parent) {
        auto* pages = new QStackedWidget(parent);
        screen = new QWidget(pages);
        auto* column = new QVBoxLayout(screen);
        panel = new LiveGiveawayPresence(*w.container, screen, clock);
        column->addWidget(panel);
        pages->addWidget(screen);
        pages->addWidget(new QWidget(pages));
        return pages;
    });
    // Each poll's answer is in (and the next one waits on the clock) before the clock moves.
    const auto polled = [&](qsizetype count) {
        // The count must match exactly, so one poll too many fails the wait just as a missing one
        // does.
        return waitFor([&] {
            return w.site.requestsTo(kGiveawayPresencePath).size() == count && !panel->controller().polling();
        });
    };
    const auto polls = [&] { return w.site.requestsTo(kGiveawayPresencePath).size(); };
    ASSERT_TRUE(polled(1));
    // Hidden by itself for want of an attempt, the panel still polls.
    ASSERT_FALSE(panel->isVisible());
    clock.advance(2s);
    ASSERT_TRUE(polled(2));

    stack.setCurrentIndex(1);
    // The clock moves in single seconds with the events drained between them, so a timer that is
    // set again after each wake would be caught. Twenty seconds would hold ten polls at the
    // two-second pace used above.
    for (int second = 0; second < 20; ++second) {
        clock.advance(1s);
        test::drainEvents();
    }
    EXPECT_EQ(polls(), 2) << "no poll while the screen is out of sight";
    EXPECT_EQ(clock.pendingSleeps(), 0U) << "no timer left waiting";

    // The clock is not moved here, so the third poll can only come from the screen being shown
    // again.
    stack.setCurrentWidget(screen);
    ASSERT_TRUE(polled(3)) << "one poll at once when it is back";
    clock.advance(2s);
    EXPECT_TRUE(polled(4));
}

// Runs the same fixture with an empty member, which makes the viewer signed out.
class SignedOutLiveDrawTest : public LiveGiveawayPresenceTest {
protected:
    SignedOutLiveDrawTest()
        : LiveGiveawayPresenceTest(QString()) {}
};

TEST_F(SignedOutLiveDrawTest, ASignedOutViewerSeesTheCardAndSignsInToClaim) {
    // The attempt belongs to kMe, but no one is signed in, so the card offers sign-in in place of
    // claiming and copying.
    serve({attempt(u"a1"_s, u"g1"_s, kMe, 60s)});
    open();
    ASSERT_TRUE(waitFor([&] { return panel->findChild<QWidget*>(u"liveDrawCard_a1"_s) != nullptr; }));
    QWidget& a1 = card(u"a1"_s);
    ASSERT_TRUE(waitFor([&] { return shown(a1, u"liveDrawSignIn"_s); }));
    EXPECT_TRUE(shown(a1, u"liveDrawCode"_s));
    EXPECT_FALSE(shown(a1, u"liveDrawClaim"_s));
    EXPECT_FALSE(shown(a1, u"liveDrawCopyCode"_s));
    in<QPushButton>(a1, u"liveDrawSignIn"_s)->click();
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/login"_s; }));
}

// The panel in each state, one card a page.
TEST_F(LiveGiveawayPresenceTest, Gallery) {
    const struct {
        const char* name;
        Json attempt;
    } states[] = {
        {"live_draw_selected", attempt(u"a1"_s, u"g1"_s, kMe, 97s)},
        {"live_draw_claimed", attempt(u"a1"_s, u"g1"_s, kMe, 200s, R"(,"claimed_at":"x")")},
        {"live_draw_verified",
         attempt(u"a1"_s, u"g1"_s, kMe, 60s, R"(,"claimed_at":"x","confirmed_at":"y")")},
        {"live_draw_expired", attempt(u"a1"_s, u"g1"_s, u"someone-else"_s, -5s)},
    };
    for (const auto& state : states) {
        serve({state.attempt});
        // Each state gets a fresh page and panel, freed at the end of the turn, so no card carries
        // over into the next picture.
        auto plain = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(plain.get());
        column->setContentsMargins(320, 24, 320, 24);
        auto* shownPanel = new LiveGiveawayPresence(*w.container, plain.get(), clock);
        column->addWidget(shownPanel);
        column->addStretch();
        // The picture is taken only once the reply is in; before that the panel has no card to
        // draw.
        ASSERT_TRUE(waitFor([&] { return !shownPanel->controller().attempts().empty(); }));
        EXPECT_TRUE(test::renderGalleryShot(*plain, QString::fromUtf8(state.name)));
    }
}

} // namespace
} // namespace dadav
