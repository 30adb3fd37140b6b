// SPDX-License-Identifier: GPL-3.0-or-later
// The hub, the brand list, a brand's page and a model's value offscreen, found by key: tile order
// and pushes, the list's states and controls, the follow button, a brand whose models fail under
// its hero, the value page with and without quartiles, and a gallery shot of each.
#include "features/market/market_providers.h"
#include "features/market/ui/brand_detail_screen.h"
#include "features/market/ui/brands_screen.h"
#include "features/market/ui/market_controls.h"
#include "features/market/ui/market_hub_screen.h"
#include "features/market/ui/market_test_feed.h"
#include "features/market/ui/model_value_screen.h"

#include "core/state/provider_container.h"
#include "shared/error_state.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the market screens against scripted answers and checks what they show and push. The
// builders turn plain numbers into rows parsed by fromRow, the fixture's feeds stand in for the
// market providers, and its navigation records pushes instead of routing them. A test sets a feed
// before showing a screen, since a feed is read only when its provider runs; a later change needs
// a retry or an invalidate to be seen. A bound, median or deviation left out here becomes a JSON
// null under its key, not a missing key.
BrandValue mkBrand(const char* brand, std::optional<double> median, std::optional<double> sd, int sales,
                   int models, std::optional<double> low = std::nullopt,
                   std::optional<double> high = std::nullopt) {
    Json row = {{"brand", brand}, {"sale_count", sales}, {"model_count", models}};
    row["median_price"] = median ? Json(*median) : Json();
    row["price_stddev"] = sd ? Json(*sd) : Json();
    row["min_price"] = low ? Json(*low) : Json();
    row["max_price"] = high ? Json(*high) : Json();
    return BrandValue::fromRow(row);
}

// The optional numbers come in the order p25, p75, low, high, deviation, which differs from
// mkBrand, where the deviation follows the median. Swapping the two pairs would still compile.
ModelValue mkModel(const char* brand, const char* model, std::optional<double> median, int sales,
                   std::optional<double> p25 = std::nullopt, std::optional<double> p75 = std::nullopt,
                   std::optional<double> low = std::nullopt, std::optional<double> high = std::nullopt,
                   std::optional<double> sd = std::nullopt) {
    Json row = {{"brand", brand}, {"model", model}, {"sale_count", sales}};
    // Writes the key even without a value, so the row holds an explicit null.
    const auto put = [&row](const char* key, std::optional<double> v) { row[key] = v ? Json(*v) : Json(); };
    put("median_price", median);
    put("p25", p25);
    put("p75", p75);
    put("min_price", low);
    put("max_price", high);
    put("price_stddev", sd);
    return ModelValue::fromRow(row);
}

// Civivi has the most sales, 980, and Kershaw has neither median nor deviation. The deviation is
// about 14% of the median for Spyderco, 27% for Benchmade, 7% for Chris Reeve and 50% for Civivi.
// The sort and filter tests depend on these figures, so changing one can alter the expected
// orders.
std::vector<BrandValue> seededBrands() {
    return {mkBrand("Spyderco", 168, 24, 842, 31, 38, 612), mkBrand("Benchmade", 142, 38, 655, 24, 31, 540),
            mkBrand("Chris Reeve", 420, 29, 212, 6, 280, 760), mkBrand("Civivi", 52, 26, 980, 44, 18, 190),
            mkBrand("Kershaw", std::nullopt, std::nullopt, 14, 3)};
}

// The feeds, the temporary directory, the backend and the server are declared before the
// container, so they exist when it is built and outlive it on destruction. The overrides capture
// this and use the feeds on each run.
class MarketScreensTest : public test::WidgetTest {
protected:
    // Runs pending events while the feeds and the container are still alive, because members are
    // destroyed only after this body.
    ~MarketScreensTest() override { test::drainEvents(); }

    QLabel& label(const QString& key) { return find<QLabel>(key); }
    // MarketLoadStates names its message label after its own key plus "Message", which this relies
    // on.
    [[nodiscard]] QString message(const QString& body) { return label(body + u"Message"_s).text(); }
    // The index is that of MarketLoadStates: 0 loading, 1 error, 2 message, 3 content.
    [[nodiscard]] int page(const QString& body) { return find<QStackedWidget>(body).currentIndex(); }
    // Draining the events lets work queued during construction run before the test looks at the
    // screen. A held feed still leaves it loading.
    template <typename Screen>
    Screen& shown(std::function<Screen*(QWidget*)> make) {
        Screen& screen = showFilling([&](QWidget* parent) { return make(parent); });
        test::drainEvents();
        return screen;
    }

