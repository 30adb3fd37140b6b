// SPDX-License-Identifier: GPL-3.0-or-later
// The Rizaz Aviv offscreen: cards in the feed's order with their owner, date, caption and painted
// pieces (the glyph where a cover may not be fetched), cards keeping their state when the feed
// reorders them, the empty and failed bodies, the back arrow with and without a page beneath, the
// post button opening the sheet, and the gallery shot.
#include "features/community/ui/carry_feed_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/community/carry_feed_providers.h"
#include "features/community/carry_interactions_controller.h"
#include "features/community/ui/carry_interactions.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// The feed the screen is shown; a failure when `failing` is set.
struct FeedScript {
    // Kept in feed order, which is the order the tests expect the cards to take on screen.
    std::vector<CarryFeedEntry> entries;
    bool failing = false;
};
// Source of the feed for the fixture's carryFeedProvider override, which watches it, so a setState
// here rebuilds the feed of a screen that is already open.
const StateProvider<FeedScript> cfsFeed([](Ref&) { return FeedScript(); }, {.name = "cfsFeed"});
// Holds null until the fixture's constructor fills it, which has to happen before a screen asks
// routerProvider for its router.
const StateProvider<std::shared_ptr<Router>> cfsRouter([](Ref&) { return std::shared_ptr<Router>(); },
                                                       {.name = "cfsRouter"});

// Name and caption pass through untouched, so a test can hand in padded or blank text and check
// what the card makes of it. Owner and date together form the card's key: "u-ann" and "2026-01-10"
// give "u-ann:2026-01-10". The counts are fixed at 2 likes and 1 comment unless a test changes
// them afterwards.
CarryFeedEntry carry(const char* owner, const char* handle, std::optional<QString> name, const char* date,
                     std::optional<QString> caption, std::vector<CarryFeedItem> items = {}) {
    return CarryFeedEntry{.likeCount = 2,
                          .commentCount = 1,
                          .userId = QString::fromUtf8(owner),
                          .handle = QString::fromUtf8(handle),
                          .displayName = std::move(name),
                          .carryDate = QString::fromUtf8(date),
                          .caption = std::move(caption),
                          .items = std::move(items)};
}

// Without a cover argument the piece has no address to fetch, so its strip shows the category
// glyph.
CarryFeedItem item(const char* id, const char* brand, const char* model, const char* category,
                   std::optional<QString> cover = std::nullopt) {
    return CarryFeedItem{.id = QString::fromUtf8(id),
                         .brand = QString::fromUtf8(brand),
                         .model = QString::fromUtf8(model),
                         .category = QString::fromUtf8(category),
                         .coverImageUrl = std::move(cover)};
}

// Builds and starts a two-branch router. Nested, the feed is a child page of "/community";
// otherwise it is a top-level route with no parent, so starting on it leaves nothing to pop.
std::shared_ptr<Router> feedRouter(bool nested, const QString& start) {
    std::vector<std::vector<Route>> branches(2);
    branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s));
    if (nested) {
        branches[1].push_back(routes::page(u"/community"_s, u"CommunityScreen"_s, {},
                                           {routes::page(u"carry-feed"_s, u"CarryFeedScreen"_s),
                                            routes::page(u"people"_s, u"PeopleScreen"_s)}));
    } else {
        // The feed as a start screen: nothing beneath it.
        branches[1].push_back(routes::page(u"/community/carry-feed"_s, u"CarryFeedScreen"_s));
        // The flat table still needs this route, because the back arrow goes to "/community" when
        // there is no page to pop.
        branches[1].push_back(routes::page(u"/community"_s, u"CommunityScreen"_s));
    }
    // Target of a tap on a card's owner, and the starting page of the back arrow's nested case.
    branches[1].push_back(routes::page(u"/u/:handle"_s, u"PublicProfileScreen"_s));
    RouterOptions options;
    options.initialLocation = start;
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
    router->start();
    return router;
}

class CarryFeedScreenTest : public test::WidgetTest {
protected:
    // The members are already built when this body runs, so the default router can be published
    // through the window's container.
    CarryFeedScreenTest() {
        w.container->notifier(cfsRouter).setState(router);
        // An empty comments page lets a card that opens its comments finish loading, which the
        // reordering test waits for.
        w.backend.server.on("POST", u"/rest/v1/rpc/carry_comments_page"_s, ScriptedResponse::json(200, "[]"));
    }

