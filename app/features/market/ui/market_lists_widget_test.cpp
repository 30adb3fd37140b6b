// SPDX-License-Identifier: GPL-3.0-or-later
// The finder, drops, watch and comparison screens offscreen, found by key: drop-downs while the
// facets load, queries only on submit, choice or sort; drop pills, source lines and store buttons;
// the watch list's states and the add flow; the comparison without a verdict until Side B; and a
// gallery shot of each.
#include "features/market/market_providers.h"
#include "features/market/ui/drops_screen.h"
#include "features/market/ui/finder_screen.h"
#include "features/market/ui/market_compare_screen.h"
#include "features/market/ui/market_controls.h"
#include "features/market/ui/market_test_feed.h"
#include "features/market/ui/watch_screen.h"

#include "core/state/provider_container.h"
#include "shared/toggle_switch.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the market list screens against data the tests control. The fixture replaces the
// providers with feeds that can be filled, held back or made to fail, records navigation in lists,
// and points the container at a scripted site for the follow and unfollow requests. A test fills
// the feeds, builds its screen through shown(), then changes a feed and invalidates its provider,
// or acts on the screen, to see it follow. Results arrive through the event loop, so expected
// changes are awaited, and events are drained before checking that nothing happened.
FinderRow mkFinder(Json row) {
    return FinderRow::fromRow(std::move(row));
}

// The tests address these rows by index. Row 0 has all the fields, row 1 lacks variant and weight,
// row 2 has a list price but no median, and row 3 has neither and a sale count of zero. The brand
// of row 2 contains characters that must be encoded in a route.
std::vector<FinderRow> seededFinder() {
    return {mkFinder({{"brand", "Spyderco"},
                      {"model", "Para 3"},
                      {"variant", "C223GP"},
                      {"median_price", 141.6},
                      {"msrp_usd", 189},
                      {"retention", 0.912},
                      {"blade_steel", "CPM S45VN"},
                      {"lock_type", "Compression Lock"},
                      {"blade_length_mm", 89},
                      {"weight_g", 104.6},
                      {"sale_count", 212}}),
            mkFinder({{"brand", "Civivi"},
                      {"model", "Elementum"},
                      {"median_price", 41},
                      {"msrp_usd", 60},
                      {"retention", 0.6},
                      {"blade_steel", "D2"},
                      {"lock_type", "Liner Lock"},
                      {"blade_length_mm", 74.9},
                      {"sale_count", 96}}),
            mkFinder({{"brand", "A & B"}, {"model", "Slip"}, {"msrp_usd", 189}, {"retention", 0.5949}}),
            mkFinder({{"brand", "Kershaw"}, {"model", "Leek"}, {"sale_count", 0}})};
}

// The times are chosen against a clock set to 2026-01-01 12:00 UTC. Row 1 names its shop by store
// id alone, so its source depends on the store labels. Row 3 has a kind outside the three named
// ones, no title, brand or price, an id without a label, and an address that is not a web address.
std::vector<DropEvent> seededDrops() {
    return {DropEvent::fromRow({{"kind", "new"},
                                {"title", "Para 3 Sprint Run \u2014 Maxamet"},
                                {"brand", "Spyderco"},
                                {"price", 249.5},
                                {"url", "https://www.bladehq.example/p/1"},
                                {"created_at", "2026-01-01T11:55:00Z"}}),
            DropEvent::fromRow({{"kind", "restock"},
                                {"title", "Bugout 535 Grivory Blue"},
                                {"store_id", "s1"},
                                {"price", 170},
                                {"url", "https://knifecenter.example/b"},
                                {"created_at", "2026-01-01T09:00:00Z"}}),
            DropEvent::fromRow({{"kind", "price_drop"},
                                {"title", "Elementum Damascus"},
                                {"brand", "Civivi"},
                                {"price", 129.5},
                                {"url", "https://www.bladehq.example/p/3"},
                                {"created_at", "2025-12-30T12:00:00Z"}}),
            DropEvent::fromRow({{"kind", "sale"},
                                {"store_id", "s2"},
                                {"url", "javascript:alert(1)"},
                                {"created_at", "2025-11-20T12:00:00Z"}})};
}

