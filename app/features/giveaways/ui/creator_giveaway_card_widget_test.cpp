// SPDX-License-Identifier: GPL-3.0-or-later
// A hosted card offscreen: its action by entry mode and viewer, the compact form, entry with its
// refusals, the link that opens only when it is a web address, the tap that opens the page, and the
// countdown ticking on the manual clock.
#include "features/giveaways/ui/creator_giveaway_card.h"

#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::ScriptedResponse;

// Mounts a real card widget against a scripted backend, a manual clock and a small router, then
// reads the result back through object names. The fixture builds a giveaway from JSON with its
// draw time set relative to the manual clock, puts the card in a column, and swaps the link opener
// for one that records addresses in `opened`. The router starts on the list page and has a detail
// route under it, so a tap on the card has somewhere to go.
std::shared_ptr<Router> hostedRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/giveaways/creators"_s, u"CreatorGiveawaysScreen"_s, {},
                                       {routes::page(u":id"_s, u"CreatorGiveawayDetailScreen"_s)}));
    RouterOptions options;
    options.initialLocation = u"/giveaways/creators"_s;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class CreatorGiveawayCardTest : public test::WidgetTest {
protected:
    // `router` is declared before `w`, so it is already built when it is handed to the window's
    // container here. Swapping the two members would pass an uninitialised pointer.
    CreatorGiveawayCardTest()
        : w(test::kScriptedMember, {overrideWithValue(routerProvider, router)}) {}

    // A giveaway drawing `left` after the manual clock's now.
    CreatorGiveaway giveaway(const Json& extra, std::chrono::seconds left = 3h) const {
        // The id holds a space on purpose: the tap test expects it percent-encoded in the
        // location.
        Json row = {{"id", "g 1"},
                    {"host_user_id", "host"},
                    {"host_name", "Mara"},
                    {"title", "Spring flipper drop"},
                    {"prize", "Titanium flipper"},
                    {"draws_at", (w.backend.clock.nowUtc() + left).toIso()}};
        // Keys in `extra` win over the defaults above, so a test names just the fields it cares
        // about.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row[it.key()] = it.value();
        return CreatorGiveaway(row);
    }
    // Overrides any `open` the caller set, so no test reaches a real browser. The card belongs to
    // `root`, which is handed to show(), so the returned reference is good only while that window
    // is up.
    CreatorGiveawayCard& showCard(CreatorGiveawayCardOptions options) {
        options.open = [this](QUrl url) -> QCoro::Task<bool> {
            opened.push_back(url.toString());
            co_return true;
        };
        auto root = std::make_unique<QWidget>();
        root->resize(520, 480);
        auto* column = new QVBoxLayout(root.get());
        auto* card = new CreatorGiveawayCard(*w.container, std::move(options), root.get());
        column->addWidget(card);
        column->addStretch();
        show(std::move(root));
        return *card;
    }
    [[nodiscard]] QString text(const QString& key) const { return find<QLabel>(key).text(); }

    std::shared_ptr<Router> router = hostedRouter();
    test::ScriptedWindow w;
    QStringList opened;
};

TEST_F(CreatorGiveawayCardTest, TheActionFollowsEntryModeAndViewer) {
    struct Case {
        const char* name;
        Json extra;
        bool entered;
        std::optional<QString> viewer;
        QString button; // empty: a status text instead
        QString status;
    };
    const Json inApp = {{"entry_mode", "dadav"}};
    const std::vector<Case> cases = {
        {"external", {{"url", "https://www.kick.com/mara"}}, false, u"host"_s, u"Enter on kick.com →"_s, {}},
        {"hosting", inApp, false, u"host"_s, {}, u"You're hosting"_s},
        {"entered", inApp, true, u"v"_s, {}, u"You're in ✓"_s},
        {"open", inApp, false, u"v"_s, u"Enter"_s, {}},
    };
    for (const Case& c : cases) {
        showCard({.giveaway = giveaway(c.extra), .entries = 1, .entered = c.entered, .viewerId = c.viewer});
        if (c.button.isEmpty()) {
            EXPECT_EQ(text(u"creatorGiveawayCardStatus"_s), c.status) << c.name;
            EXPECT_THROW((void)find(u"creatorGiveawayCardAction"_s), test::WidgetLookupError) << c.name;
        } else {
            EXPECT_EQ(find<QPushButton>(u"creatorGiveawayCardAction"_s).text(), c.button) << c.name;
        }
    }
    // A draw time one second in the past closes entry even for a viewer who could otherwise enter.
    // The single entry checks the singular wording.
    showCard({.giveaway = giveaway(inApp, -1s), .entries = 1, .viewerId = u"v"_s});
    EXPECT_EQ(text(u"creatorGiveawayCardStatus"_s), u"Entries closed"_s);
    EXPECT_EQ(text(u"creatorGiveawayCountdown"_s), u"Drawing now"_s);
    EXPECT_TRUE(text(u"creatorGiveawayCardLabel"_s).endsWith(u" · 1 entry"_s));
    EXPECT_EQ(text(u"creatorGiveawayCardByline"_s), u"GIVEAWAY BY MARA"_s);
}