    // Both copies must change together: the tests read the location from the member, while the
    // screen gets its router through the provider.
    void useRouter(std::shared_ptr<Router> next) {
        router = std::move(next);
        w.container->notifier(cfsRouter).setState(router);
    }
    CarryFeedScreen& open() {
        return showFilling([&](QWidget* parent) { return new CarryFeedScreen(*w.container, parent); });
    }
    // The new script leaves `failing` false, so calling this also ends a scripted failure.
    void feed(std::vector<CarryFeedEntry> entries) {
        w.container->notifier(cfsFeed).setState(FeedScript{std::move(entries)});
    }
    // The cards' keys in their order on screen.
    [[nodiscard]] QStringList cardOrder() {
        QStringList keys;
        auto& list = find<QWidget>(u"carryFeedList"_s);
        QList<CarryFeedCard*> cards = list.findChildren<CarryFeedCard*>();
        // isVisible is also false when a parent is hidden, so cards inside a hidden box count as
        // absent.
        cards.removeIf([](CarryFeedCard* c) { return !c->isVisible(); });
        // findChildren follows the object tree, which need not match the layout once cards have
        // moved, so the order is read from their vertical positions.
        std::sort(cards.begin(), cards.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        for (auto* card : cards)
            keys << card->objectName().mid(QStringLiteral("carryFeedCard-").size());
        return keys;
    }

    // Fixes the day that carry dates are compared with: "2026-01-10" reads as Today and
    // "2026-01-09" as Yesterday. It is declared before the window, which keeps its address, so it
    // is destroyed after it.
    test::ManualClock clock{Timestamp::parse(std::string_view("2026-01-10T12:00:00Z"))};
    std::shared_ptr<Router> router = feedRouter(true, u"/community/carry-feed"_s);
    // Runs of the feed provider so far, failed ones included, since the count goes up before the
    // script is read.
    int builds = 0;
    test::ScriptedWindow w{
        test::kScriptedMember,
        {overrideWith(routerProvider, [](Ref& ref) { return ref.watch(cfsRouter); }),
         overrideWithValue(carryPostNowProvider, static_cast<Clock*>(&clock)),
         overrideWith(carryFeedProvider, [this](Ref& ref) -> QCoro::Task<std::vector<CarryFeedEntry>> {
             ++builds;
             // Watched before the failure check, so a build that throws still depends on the
             // script and a later change can rebuild it.
             const FeedScript script = ref.watch(cfsFeed);
             // Thrown inside a coroutine, the exception is carried by the returned task and
             // reaches the screen as a failed feed.
             if (script.failing)
                 throw std::runtime_error("feed down");
             co_return script.entries;
         })}};
};

TEST_F(CarryFeedScreenTest, CardsShowOwnerDateCaptionAndPaintedPiecesInTheFeedsOrder) {
    // The first entry has a padded name and one piece with an outside cover; the second has a
    // blank name and an empty caption, which should be treated as missing.
    feed({carry("u-ann", "ann", u"  Ann Blade "_s, "2026-01-10", u"Office carry"_s,
                {item("k1", "Spyderco", "Para 3", "knife"),
                 item("k2", "Olight", "i3T", "flashlight", u"https://tracker.example/light.jpg"_s),
                 item("k3", "Tactile Turn", "Bolt", "pen")}),
          carry("u-bo", "bo", u"   "_s, "2026-01-09", u""_s)});
    CarryFeedScreen& screen = open();
    // The feed arrives through a task, so the cards may not exist yet when open returns.
    ASSERT_TRUE(waitFor([&] { return cardOrder().size() == 2; }));
    EXPECT_EQ(cardOrder(), (QStringList{u"u-ann:2026-01-10"_s, u"u-bo:2026-01-09"_s}));

    CarryFeedCard* ann = screen.card(u"u-ann:2026-01-10"_s);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->findChild<QLabel*>(u"carryFeedName"_s)->text(), u"Ann Blade"_s);
    EXPECT_EQ(ann->findChild<QLabel*>(u"carryFeedHandle"_s)->text(), u"@ann"_s);
    EXPECT_EQ(ann->findChild<QLabel*>(u"carryFeedDate"_s)->text(), u"Today"_s);
    EXPECT_TRUE(ann->findChild<QLabel*>(u"carryFeedCaption"_s)->isVisible());
    // Taken from the trimmed name; the raw text would give a space.
    EXPECT_EQ(ann->findChild<CarryAvatar*>(u"carryFeedAvatar"_s)->initial(), u"A"_s);
    // An outside cover address is never fetched: the glyph shows in its box.
    EXPECT_EQ(ann->pieces().glyphKeys(),
              (QStringList{u"carry-glyph-k1"_s, u"carry-glyph-k2"_s, u"carry-glyph-k3"_s}));
    // Three pieces and the two gaps between them: 3 * 92 + 2 * 10 = 296, with no gap after the
    // last.
    EXPECT_EQ(ann->pieces().width(), 3 * CarryPieceStrip::kPieceWidth + 2 * CarryPieceStrip::kGap);