// Para 3 and Elementum are the pair compared; Bugout makes the picker longer than the pair.
// Elementum has a lower quartile but no upper one.
std::vector<ModelValue> seededModels() {
    const auto m = [](const char* brand, const char* model, double median, double sd, int sales, double p25,
                      std::optional<double> p75) {
        Json row = {{"brand", brand},     {"model", model},      {"median_price", median},
                    {"price_stddev", sd}, {"sale_count", sales}, {"p25", p25}};
        // A missing quartile is written as an explicit JSON null, so the row has the key without a
        // value.
        row["p75"] = p75 ? Json(*p75) : Json();
        return ModelValue::fromRow(row);
    };
    return {m("Spyderco", "Para 3", 171, 20, 212, 148, 196),
            m("Civivi", "Elementum", 42, 16, 180, 35, std::nullopt),
            m("Benchmade", "Bugout", 128, 21, 160, 110, 149.5)};
}

class MarketListsTest : public test::WidgetTest {
protected:
    // Runs before the members are destroyed, so events still queued are handled while the feeds,
    // the site and the container exist.
    ~MarketListsTest() override { test::drainEvents(); }

    // In these tests page 1 is the error, 2 the empty message and 3 the filled list.
    [[nodiscard]] int page(const QString& body) { return find<QStackedWidget>(body).currentIndex(); }
    [[nodiscard]] QString message(const QString& body) { return find<QLabel>(body + u"Message"_s).text(); }
    // The screen type has to be named by the caller, as it cannot be deduced from a lambda passed
    // for the std::function.
    template <typename Screen>
    Screen& shown(std::function<Screen*(QWidget*)> make) {
        Screen& screen = showFilling([&](QWidget* parent) { return make(parent); });
        test::drainEvents();
        return screen;
    }

    // The feeds stand before the container because its overrides capture this and read them.
    // Members are destroyed in reverse order, so the container goes first.
    test::MarketFeed<FinderFacets> facets;
    test::MarketFeed<std::vector<FinderRow>> finder;
    // One entry per run of the finder provider, which lets the tests count how often the screen
    // really asked.
    QList<FinderQuery> queries;
    test::MarketFeed<std::vector<DropEvent>> drops;
    test::MarketFeed<StoreLabels> labels;
    test::MarketFeed<std::vector<ProductFollow>> watches;
    test::MarketFeed<QStringList> followed;
    test::MarketFeed<std::vector<ModelValue>> models;
    QStringList pushed;
    // Filled together with pushed, so the entry at an index belongs to the route at the same
    // index.
    QList<QVariant> extras;
    QStringList replaced;
    MarketNavigation navigation{.push =
                                    [this](const QString& l, const QVariant& e) {
                                        pushed << l;
                                        extras << e;
                                    },
                                .replace = [this](const QString& l) { replaced << l; }};
    TempDir dir;
    test::ScriptedBackend backend;
    // Must be declared before the container, whose initialiser needs the site's address.
    test::ScriptedHttpServer site;
    std::unique_ptr<ProviderContainer> container =
        test::windowContainer(backend, dir)
            .apiSiteUrl(site.url().toString())
            .with({overrideWith(finderFacetsProvider, [this](Ref&) { return facets.run(); }),
                   overrideWith(finderResultsProvider,
                                [this](Ref&, const FinderQuery& q) {
                                    queries << q;
                                    return finder.run();
                                }),
                   overrideWith(dropsProvider, [this](Ref&) { return drops.run(); }),
                   overrideWith(storeLabelsProvider, [this](Ref&) { return labels.run(); }),
                   overrideWith(watchesProvider, [this](Ref&) { return watches.run(); }),
                   overrideWith(followedBrandsProvider, [this](Ref&) { return followed.run(); }),
                   overrideWith(allModelsProvider, [this](Ref&) { return models.run(); })})
            .container();
};