TEST_F(CreatorGiveawayCardTest, ACompactCardKeepsCountdownLabelAndAction) {
    showCard(
        {.giveaway = giveaway({{"image_url", "https://cdn.example/p.jpg"}, {"url", "https://kick.com/m"}}),
         .compact = true});
    // Both the photo address and the prize are in the data, so their absence comes from the
    // compact form. The second card below, without `compact`, shows the two parts.
    EXPECT_THROW((void)find(u"creatorGiveawayCardPhoto"_s), test::WidgetLookupError);
    EXPECT_THROW((void)find(u"creatorGiveawayCardPrize"_s), test::WidgetLookupError);
    EXPECT_EQ(text(u"creatorGiveawayCountdown"_s), u"Draws in 3h 0m"_s);
    EXPECT_FALSE(text(u"creatorGiveawayCardLabel"_s).isEmpty());
    EXPECT_TRUE(find(u"creatorGiveawayCardAction"_s).isVisible());

    showCard({.giveaway = giveaway({{"image_url", "https://cdn.example/p.jpg"}})});
    EXPECT_EQ(text(u"creatorGiveawayCardPrize"_s), u"Titanium flipper"_s);
    EXPECT_NO_THROW((void)find(u"creatorGiveawayCardPhoto"_s));
}

TEST_F(CreatorGiveawayCardTest, TheLinkOpensOnlyAsAWebAddress) {
    for (const auto& [url, opens] :
         {std::pair{"https://kick.com/mara", true}, std::pair{"javascript:alert(1)", false},
          std::pair{"kick.com/mara", false}}) {
        // The list belongs to the fixture and would carry the previous address into the next
        // round.
        opened.clear();
        showCard({.giveaway = giveaway({{"url", url}})});
        click(u"creatorGiveawayCardAction"_s);
        // Lets queued work run before counting; without it an expected count of zero could pass
        // too early.
        test::drainEvents();
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << url;
    }
    EXPECT_EQ(router->location(), u"/giveaways/creators"_s) << "the button does not open the page";
}

TEST_F(CreatorGiveawayCardTest, EnteringShowsItsSentencesOnTheCard) {
    const QString enter = u"/rest/v1/rpc/enter_creator_giveaway"_s;
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":false,"reason":"closed"})");
    // The delay leaves time to see the busy button before the refusal arrives. The refusal itself
    // is a 200 reply with `ok` false, unlike the 503 further down.
    slow.delay = 200ms;
    w.backend.server.onceThen("POST", enter, slow);
    showCard({.giveaway = giveaway({{"entry_mode", "dadav"}}), .viewerId = u"v"_s});
    click(u"creatorGiveawayCardAction"_s);
    // The same reference is read again after the reply, so the test also relies on the card
    // updating its button in place.
    auto& button = find<QPushButton>(u"creatorGiveawayCardAction"_s);
    EXPECT_EQ(button.text(), u"Entering…"_s);
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(waitFor([&] { return find(u"creatorGiveawayCardError"_s).isVisible(); }));
    EXPECT_EQ(text(u"creatorGiveawayCardError"_s), u"This giveaway has closed."_s);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.text(), u"Enter"_s);

    w.backend.server.onceThen("POST", enter, ScriptedResponse::json(503, R"({"message":"down"})"));
    click(u"creatorGiveawayCardAction"_s);
    // Waits for the sentence rather than for visibility, since the label was already shown by the
    // first refusal.
    ASSERT_TRUE(waitFor(
        [&] { return text(u"creatorGiveawayCardError"_s) == u"Couldn't enter — please try again."_s; }));
}

TEST_F(CreatorGiveawayCardTest, ATapOpensTheGiveawaysPageAndTheCountdownTicks) {
    // Minutes round up: 61 seconds left reads "2m", and after the clock moves 2 seconds the
    // remaining 59 read "1m".
    auto& card = showCard({.giveaway = giveaway({{"url", "https://kick.com/m"}}, 61s)});
    EXPECT_EQ(text(u"creatorGiveawayCountdown"_s), u"Draws in 2m"_s);
    w.backend.clock.advance(2s);
    ASSERT_TRUE(waitFor([&] { return text(u"creatorGiveawayCountdown"_s) == u"Draws in 1m"_s; }, 3s));
    card.tap();
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/giveaways/creators/g%201"_s; }))
        << router->location().toStdString();
}

} // namespace
} // namespace dadav