    CarryFeedCard* bo = screen.card(u"u-bo:2026-01-09"_s);
    ASSERT_NE(bo, nullptr);
    // A name of spaces falls back to the handle, and the avatar's initial follows the text shown,
    // hence "@".
    EXPECT_EQ(bo->findChild<QLabel*>(u"carryFeedName"_s)->text(), u"@bo"_s);
    EXPECT_EQ(bo->findChild<CarryAvatar*>(u"carryFeedAvatar"_s)->initial(), u"@"_s);
    EXPECT_EQ(bo->findChild<QLabel*>(u"carryFeedDate"_s)->text(), u"Yesterday"_s);
    EXPECT_FALSE(bo->findChild<QLabel*>(u"carryFeedCaption"_s)->isVisible());
    EXPECT_EQ(bo->pieces().height(), CarryPieceStrip::kHeight) << "an empty strip keeps its height";
    EXPECT_TRUE(test::renderGalleryShot(root(), u"carry_feed"_s));
    // The glow runs on behind the feed's page, in its right margin, instead of stopping where the
    // page begins.
    root().resize(1280, 800);
    // Lets the pending layout work from the resize run before the pixels are read.
    QCoreApplication::processEvents();
    const QImage shot = root().grab().toImage();
    // The grabbed image is measured in device pixels, so widget positions are scaled: at a ratio
    // of 2, (1274, 160) is read at (2548, 320).
    const qreal ratio = shot.devicePixelRatio();
    // Compares a point 6 pixels from the right edge with one near the bottom centre. The margin of
    // 10 keeps a slight difference in shade from passing as the glow.
    EXPECT_GT(shot.pixelColor(QPoint(1274, 160) * ratio).blue(),
              shot.pixelColor(QPoint(640, 790) * ratio).blue() + 10);

    // The owner row must answer the keyboard as well as a tap. This comes last because it moves
    // the router off the feed.
    QTest::keyClick(ann->findChild<QWidget*>(u"carryFeedOwner"_s), Qt::Key_Return);
    EXPECT_EQ(router->location(), u"/u/ann"_s);
}

TEST_F(CarryFeedScreenTest, ACardKeepsItsCommentsAndLikeStateWhenTheFeedReordersIt) {
    feed({carry("u-ann", "ann", u"Ann"_s, "2026-01-10", std::nullopt),
          carry("u-bo", "bo", u"Bo"_s, "2026-01-10", std::nullopt)});
    CarryFeedScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return cardOrder().size() == 2; }));
    CarryFeedCard* ann = screen.card(u"u-ann:2026-01-10"_s);
    // Gives the card state of its own that the feed entry doesn't carry, so a rebuilt card would
    // show up as closed comments.
    ann->interactions().controller().toggleComments();
    ASSERT_TRUE(waitFor([&] { return ann->interactions().controller().state().commentsLoaded; }));

    CarryFeedEntry moved = carry("u-ann", "ann", u"Ann"_s, "2026-01-10", u"Now captioned"_s);
    // Differs from the original count of 1, to show that a kept card still takes new figures from
    // the feed.
    moved.commentCount = 7;
    feed({carry("u-cy", "cy", u"Cy"_s, "2026-01-10", std::nullopt),
          carry("u-bo", "bo", u"Bo"_s, "2026-01-10", std::nullopt), moved});
    ASSERT_TRUE(waitFor([&] { return cardOrder().size() == 3; }));
    EXPECT_EQ(cardOrder(), (QStringList{u"u-cy:2026-01-10"_s, u"u-bo:2026-01-10"_s, u"u-ann:2026-01-10"_s}));
    // Compares pointers, since a new card with the same key would have lost its open comments.
    EXPECT_EQ(screen.card(u"u-ann:2026-01-10"_s), ann) << "the same card, moved";
    EXPECT_TRUE(ann->interactions().controller().state().commentsOpen);
    EXPECT_EQ(ann->interactions().controller().state().count, 7);
    EXPECT_TRUE(ann->findChild<QLabel*>(u"carryFeedCaption"_s)->isVisible());

    // Leaving the feed drops a card from the lookup, so `ann` must not be used after this.
    feed({carry("u-bo", "bo", u"Bo"_s, "2026-01-10", std::nullopt)});
    ASSERT_TRUE(waitFor([&] { return cardOrder().size() == 1; }));
    EXPECT_EQ(screen.card(u"u-ann:2026-01-10"_s), nullptr);
}

