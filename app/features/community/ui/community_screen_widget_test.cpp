// SPDX-License-Identifier: GPL-3.0-or-later
// The community hub offscreen: the fixed tiles in order with their routes, only the Rizaz Aviv
// singled out by its border, a tap pushing the tile's route over the hub, the slots it offers, and
// the gallery shot.
#include "features/community/ui/community_screen.h"

#include "core/router/feature_routes.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the real hub widget against a router and container built by the fixture, then compares
// what is on screen with a hand-written table of tiles. The router's single branch holds the hub's
// own page plus one placeholder page per tile route, read from communitySections(), so a tap has a
// registered destination whatever the menu lists. The slots are filled with plain tool buttons
// whose object names let the tests find and click them. The fixture does not create the widget, so
// a test has to call open() before it looks anything up.
std::shared_ptr<Router> hubRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/community"_s, u"CommunityScreen"_s));
    for (const CommunitySection& section : communitySections())
        for (const CommunityTile& tile : section.tiles)
            branches[0].push_back(routes::page(tile.route, u"Target"_s));
    RouterOptions options;
    options.initialLocation = u"/community"_s;
    // The branches are moved into the table here, so a page pushed onto them afterwards would not
    // reach the router.
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

std::shared_ptr<const ScreenSlots> hubSlots() {
    auto slots = std::make_shared<ScreenSlots>();
    // Stand-ins of the bell and the price check's button, drawn as icons for the gallery shot.
    const auto fill = [](const QString& key, Icon icon) {
        // The key and icon are captured by value because fill's own parameters are gone by the
        // time the slot builds its button.
        return [key, icon](const SlotContext& context, ProviderContainer&, QWidget* parent) -> QWidget* {
            auto* button = new QToolButton(parent);
            button->setObjectName(key);
            button->setAccessibleName(key);
            button->setIcon(makeIcon(icon, theme::color(theme::Role::Text), 22));
            button->setIconSize(QSize(22, 22));
            button->setAutoRaise(true);
            // The go callback is copied out of the context, which is only a reference for the
            // length of this call, while the click comes later. Using the button as the context
            // object ends the connection with it.
            QObject::connect(button, &QToolButton::clicked, button, [go = context.go] { go(u"/shows"_s); });
            return button;
        };
    };
    slots->add({{slot_names::communityAppBarAction, fill(u"bellFill"_s, Icon::Bell)},
                {slot_names::communityFloatingButton, fill(u"fabFill"_s, Icon::Camera)}});
    return slots;
}

class CommunityScreenTest : public test::WidgetTest {
protected:
    CommunityScreen& open() {
        return showFilling([&](QWidget* parent) { return new CommunityScreen(container, parent); });
    }

    // Declared before the container because members are initialised in declaration order and the
    // container's overrides read the router.
    std::shared_ptr<Router> router = hubRouter();
    ProviderContainer container{
        {overrideWithValue(routerProvider, router), overrideWithValue(screenSlotsProvider, hubSlots())}};
};