TEST_F(MarketListsTest, TheFinderQueriesOnlyOnSubmitChoiceOrSort) {
    // Holding the facets keeps the request pending, so the disabled drop-downs can be seen before
    // held.complete() answers it.
    facets.hold = true;
    finder.data = seededFinder();
    auto& screen =
        shown<FinderScreen>([&](QWidget* p) { return new FinderScreen(*container, navigation, p); });
    EXPECT_FALSE(find<QComboBox>(u"finderBrand"_s).isEnabled()) << "disabled while the facets load";
    // The single entry is "Any"; the two brands that arrive later bring the count to 3.
    EXPECT_EQ(find<QComboBox>(u"finderBrand"_s).count(), 1);
    facets.held.complete({{u"Civivi"_s, u"Spyderco"_s}, {u"D2"_s}, {u"Liner Lock"_s}});
    ASSERT_TRUE(waitFor([&] { return find<QComboBox>(u"finderBrand"_s).isEnabled(); }));
    EXPECT_EQ(find<QComboBox>(u"finderBrand"_s).count(), 3);
    ASSERT_TRUE(waitFor([&] { return page(u"finderResults"_s) == 3; }));
    // The screen asks once on opening, without any input, and the counts below build on that one.
    EXPECT_EQ(queries.size(), 1);

    // The spaces around the number check that the field is trimmed before it is read as 3.5.
    type(u"finderMinIn"_s, u" 3.5 "_s);
    test::drainEvents();
    EXPECT_EQ(queries.size(), 1) << "typing alone asks nothing";
    press(u"finderMinIn"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return queries.size() == 2; }));
    EXPECT_EQ(queries.back().minIn, 3.5);
    // Text that is not a number must leave the price limit unset. The comparison of the whole
    // query below shows it, since that lists the minimum length and the sort alone.
    type(u"finderMaxPrice"_s, u"abc"_s);
    click(u"finderSortCheap"_s); // a sort takes the fields' texts as they are
    ASSERT_TRUE(waitFor([&] { return queries.size() == 3; }));
    EXPECT_EQ(queries.back(), (FinderQuery{.minIn = 3.5, .sort = FinderSort::Cheap}));
    EXPECT_TRUE(find<MarketChip>(u"finderSortCheap"_s).isSelected());
    EXPECT_FALSE(find<MarketChip>(u"finderSortData"_s).isSelected());
    click(u"finderSortCheap"_s);
    // There is no change to wait for, so pending events are run first to give an unwanted query
    // the chance to show up.
    test::drainEvents();
    EXPECT_EQ(queries.size(), 3) << "the current sort changes nothing";

    auto& brand = find<QComboBox>(u"finderBrand"_s);
    brand.setCurrentIndex(2);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test sends
    // it by hand. Index 2 is Spyderco, after "Any" and Civivi.
    Q_EMIT brand.activated(2);
    ASSERT_TRUE(waitFor([&] { return queries.size() == 4; }));
    EXPECT_EQ(queries.back().brand, u"Spyderco"_s);
    // Facets that no longer hold the selection show "Any" while the query keeps it.
    facets.hold = false;
    facets.data = FinderFacets{{u"Civivi"_s}, {}, {}};
    // Makes the provider run again, now with a Civivi entry alone, so the box shrinks from 3
    // entries to 2.
    container->invalidate(finderFacetsProvider);
    ASSERT_TRUE(waitFor([&] { return brand.count() == 2 && brand.isEnabled(); }));
    EXPECT_EQ(brand.currentText(), u"Any"_s);
    EXPECT_EQ(screen.filters().query().brand, u"Spyderco"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"market_finder"_s));

    auto& list = screen.list();
    // Row 2 is the "A & B" row. The route must carry the space as %20 and the ampersand as %26,
    // while the extra carries the brand unencoded.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(screen.model().index(2)).center());
    EXPECT_EQ(pushed, QStringList{u"/market/brands/A%20%26%20B"_s});
    EXPECT_EQ(extras.front().toString(), u"A & B"_s);

    // The feed is emptied before the query is sent, because the provider reads it when it runs.
    finder.data = std::vector<FinderRow>{};
    type(u"finderMaxIn"_s, u"1"_s);
    press(u"finderMaxIn"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return page(u"finderResults"_s) == 2; }));
    EXPECT_EQ(message(u"finderResults"_s), u"No matches \u2014 loosen a filter or two."_s);
}