TEST_F(CarryFeedScreenTest, AnEmptyFeedSaysSoAndAFailedOneOffersRetry) {
    // No feed is set first, so the default script with no entries is what the screen loads.
    open();
    ASSERT_TRUE(waitFor([&] { return find(u"carryFeedEmpty"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"carryFeedEmptyText"_s).text(),
              u"Nobody has shared their carry yet. Post yours to get things started."_s);

    w.container->notifier(cfsFeed).setState(FeedScript{.failing = true});
    // Searched as a list because the error view may not exist until the failure arrives.
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"carryFeedError"_s).isEmpty(); }));
    EXPECT_FALSE(find(u"carryFeedEmpty"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load the Rizaz Aviv."_s);
    const int before = builds;
    // Set before the click, so that the retry finds a working feed.
    w.container->notifier(cfsFeed).setState(FeedScript{{carry("u-ann", "ann", u"Ann"_s, "2026-01-10", {})}});
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return cardOrder().size() == 1; }));
    EXPECT_GT(builds, before);
    // Accepts an error view that has been removed as well as one that is still there but hidden.
    EXPECT_TRUE(root().findChildren<QWidget*>(u"carryFeedError"_s).isEmpty() ||
                !root().findChild<QWidget*>(u"carryFeedError"_s)->isVisible());
}

TEST_F(CarryFeedScreenTest, TheBackArrowPopsAPageBeneathOrGoesToTheCommunity) {
    const struct {
        const char* name;
        bool nested;
        QString start;
        QString pushed;
        QString back;
    } cases[] = {
        {"pushed over a profile", true, u"/u/ann"_s, u"/community/carry-feed"_s, u"/u/ann"_s},
        {"as the start screen", false, u"/community/carry-feed"_s, QString(), u"/community"_s},
    };
    for (const auto& c : cases) {
        // Swapped in before the screen opens, so each case starts with its own history.
        useRouter(feedRouter(c.nested, c.start));
        if (!c.pushed.isEmpty())
            (void)router->push(c.pushed);
        // Confirms the setup before the arrow is tried: the pushed case has "/u/ann" beneath the
        // feed, the start screen has nothing.
        EXPECT_EQ(router->canPop(), c.nested) << c.name;
        open();
        click(u"appBarBack"_s);
        EXPECT_TRUE(waitFor([&] { return router->location() == c.back; })) << c.name;
    }
}

TEST_F(CarryFeedScreenTest, PostYourCarryOpensTheSheetAndFindPeoplePushesTheSearch) {
    open();
    click(u"carryFeedPost"_s);
    ASSERT_TRUE(waitFor([&] {
        // Looked up from the window, as the sheet need not sit under the test's root. Exactly one
        // match also shows that a single click opened a single sheet.
        const auto sheets = root().window()->findChildren<QWidget*>(u"carryPostSheet"_s);
        return sheets.size() == 1 && sheets[0]->isVisible();
    }));
    QTest::keyClick(root().window()->findChild<QWidget*>(u"carryPostSheet"_s), Qt::Key_Escape);
    // findChildren returns hidden widgets too, so this waits until the sheet is gone from the
    // tree, not merely closed, before clicking the page again.
    ASSERT_TRUE(
        waitFor([&] { return root().window()->findChildren<QWidget*>(u"carryPostSheet"_s).isEmpty(); }));
    click(u"carryFeedFindPeople"_s);
    // Relies on the fixture's default nested router, as the flat table has no "people" page.
    EXPECT_EQ(router->location(), u"/community/people"_s);
}

} // namespace
} // namespace dadav