TEST_F(CommunityScreenTest, TheTilesComeInTheirOrderWithTheirRoutesAndOnlyTheFeedIsBordered) {
    const struct {
        const char* section;
        std::vector<std::pair<QString, QString>> tiles; // title, route
    } expected[] = {
        {"Community",
         {{u"Rizaz Aviv"_s, u"/community/carry-feed"_s},
          {u"Find people"_s, u"/community/people"_s},
          {u"Drops"_s, u"/market/drops"_s},
          {u"My Watch"_s, u"/market/watch"_s},
          {u"Dir Ozeda"_s, u"/creators"_s},
          {u"The Case"_s, u"/case"_s},
          {u"Friends"_s, u"/community/friends"_s},
          {u"Face-Offs"_s, u"/fights"_s},
          {u"Knife Finder"_s, u"/market/finder"_s},
          {u"Leaderboard"_s, u"/leaderboard"_s},
          {u"Best in Show"_s, u"/best-in-show"_s},
          {u"Giveaways"_s, u"/giveaways"_s},
          {u"Market Intel"_s, u"/market"_s},
          {u"Shows"_s, u"/shows"_s}}},
        {"On Air",
         {{u"Spin Wheel"_s, u"/on-air/wheel"_s},
          {u"Tier Lists"_s, u"/on-air/tiers"_s},
          {u"Carry Wall"_s, u"/on-air/carry"_s},
          {u"This or That"_s, u"/on-air/versus"_s},
          {u"Hosted Giveaways"_s, u"/giveaways/creators"_s}}},
    };
    open();
    const auto& sections = communitySections();
    // These size checks are ASSERTs because the loops index the expected table with the menu's own
    // positions; a longer menu would read past its end.
    ASSERT_EQ(sections.size(), std::size(expected));
    // Starts below zero so that a first tile at y 0 still passes. It is not reset between
    // sections, so "Spin Wheel" must lie below "Shows", and two tiles side by side would fail the
    // strict comparison.
    int previousY = -1;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        EXPECT_EQ(sections[s].title, QString::fromUtf8(expected[s].section));
        ASSERT_EQ(sections[s].tiles.size(), expected[s].tiles.size()) << expected[s].section;
        EXPECT_TRUE(find(u"communitySection-"_s + sections[s].title).isVisible());
        for (std::size_t t = 0; t < sections[s].tiles.size(); ++t) {
            const CommunityTile& tile = sections[s].tiles[t];
            EXPECT_EQ(tile.title, expected[s].tiles[t].first);
            EXPECT_EQ(tile.route, expected[s].tiles[t].second);
            auto& panel = find<GlassPanel>(u"communityTile-"_s + tile.route);
            EXPECT_EQ(panel.accessibleName(), tile.title);
            // Positions are mapped to the root because a widget's own y is relative to its parent
            // and could not be compared from one section to the next.
            const int y = panel.mapTo(&root(), QPoint(0, 0)).y();
            EXPECT_GT(y, previousY) << "in table order: " << tile.title.toStdString();
            previousY = y;
            const bool green = tile.title == u"Rizaz Aviv"_s;
            EXPECT_EQ(communityTileSingledOut(tile), green) << tile.title.toStdString();
            const QColor border = panel.options().border;
            if (green) {
                // rgb() fills the top byte with 0xFF, so the mask leaves only red, green and blue;
                // the opacity is checked on its own next.
                EXPECT_EQ(border.rgb() & 0xFFFFFF, 0x49E5A6u);
                EXPECT_NEAR(border.alphaF(), 0.6, 0.01);
            } else {
                EXPECT_EQ(border, theme::color(theme::Role::Line)) << tile.title.toStdString();
            }
        }
    }
    EXPECT_TRUE(test::renderGalleryShot(root(), u"community_hub"_s));
}

// Checks canPop() as well as the location, since replacing the hub instead of pushing over it
// would reach the same address but leave nothing to go back to.
TEST_F(CommunityScreenTest, ATapPushesTheTilesRouteOverTheHubAndBackReturnsToIt) {
    open();
    click(u"communityTile-/on-air/wheel"_s);
    EXPECT_EQ(router->location(), u"/on-air/wheel"_s);
    ASSERT_TRUE(router->canPop());
    router->pop();
    EXPECT_TRUE(waitFor([&] { return router->location() == u"/community"_s; }));
}

// The click runs the go callback that the hub handed to the slot, so it covers the path from slot
// button to router. "/shows" resolves because it is also the route of a tile.
TEST_F(CommunityScreenTest, TheBellAndTheFloatingButtonComeFromTheirSlotsAndRouteThroughTheHub) {
    open();
    EXPECT_TRUE(find(u"bellFill"_s).isVisible());
    EXPECT_TRUE(find(u"fabFill"_s).isVisible());
    click(u"fabFill"_s);
    EXPECT_EQ(router->location(), u"/shows"_s);
}

} // namespace
} // namespace dadav