    test::MarketFeed<std::vector<BrandValue>> brands;
    test::MarketFeed<std::optional<BrandValue>> brand;
    test::MarketFeed<std::vector<ModelValue>> models;
    test::MarketFeed<std::optional<ModelValue>> model;
    test::MarketFeed<bool> following;
    // Filled in step with extras: the entry at one index in both lists belongs to the same push.
    QStringList pushed;
    QList<QVariant> extras;
    // Only push is set, so marketPush stops at this callback and never reaches the router.
    MarketNavigation navigation{.push = [this](const QString& l, const QVariant& e) {
        pushed << l;
        extras << e;
    }};
    TempDir dir;
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    // The overrides ignore the brand or model they are asked for, so every key gets the same
    // feed's answer. A test that needs two brands at once can't use them as they are.
    std::unique_ptr<ProviderContainer> container =
        test::windowContainer(backend, dir)
            .apiSiteUrl(site.url().toString())
            .with({overrideWith(brandsProvider, [this](Ref&) { return brands.run(); }),
                   overrideWith(brandProvider, [this](Ref&, const QString&) { return brand.run(); }),
                   overrideWith(brandModelsProvider, [this](Ref&, const QString&) { return models.run(); }),
                   overrideWith(modelProvider, [this](Ref&, const ModelKey&) { return model.run(); }),
                   overrideWith(followingProvider, [this](Ref&, const QString&) { return following.run(); })})
            .container();
};

TEST_F(MarketScreensTest, TheHubsTilesInOrderEachPushingItsTool) {
    auto& screen =
        shown<MarketHubScreen>([&](QWidget* p) { return new MarketHubScreen(*container, navigation, p); });
    const QStringList keys{u"marketTileVazez"_s, u"marketTileBrands"_s, u"marketTileFinder"_s,
                           u"marketTileDrops"_s, u"marketTileWatch"_s};
    // Starts below zero so that a first tile at the very top would still pass.
    int previous = -1;
    for (const QString& key : keys) {
        // Mapped to the screen because a tile's own y is relative to its parent, and tiles may sit
        // in different parents.
        const int y = find(key).mapTo(&screen, QPoint(0, 0)).y();
        EXPECT_GT(y, previous) << key.toStdString();
        previous = y;
        // The recorded push opens no page, so the hub stays up and the next tile can be clicked.
        click(key);
    }
    EXPECT_EQ(pushed, (QStringList{u"/market/vazez"_s, u"/market/brands"_s, u"/market/finder"_s,
                                   u"/market/drops"_s, u"/market/watch"_s}));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"market_hub"_s));
}

TEST_F(MarketScreensTest, TheBrandListsStates) {
    // Has to be set before the screen is shown, or the feed would answer at once and the loading
    // page could be missed.
    brands.hold = true;
    shown<BrandsScreen>([&](QWidget* p) { return new BrandsScreen(*container, navigation, p); });
    EXPECT_EQ(page(u"brandsBody"_s), 0) << "loading";
    EXPECT_TRUE(find(u"brandSearch"_s).isVisible()) << "the controls show while loading";
    // Fails the run that is already waiting. Clearing hold afterwards lets the retry below answer
    // directly instead of waiting again.
    brands.held.fail(std::make_exception_ptr(std::runtime_error("down")));
    brands.hold = false;
    ASSERT_TRUE(waitFor([&] { return page(u"brandsBody"_s) == 1; }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load brand values."_s);

    // An empty list is a success, so the retry leads to the message page and not back to the
    // error.
    brands.data = std::vector<BrandValue>{};
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return page(u"brandsBody"_s) == 2; }));
    // This text stays in the field on purpose: it is still there when the seeded brands arrive,
    // which is why one row and not five is expected below.
    type(u"brandSearch"_s, u"civ"_s);
    EXPECT_EQ(message(u"brandsBody"_s), u"No resale data yet."_s) << "even with a search";

    brands.data = seededBrands();
    // Assigning data alone changes nothing on screen; the invalidate makes the provider run again
    // and read it.
    container->invalidate(brandsProvider);
    ASSERT_TRUE(waitFor([&] { return page(u"brandsBody"_s) == 3; }));
    auto& list = find<BrandsScreen>(u"brandsScreen"_s);
    ASSERT_EQ(list.model().rowCount(), 1);
    EXPECT_EQ(list.model().row(0).brand(), u"Civivi"_s);
    // Rows exist but none match, so the wording differs from that of the empty list above.
    type(u"brandSearch"_s, u"zzz"_s);
    EXPECT_EQ(message(u"brandsBody"_s), u"No brands match."_s);
}