// Needs no fixture: the helpers take a row and return text, so no container or screen is involved.
TEST(MarketFinderCards, PriceLinesAndSpecChips) {
    const auto rows = seededFinder();
    // The median of 141.6 is shown as whole dollars, rounded to 142.
    EXPECT_EQ(finderPriceLine(rows[0]).price, u"$142"_s);
    EXPECT_EQ(finderPriceLine(rows[0]).note, u"street \u00b7 $189 MSRP"_s);
    // Without a median the price stays empty and the note carries the list price, so a list price
    // is not taken for a street price.
    EXPECT_EQ(finderPriceLine(rows[2]).price, QString());
    EXPECT_EQ(finderPriceLine(rows[2]).note, u"$189 MSRP \u00b7 no resale data yet"_s);
    EXPECT_EQ(finderPriceLine(rows[3]).note, u"no resale data yet"_s);
    // 89 mm divided by 25.4 is 3.504, shown as 3.5 inches, and 104.6 g becomes 105 g. The chips
    // follow a fixed order, which the list comparison checks too.
    EXPECT_EQ(finderSpecChips(rows[0]),
              (QStringList{u"CPM S45VN"_s, u"Compression Lock"_s, u"3.5\""_s, u"105 g"_s, u"212 sales"_s}));
    EXPECT_TRUE(finderSpecChips(rows[3]).isEmpty()) << "no sales chip for 0";
}

TEST_F(MarketListsTest, DropPillsSourcesAndStoreButtons) {
    drops.data = seededDrops();
    labels.data = StoreLabels{{u"s1"_s, u"Knife Center"_s}};
    QList<QUrl> opened;
    test::ManualClock clock;
    // A fixed time makes the ages repeatable: 11:55 gives 5 minutes, 09:00 gives 3 hours, and 20
    // November is 42 days back, shown as one month.
    clock.setNow(Timestamp::parse(u"2026-01-01T12:00:00Z"_s));
    auto& screen = shown<DropsScreen>([&](QWidget* p) {
        return new DropsScreen(
            *container,
            {.navigation = navigation, .open = [&](const QUrl& u) { opened << u; }, .clock = &clock}, p);
    });
    ASSERT_TRUE(waitFor([&] { return page(u"dropsBody"_s) == 3 && screen.model().rowCount() == 4; }));
    // The store labels come from a provider of their own and may arrive after the drops, so the
    // shop's name is awaited separately.
    ASSERT_TRUE(waitFor([&] { return screen.model().card(1).source == u"Knife Center"_s; }));
    struct Expected {
        QString pill;
        QColor colour;
        QString source;
        QString title;
        QString price;
        QString age;
        bool store;
    };
    const Expected expected[] = {
        {u"New drop"_s, QColor(0x00, 0xE5, 0xFF), u"Spyderco"_s, u"Para 3 Sprint Run \u2014 Maxamet"_s,
         u"$250"_s, u"5m ago"_s, true},
        {u"Back in stock"_s, QColor(0xFF, 0xAB, 0x00), u"Knife Center"_s, u"Bugout 535 Grivory Blue"_s,
         u"$170"_s, u"3h ago"_s, true},
        {u"Price drop"_s, QColor(0x49, 0xE5, 0xA6), u"Civivi"_s, u"Elementum Damascus"_s, u"$130"_s,
         u"2d ago"_s, true},
        {u"New drop"_s, QColor(0x00, 0xE5, 0xFF), QString(), u"Untitled drop"_s, QString(), u"1mo ago"_s,
         false},
    };
    for (int i = 0; i < 4; ++i) {
        const DropCard& card = screen.model().card(i);
        const Expected& e = expected[i];
        EXPECT_EQ(card.pill, e.pill);
        EXPECT_EQ(card.pillColour, e.colour);
        EXPECT_EQ(card.source, e.source);
        EXPECT_EQ(card.title, e.title);
        EXPECT_EQ(card.price, e.price);
        EXPECT_EQ(card.age, e.age);
        EXPECT_EQ(card.store.has_value(), e.store) << i;
    }
    EXPECT_TRUE(find(u"dropsDiscord"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"market_drops"_s));
    // Calls the row without a store first. The list compared below must hold the address of row 1
    // alone, so this call has to open nothing.
    screen.openStore(3);
    screen.openStore(1);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://knifecenter.example/b"_s)}) << "never the non-web address";

    drops.data = std::vector<DropEvent>{};
    container->invalidate(dropsProvider);
    ASSERT_TRUE(waitFor([&] { return page(u"dropsBody"_s) == 2; }));
    EXPECT_EQ(message(u"dropsBody"_s), u"No drops detected yet."_s);
    EXPECT_FALSE(find(u"dropsDiscord"_s).isVisible()) << "no header card without drops";
}

TEST_F(MarketListsTest, TheWatchScreensListsAndAddFlow) {
    // The two lists on this screen load independently: the watches fail while the brands load as
    // an empty list, and each must show its own state.
    watches.fail = true;
    followed.data = QStringList{};
    auto& screen = shown<WatchScreen>([&](QWidget* p) { return new WatchScreen(*container, navigation, p); });
    ASSERT_TRUE(waitFor([&] { return page(u"watchList"_s) == 1; }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load your watches."_s);
    EXPECT_EQ(message(u"watchBrands"_s), u"Not following any brands yet."_s);

    // The feed is repaired before the retry is clicked, because the retry reads it again.
    watches.fail = false;
    watches.data = std::vector<ProductFollow>{};
    click(u"errorStateRetry"_s);
    ASSERT_TRUE(waitFor([&] { return page(u"watchList"_s) == 2; }));
    EXPECT_EQ(message(u"watchList"_s), u"No active watches."_s);

    click(u"watchAdd"_s);
    test::drainEvents();
    EXPECT_TRUE(site.requests().isEmpty()) << "an empty field sends nothing";
    // The handler swaps the feed when the request arrives, so a reload after the reply finds the
    // two new watches. Filling it earlier would not show that the list was reloaded because of the
    // add.
    site.on("POST", u"/api/products/follow"_s, [this](const test::RecordedRequest&) {
        watches.data = std::vector<ProductFollow>{
            ProductFollow::fromRow({{"id", "w1"},
                                    {"url", "https://www.shop.example/p/1"},
                                    {"label", ""},
                                    {"last_available", true},
                                    {"news_optin", true}}),
            ProductFollow::fromRow(
                {{"id", "w2"}, {"url", "https://maker.example/x"}, {"label", "Para 3 Maxamet"}})};
        ScriptedResponse reply = ScriptedResponse::json(200, R"({"spent":12,"windowDays":14})");
        // The delay keeps the request open long enough for the button to be seen disabled right
        // after the click.
        reply.delay = std::chrono::milliseconds(50);
        return reply;
    });
    type(u"watchUrl"_s, u"https://www.shop.example/p/1"_s);
    click(u"watchNews"_s);
    auto& frequency = find<QComboBox>(u"watchFrequency"_s);
    frequency.setCurrentIndex(2);
    // Choosing index 2 stands for "6×/day", which must reach the request body as checks_per_day 6.
    Q_EMIT frequency.activated(2);
    click(u"watchAdd"_s);
    EXPECT_FALSE(find(u"watchAdd"_s).isEnabled()) << "busy";
    ASSERT_TRUE(waitFor([&] { return find(u"watchAdd"_s).isEnabled(); }));
    // The earlier click on an empty field sent nothing, so this add is the first and sole request.
    EXPECT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.last().jsonBody(),
              (Json{{"url", "https://www.shop.example/p/1"}, {"news", true}, {"checks_per_day", 6}}));
    // A successful add clears the address and the news switch but keeps the chosen frequency for
    // the next one.
    EXPECT_TRUE(find<QLineEdit>(u"watchUrl"_s).text().isEmpty());
    EXPECT_FALSE(find<ToggleSwitch>(u"watchNews"_s).isChecked());
    EXPECT_EQ(frequency.currentText(), u"6\u00d7/day"_s);
    ASSERT_TRUE(waitFor([&] { return page(u"watchList"_s) == 3; }));
    EXPECT_EQ(watchCard(screen.model().row(0)).title, u"shop.example"_s);
    EXPECT_TRUE(watchCard(screen.model().row(0)).inStock);
    EXPECT_EQ(watchCard(screen.model().row(1)).title, u"Para 3 Maxamet"_s);
    // This row has no last_available field, which must count as not in stock.
    EXPECT_FALSE(watchCard(screen.model().row(1)).inStock);

    followed.data = QStringList{u"Spyderco"_s, u"Civivi"_s};
    container->invalidate(followedBrandsProvider);
    ASSERT_TRUE(waitFor([&] { return page(u"watchBrands"_s) == 3; }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"market_watch"_s));
    site.on("DELETE", u"/api/brands/follow"_s, ScriptedResponse::json(200, R"({"following":false})"));
    // Set before the click so that the reload after the unfollow finds the shorter list.
    followed.data = QStringList{u"Civivi"_s};
    // The key is a position, not a brand: once Spyderco is removed, Civivi becomes followedBrand0.
    // The wait below therefore looks the button up again on each try and checks its text.
    click(u"followedBrand0"_s);
    ASSERT_TRUE(waitFor([&] { return site.last().method == "DELETE"; }));
    EXPECT_EQ(site.last().jsonBody(), (Json{{"brand", "Spyderco"}}));
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(u"followedBrand0"_s).text().startsWith(u"Civivi"_s); }));

    site.on("DELETE", u"/api/products/follow"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    // Row 1 is the watch with id w2, and that id, not its address, is what the request must carry.
    screen.stop(1);
    ASSERT_TRUE(waitFor([&] { return site.last().jsonBody() == Json{{"id", "w2"}}; }));
    click(u"watchBrowseBrands"_s);
    // The route lands in the replaced list, so the brands screen takes the place of this one
    // instead of being pushed on top.
    EXPECT_EQ(replaced, QStringList{u"/market/brands"_s});
}