TEST_F(MarketScreensTest, SortAndFilterChipsAndTheCardsPush) {
    brands.data = seededBrands();
    auto& screen =
        shown<BrandsScreen>([&](QWidget* p) { return new BrandsScreen(*container, navigation, p); });
    ASSERT_TRUE(waitFor([&] { return page(u"brandsBody"_s) == 3; }));
    // Reads the model's rows, so the order is checked without depending on which rows are scrolled
    // into view.
    const auto order = [&] {
        QStringList out;
        for (const BrandValue& row : screen.model().rows())
            out << row.brand();
        return out;
    };
    EXPECT_EQ(order().front(), u"Civivi"_s) << "most sold first";
    EXPECT_TRUE(find<MarketChip>(u"brandSortSales"_s).isSelected());
    EXPECT_EQ(find<MarketChip>(u"brandSortSales"_s).shownText(), u"Sales \u2193"_s);

    click(u"brandSortSteady"_s); // descending: the unrated first
    EXPECT_EQ(order().front(), u"Kershaw"_s);
    // Choosing another sort starts it descending, hence Spyderco first; the second click on the
    // same chip turns it to ascending.
    click(u"brandSortName"_s);
    EXPECT_EQ(order(),
              (QStringList{u"Spyderco"_s, u"Kershaw"_s, u"Civivi"_s, u"Chris Reeve"_s, u"Benchmade"_s}));
    click(u"brandSortName"_s);
    EXPECT_EQ(order().front(), u"Benchmade"_s);
    EXPECT_EQ(find<MarketChip>(u"brandSortName"_s).shownText(), u"Name \u2191"_s);

    // The two filters add up: a brand stays if it matches either. Benchmade and Kershaw drop out,
    // and the rest keep the ascending name order.
    click(u"brandFilterSteady"_s);
    click(u"brandFilterVolatile"_s);
    EXPECT_EQ(order(), (QStringList{u"Chris Reeve"_s, u"Civivi"_s, u"Spyderco"_s}))
        << "Steady and Volatile only";
    EXPECT_TRUE(test::renderGalleryShot(root(), u"market_brands"_s));
    // A second click switches a chip off, and with neither on all five brands are back.
    click(u"brandFilterSteady"_s);
    click(u"brandFilterVolatile"_s);
    EXPECT_EQ(order().size(), 5);

    auto& list = screen.list();
    // Rows are painted and have no widget to find by key, so the click goes to the viewport at the
    // row's centre. Row 1 by ascending name is Chris Reeve, after Benchmade.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(screen.model().index(1)).center());
    EXPECT_EQ(pushed, QStringList{u"/market/brands/Chris%20Reeve"_s});
    EXPECT_EQ(extras.front().toString(), u"Chris Reeve"_s);
}

TEST_F(MarketScreensTest, ABrandWhoseModelsFailKeepsItsHeroAndFollowFlips) {
    // The low bound is left out while the high one is 612, for the range check below.
    brand.data = mkBrand("Spyderco", 168, 24, 842, 31, std::nullopt, 612);
    models.fail = true;
    following.data = false;
    // The handler also changes the feed, so a run of the following provider after the request
    // agrees with the reply.
    site.on("POST", u"/api/brands/follow"_s, [this](const test::RecordedRequest&) {
        following.data = true;
        return ScriptedResponse::json(200, R"({"following":true})");
    });
    shown<BrandDetailScreen>(
        [&](QWidget* p) { return new BrandDetailScreen(*container, u"Spyderco"_s, navigation, p); });
    // Two load states are nested here: the brand's own shows content while the one for its models,
    // inside it, shows the error.
    ASSERT_TRUE(waitFor([&] { return page(u"brandBody"_s) == 3 && page(u"brandModels"_s) == 1; }));
    EXPECT_TRUE(find(u"brandHero"_s).isVisible());
    EXPECT_EQ(label(u"brandHeroRangeValue"_s).text(), u"$0\u2013$612"_s) << "a missing bound counts as 0";
    // No model was loaded, so 31 can only come from the brand's row.
    EXPECT_EQ(label(u"brandModelsLabel"_s).text().toUpper(), u"MODELS \u00b7 31"_s)
        << "the brand row's count";
    EXPECT_TRUE(find(u"modelSearch"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load this brand's models."_s);

    auto& follow = find<QToolButton>(u"followButton"_s);
    // The follow state arrives from its own provider, so the text has to be waited for before the
    // click.
    ASSERT_TRUE(waitFor([&] { return follow.text() == u"Follow"_s; }));
    click(u"followButton"_s);
    ASSERT_TRUE(waitFor([&] { return follow.text() == u"Following"_s; }));
    EXPECT_EQ(site.last().jsonBody(), (Json{{"brand", "Spyderco"}}));

    // Both changes come before the retry, because the feed looks at fail and data when it runs.
    models.fail = false;
    models.data = std::vector<ModelValue>{mkModel("Spyderco", "Para 3", 171, 212),
                                          mkModel("Spyderco", "Delica 4", 96, 140),
                                          mkModel("Spyderco", "Manix 2", 118, 90)};
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return page(u"brandModels"_s) == 3; }));
    auto& screen = find<BrandDetailScreen>(u"brandDetailScreen"_s);
    EXPECT_EQ(screen.models().rowCount(), 3);
    type(u"modelSearch"_s, u"spyderco"_s);
    EXPECT_EQ(screen.models().rowCount(), 3) << "the brand's own name keeps every model";
    EXPECT_TRUE(test::renderGalleryShot(root(), u"market_brand_detail"_s));
    auto& list = screen.list();
    // Row 0 is Para 3, the model with the most sales. Its space becomes %20 in the path, while the
    // key handed over keeps the plain text.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(screen.models().index(0)).center());
    EXPECT_EQ(pushed, QStringList{u"/market/brands/Spyderco/Para%203"_s});
    EXPECT_EQ(extras.front().value<ModelKey>(), (ModelKey{u"Spyderco"_s, u"Para 3"_s}));
}

TEST_F(MarketScreensTest, ModelValueWithAndWithoutQuartiles) {
    struct Case {
        ModelValue row;
        QString range;
        bool bar;
    };
    // In order: a full row; no quartiles, so a dash, but the bar remains since 92 and 305 are
    // known; no lowest and highest price, so no bar; and both equal to 150, a range without width,
    // so no bar either.
    const Case cases[] = {
        {mkModel("Spyderco", "Para 3", 171.5, 212, 148, 196, 92, 305, 22), u"$148 \u2013 $196"_s, true},
        {mkModel("Spyderco", "Para 3", 171, 212, std::nullopt, std::nullopt, 92, 305), u"\u2014"_s, true},
        {mkModel("Spyderco", "Para 3", 171, 212, 148, 196), u"$148 \u2013 $196"_s, false},
        {mkModel("Spyderco", "Para 3", 171, 212, 148, 196, 150, 150), u"$148 \u2013 $196"_s, false},
    };
    bool first = true;
    for (const Case& c : cases) {
        model.data = c.row;
        // The key is in lower case while the row holds "Spyderco" and "Para 3", which shows
        // whether the screen takes its text from the key or from the row.
        auto& screen = shown<ModelValueScreen>([&](QWidget* p) {
            return new ModelValueScreen(*container, ModelKey{u"spyderco"_s, u"para 3"_s}, navigation, p);
        });
        ASSERT_TRUE(waitFor([&] { return page(u"modelBody"_s) == 3; }));
        EXPECT_EQ(label(u"modelTypicalRangeValue"_s).text(), c.range);
        EXPECT_EQ(find<RangeBar>(u"modelRangeBar"_s).isVisible(), c.bar);
        EXPECT_EQ(label(u"modelName"_s).text(), u"Para 3"_s) << "the body shows the stored text";
        // The compare click is made once, because pushed is expected to hold exactly one entry.
        // The first row's median of 171.5 also checks the rounding up to $172.
        if (first) {
            EXPECT_EQ(label(u"modelMedian"_s).text(), u"$172"_s);
            EXPECT_TRUE(test::renderGalleryShot(root(), u"market_model_value"_s));
            click(u"modelCompare"_s);
            EXPECT_EQ(pushed, QStringList{u"/market/compare"_s});
            EXPECT_EQ(extras.front().value<ModelKey>(), (ModelKey{u"Spyderco"_s, u"Para 3"_s}));
            first = false;
        }
        (void)screen;
        // Every case uses the same key, so without this the next screen could be given the
        // previous case's row.
        container->invalidate(modelProvider);
    }
    // The feed then answers with an empty optional: a successful run that found no row, which
    // shows the message and not the error page.
    model.data = std::optional<ModelValue>();
    shown<ModelValueScreen>([&](QWidget* p) {
        return new ModelValueScreen(*container, ModelKey{u"a"_s, u"b"_s}, navigation, p);
    });
    ASSERT_TRUE(waitFor([&] { return page(u"modelBody"_s) == 2; }));
    EXPECT_EQ(message(u"modelBody"_s), u"No resale data."_s);
}

} // namespace
} // namespace dadav