TEST_F(MarketListsTest, TheComparisonWaitsForSideB) {
    models.data = seededModels();
    auto& screen = shown<MarketCompareScreen>([&](QWidget* p) {
        // The preselected model fills side A once the models have loaded; side B stays open.
        return new MarketCompareScreen(*container, ModelKey{u"Spyderco"_s, u"Para 3"_s}, p);
    });
    ASSERT_TRUE(waitFor([&] { return page(u"compareBody"_s) == 3; }));
    EXPECT_EQ(find<QLabel>(u"compareSideAName"_s).text(), u"Spyderco Para 3"_s);
    EXPECT_EQ(find<QLabel>(u"compareSideBName"_s).text(), u"Pick a model"_s);
    // findChildren gives an empty list when nothing matches, which suits a check that the widget
    // is absent.
    EXPECT_TRUE(root().findChildren<QWidget*>(u"compareVerdict"_s).isEmpty()) << "no verdict before Side B";

    click(u"compareSideB"_s);
    auto* pickList = root().window()->findChild<MarketList*>(u"comparePickList"_s);
    ASSERT_TRUE(waitFor([&] {
        // The picker is searched for from the window, as it need not be a child of the tested
        // screen. It may appear after the click, so the lookup is repeated until the list exists
        // and is visible.
        pickList = root().window()->findChild<MarketList*>(u"comparePickList"_s);
        return pickList && pickList->isVisible();
    }));
    EXPECT_EQ(pickList->model()->rowCount(), 3);
    // Row 1 of the picker is Elementum, as the rows keep the order of the model list.
    QTest::mouseClick(pickList->viewport(), Qt::LeftButton, {},
                      pickList->visualRect(pickList->model()->index(1, 0)).center());
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QLabel*>(u"compareVerdict"_s).isEmpty(); }));
    // Para 3 has the larger deviation in dollars, 20 against 16, yet it must count as steadier.
    // Relative to the medians the spreads are 20/171, about 0.12, and 16/42, about 0.38.
    EXPECT_EQ(find<QLabel>(u"compareVerdict"_s).text(),
              u"Spyderco Para 3 holds value better \u2014 higher median resale and steadier prices."_s);
    // A range needs both quartiles, so Elementum's 35 without an upper value is shown as a dash,
    // not as half a range.
    EXPECT_EQ(find<QLabel>(u"compareRangeB"_s).text(), u"\u2014"_s) << "p25 without p75";
    EXPECT_EQ(find<QLabel>(u"compareMedianA"_s).text(), u"$171"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"market_compare"_s));

    // A reload keeps the chosen sides.
    container->invalidate(allModelsProvider);
    ASSERT_TRUE(waitFor([&] { return page(u"compareBody"_s) == 3 && screen.sides().b.has_value(); }));
    EXPECT_EQ(screen.sides().b->model(), u"Elementum"_s);
    // Puts the same model on both sides, which leaves no difference to judge. The label is read
    // straight away, so choose() has to update the verdict before it returns.
    screen.choose(1, *screen.sides().a);
    EXPECT_EQ(find<QLabel>(u"compareVerdict"_s).text(), u"These two are closely matched on resale value."_s);
}

} // namespace
} // namespace dadav
