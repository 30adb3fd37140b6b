// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen's pure steps on small collections: sorts with missing keys, the search, the
// filters, labels and categories, the portfolio figures and the status line.
#include "features/collection_screen/vault_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// The colour has a default, so a test spells it out just where the colour itself matters; label
// equality is then checked on id, name and colour together.
KnifeLabel label(const char* id, const char* name, const char* color = "slate") {
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(color)};
}

// With the default brand and model two items share a title, so a name sort leaves them in list
// order unless a test passes its own. The category is left alone too, and the filter tests below
// rely on such an item counting as "knife".
Knife item(const char* id, const char* brand = "Spyderco", const char* model = "Para 3") {
    Knife k;
    k.id = QString::fromUtf8(id);
    k.brand = QString::fromUtf8(brand);
    k.model = QString::fromUtf8(model);
    return k;
}

QStringList idsOf(const std::vector<KnifeRef>& items) {
    QStringList ids;
    for (const KnifeRef& k : items)
        ids.append(k->id);
    return ids;
}

// Runs the same chain for each case, from index to filter to sort, and reduces the result to ids
// so that a failed comparison prints readable lists. Items without a date tie under the default
// Recent sort, so filter tests can expect plain list order.
QStringList visibleIds(const std::vector<Knife>& items, const VaultFilter& filter,
                       VaultSort sort = VaultSort::Recent) {
    return idsOf(visibleVaultItems(indexVaultItems(items), filter, sort));
}

TEST(VaultCollection, SortNamesOnlyMatchExactly) {
    EXPECT_EQ(vaultSortFromName(QStringLiteral("name")), VaultSort::Name);
    EXPECT_EQ(vaultSortFromName(QStringLiteral("invested")), VaultSort::Invested);
    // Matching is case-sensitive, and an unknown or absent name gives no sort instead of a
    // default. The choice of a fallback is left to the caller, as loadPreferences does with
    // value_or.
    EXPECT_EQ(vaultSortFromName(QStringLiteral("Name")), std::nullopt);
    EXPECT_EQ(vaultSortFromName(QStringLiteral("price")), std::nullopt);
    EXPECT_EQ(vaultSortFromName(std::nullopt), std::nullopt);
    // The stored preference is the sort's name, so each name has to read back as the same sort, or
    // a saved choice would be lost on the next start.
    for (VaultSort sort : kVaultSorts)
        EXPECT_EQ(vaultSortFromName(vaultSortName(sort)), sort);
    EXPECT_EQ(vaultSortLabel(VaultSort::Name), QStringLiteral("Name (A\u2013Z)"));
}

// The value sort sees the keys 50, 0, 80 and 0 in list order, which gives priced, dated, newest,
// bare. The invested sort sees 400, 0, 80 and 0, which moves dated to the front. Items that tie at
// 0, or that both lack a date, stay in list order.
TEST(VaultCollection, EachSortRanksMissingKeysAsDescribed) {
    Knife dated = item("dated", "Benchmade", "Bugout");
    dated.createdAt = QStringLiteral("2026-02-01T10:00:00.000000+00:00");
    dated.currentValue = 50;
    dated.purchasePrice = 400; // the value sort reads the current value first
    Knife newest = item("newest", "al mar", "Hawk");
    newest.createdAt = QStringLiteral("2026-03-01T10:00:00.000000+00:00");
    Knife priced = item("priced", "Zero Tolerance", "0562");
    priced.purchasePrice = 80;                        // no current value: ranks by its price
    Knife bare = item("bare", "Civivi", "Elementum"); // no date, value or price: ranks as 0
    bare.currentValue = std::nullopt;
    const std::vector<Knife> items{dated, newest, priced, bare};

    struct Case {
        VaultSort sort;
        QStringList order;
    };
    const Case cases[] = {
        {VaultSort::Recent, {u"newest"_s, u"dated"_s, u"priced"_s, u"bare"_s}},
        {VaultSort::Value, {u"priced"_s, u"dated"_s, u"newest"_s, u"bare"_s}},
        // Lower-cased titles compare code unit by code unit: "al mar" before "benchmade".
        {VaultSort::Name, {u"newest"_s, u"dated"_s, u"bare"_s, u"priced"_s}},
        {VaultSort::Invested, {u"dated"_s, u"priced"_s, u"newest"_s, u"bare"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleIds(items, {}, c.sort), c.order) << vaultSortName(c.sort).toStdString();
}

TEST(VaultCollection, EqualKeysKeepTheListOrderInEverySort) {
    // Equal titles, dates and prices (0 and -0 alike) between two distinct ones.
    std::vector<Knife> items;
    // The three equal items are interleaved with the two distinct ones, so an unstable sort has
    // room to swap them.
    for (const char* id : {"t1", "low", "t2", "high", "t3"}) {
        Knife k = item(id, "Spyderco", "Para 3");
        k.createdAt = QStringLiteral("2026-02-01T10:00:00.000000+00:00");
        k.currentValue = std::nullopt;
        // Negative zero equals zero as a number but has a different bit pattern. A sort that ranks
        // by raw bits would tear t2 away from t1 and t3.
        k.purchasePrice = id == std::string("t2") ? -0.0 : 0.0;
        items.push_back(k);
    }
    // Index 1 is "low" and index 3 is "high". Without a current value the value sort falls back to
    // the price, so both money sorts see 0, -5, 0, 5, 0. "high" has no date and therefore comes
    // last under Recent, behind even the oldest date.
    items[1].brand = QStringLiteral("A");
    items[1].createdAt = QStringLiteral("2026-01-01T10:00:00.000000+00:00");
    items[1].purchasePrice = -5;
    items[3].brand = QStringLiteral("Z");
    items[3].createdAt = std::nullopt;
    items[3].purchasePrice = 5;
    struct Case {
        VaultSort sort;
        QStringList order;
    };
    const Case cases[] = {
        {VaultSort::Recent, {u"t1"_s, u"t2"_s, u"t3"_s, u"low"_s, u"high"_s}},
        {VaultSort::Value, {u"high"_s, u"t1"_s, u"t2"_s, u"t3"_s, u"low"_s}},
        {VaultSort::Name, {u"low"_s, u"t1"_s, u"t2"_s, u"t3"_s, u"high"_s}},
        {VaultSort::Invested, {u"high"_s, u"t1"_s, u"t2"_s, u"t3"_s, u"low"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleIds(items, {}, c.sort), c.order) << vaultSortName(c.sort).toStdString();
}

TEST(VaultCollection, LongListsSortLikeAStableSortOfTheirKeys) {
    // Values and names that differ in low and high bytes alike, negatives, fractions and repeats,
    // so that every byte of the keys takes part in the order.
    std::vector<Knife> items;
    std::vector<double> values;
    // 613 is prime and larger than the item count, so the name numbers never repeat: 0, 563, 513
    // and so on. They carry no leading zeros, so their text order differs from their numeric
    // order.
    for (int i = 0; i < 600; ++i) {
        Knife k =
            item(("k" + std::to_string(i)).c_str(), "Brand", ("m" + std::to_string(i * 7919 % 613)).c_str());
        // Each fifth item is worth 42, which makes 120 ties. The others spread widely: i = 1 gives
        // (856 - 300) * 1.37 + 1e6 = 1000761.72, while i = 3 gives 250 * 1.37 = 342.5.
        const double value = i % 5 == 0 ? 42.0 : (i * 7919 % 1009 - 300) * 1.37 + (i % 3) * 1e6;
        k.currentValue = value;
        // The seconds run from 00 to 46 and each is shared by 12 or 13 items, so stability is
        // tested here as well. Padding to two digits keeps text order equal to time order.
        k.createdAt = QStringLiteral("2026-01-01T00:00:%1").arg(i * 31 % 47, 2, 10, QChar(u'0'));
        items.push_back(k);
        values.push_back(value);
    }
    // Builds the reference answer by stable-sorting positions instead of items, so that a
    // comparison can look up both items and values, which are filled in step. Equal keys keep
    // their ascending positions.
    const auto expected = [&](auto before) {
        std::vector<std::size_t> order(items.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), before);
        QStringList ids;
        for (std::size_t at : order)
            ids.append(items[at].id);
        return ids;
    };
    EXPECT_EQ(visibleIds(items, {}, VaultSort::Value),
              expected([&](std::size_t a, std::size_t b) { return values[a] > values[b]; }));
    EXPECT_EQ(visibleIds(items, {}, VaultSort::Name), expected([&](std::size_t a, std::size_t b) {
                  return items[a].title().toLower() < items[b].title().toLower();
              }));
    EXPECT_EQ(visibleIds(items, {}, VaultSort::Recent), expected([&](std::size_t a, std::size_t b) {
                  return *items[a].createdAt > *items[b].createdAt;
              }));
}

// The needle is trimmed and lower-cased before it is looked for, so "  SEBEN " becomes "seben" and
// is found inside "sebenza 31". A query of spaces shrinks to nothing and therefore filters nothing
// out.
TEST(VaultCollection, SearchIsTrimmedCaseBlindAndSpansNeighbouringPartsAndLabels) {
    Knife a = item("a", "Chris Reeve", "Sebenza 31");
    a.notes = QStringLiteral("Gift from Dad");
    a.labels = {label("l1", "Grail")};
    Knife b = item("b", "Benchmade", "Bugout");
    b.handleMaterial = QStringLiteral("Grivory");
    const std::vector<Knife> items{a, b};

    struct Case {
        const char* query;
        QStringList ids;
    };
    const Case cases[] = {
        {"  SEBEN ", {u"a"_s}},   // part of a word, spaces and case ignored
        {"reeve seb", {u"a"_s}},  // across the brand and the model
        {"grail", {u"a"_s}},      // a label's name
        {"dad", {u"a"_s}},        // the notes
        {"gr", {u"a"_s, u"b"_s}}, // a label of one, the handle material of the other
        {"bugout grail", {}},     // parts of two items never join
        {"   ", {u"a"_s, u"b"_s}},
    };
    for (const Case& c : cases) {
        VaultFilter filter;
        filter.query = QString::fromUtf8(c.query);
        EXPECT_EQ(visibleIds(items, filter), c.ids) << c.query;
    }
}

TEST(VaultCollection, FavouritesAndAnyOfLabelsAndCategoryCombine) {
    Knife favOne = item("fav-one");
    favOne.isFavorite = true;
    favOne.labels = {label("l1", "EDC")};
    Knife favNone = item("fav-none");
    favNone.isFavorite = true;
    favNone.labels = {label("l3", "Safe")};
    Knife plainBoth = item("plain-both");
    plainBoth.labels = {label("l1", "EDC"), label("l2", "Grail")};
    Knife favPen = item("fav-pen");
    favPen.isFavorite = true;
    favPen.category = QStringLiteral("pen");
    favPen.labels = {label("l2", "Grail")};
    const std::vector<Knife> items{favOne, favNone, plainBoth, favPen};

    VaultFilter filter;
    filter.favoritesOnly = true;
    // Labels combine as "any of", while favourites and category each narrow further. fav-none
    // fails because it carries just l3, plain-both because it is no favourite; fav-pen passes
    // through l2 alone.
    filter.labelIds = {QStringLiteral("l1"), QStringLiteral("l2")};
    EXPECT_EQ(visibleIds(items, filter), (QStringList{u"fav-one"_s, u"fav-pen"_s}));
    filter.category = QStringLiteral("knife");
    EXPECT_EQ(visibleIds(items, filter), QStringList{u"fav-one"_s});
    // With the favourites condition lifted plain-both comes in, and it appears once although both
    // of its labels match. fav-pen stays out because of its category.
    filter.favoritesOnly = false;
    EXPECT_EQ(visibleIds(items, filter), (QStringList{u"fav-one"_s, u"plain-both"_s}));
}

TEST(VaultCollection, EveryListHoldsTheIndexedRecordsThemselves) {
    const std::vector<VaultEntry> entries = indexVaultItems({item("a"), item("b")});
    const std::vector<KnifeRef> visible = visibleVaultItems(entries, {}, VaultSort::Name);
    ASSERT_EQ(visible.size(), 2u);
    // The addresses are compared, not the contents, because copies would be equal too. Filtering
    // and sorting hand on shared records, so a long list is not duplicated at each step.
    EXPECT_EQ(visible[0].get(), entries[0].knife.get());
    EXPECT_EQ(filterVaultItems(entries)[1].knife.get(), entries[1].knife.get());
}

TEST(VaultCollection, SubVaultAndCategoryScopesCompareExactly) {
    Knife inside = item("inside");
    inside.subVaultId = QStringLiteral("sv1");
    Knife pen = item("pen");
    pen.category = QStringLiteral("pen");
    const std::vector<VaultEntry> entries = indexVaultItems({inside, pen, item("loose")});
    // The category comes first and the sub-vault second, and nullopt leaves that dimension open.
    // "loose" belongs to no sub-vault and so drops out of the sv1 scope.
    EXPECT_EQ(idsOf(knivesOf(filterVaultItems(entries, std::nullopt, QStringLiteral("sv1")))),
              QStringList{u"inside"_s});
    EXPECT_EQ(idsOf(knivesOf(filterVaultItems(entries, QStringLiteral("pen")))), QStringList{u"pen"_s});
    EXPECT_TRUE(filterVaultItems(entries, QStringLiteral("Pen")).empty());
    EXPECT_EQ(filterVaultItems(entries).size(), 3u);
}

TEST(VaultCollection, LabelUniverseKeepsEachIdOnceByItsLastFormSortedByNameAndCountsItems) {
    Knife a = item("a");
    // Label l1 reaches the list in two forms, "zulu" in rose and then "Zulu" in sky. The later
    // item's form must win, name and colour together.
    a.labels = {label("l1", "zulu", "rose"), label("l2", "Alpha")};
    Knife b = item("b");
    b.labels = {label("l1", "Zulu", "sky"), label("l3", "beta")};
    const std::vector<KnifeRef> items = knivesOf(indexVaultItems({a, b, item("c")}));

    const std::vector<KnifeLabel> universe = vaultLabelUniverse(items);
    ASSERT_EQ(universe.size(), 3u);
    // The order ignores case: Alpha, beta, Zulu. A plain code unit order would put "Zulu" before
    // "beta", as capitals come first.
    EXPECT_EQ(universe[0], label("l2", "Alpha"));
    EXPECT_EQ(universe[1], label("l3", "beta"));
    EXPECT_EQ(universe[2], label("l1", "Zulu", "sky"));

    // Counts are per item and keyed by id, so the two forms of l1 add up to 2. An id that no item
    // carries has no entry at all, not a zero.
    const QHash<QString, int> counts = vaultLabelCounts(items);
    EXPECT_EQ(counts.value(QStringLiteral("l1")), 2);
    EXPECT_EQ(counts.value(QStringLiteral("l3")), 1);
    EXPECT_FALSE(counts.contains(QStringLiteral("l9")));
}

TEST(VaultCollection, PresentCategoriesFollowTheFixedTableOrder) {
    Knife watch = item("w");
    watch.category = QStringLiteral("watch");
    Knife pen = item("p");
    pen.category = QStringLiteral("pen");
    // The list runs watch, knife, pen, watch, yet the result is knife, pen, watch: the order comes
    // from the table, and a category that occurs twice is reported once.
    const auto present = presentVaultCategories(knivesOf(indexVaultItems({watch, item("k"), pen, watch})));
    QStringList keys;
    for (const EdcCategory* c : present)
        keys.append(c->key.toString());
    EXPECT_EQ(keys, (QStringList{u"knife"_s, u"pen"_s, u"watch"_s}));
}

TEST(VaultCollection, PortfolioFiguresCountOnlyUsdCostBasesAndScaleByQuantity) {
    // The cost basis is (100 + 10 + 5) * 2 = 230 and the value 150 * 2 = 300, so the gain is 70
    // and 70 / 230 shows as 30.4%. Shipping and tax are scaled by the quantity along with the
    // price.
    Knife usd = item("usd");
    usd.purchasePrice = 100;
    usd.shippingCost = 10;
    usd.taxPaid = 5;
    usd.quantity = 2;
    usd.currentValue = 150;
    usd.isFavorite = true;
    // A copy of usd in which the currency is the difference that matters: its 300 still joins the
    // value total, but nothing of it reaches invested, gain or basis.
    Knife eur = usd;
    eur.id = QStringLiteral("eur");
    eur.purchaseCurrency = QStringLiteral("EUR");
    eur.isFavorite = false;
    Knife unvalued = item("unvalued");
    unvalued.purchasePrice = 40; // a basis, but no value: invested, not in the gain
    Knife loser = item("loser");
    loser.purchasePrice = 200;
    loser.currentValue = 100;

    struct Case {
        const char* name;
        std::vector<Knife> items;
        // "invested" takes in each USD basis, while "basis" takes just those that also have a
        // value and is the divisor of the percentage. In the mixed case that is 270 against 230,
        // so the unvalued piece does not dilute the 30.4%.
        double value, invested, gain, basis;
        int counted;
        std::optional<QString> pill;
    };
    const std::vector<Case> cases = {
        {"usd", {usd}, 300, 230, 70, 230, 1, QStringLiteral("+$70  30.4%")},
        {"eur only", {eur}, 300, 0, 0, 0, 0, std::nullopt},
        {"no value", {unvalued}, 0, 40, 0, 0, 0, std::nullopt},
        {"mixed", {usd, eur, unvalued}, 600, 270, 70, 230, 1, QStringLiteral("+$70  30.4%")},
        {"loss", {loser}, 100, 200, -100, 200, 1, QStringLiteral("\u2212$100  50.0%")},
        {"two counted", {usd, loser}, 400, 430, -30, 430, 2, QStringLiteral("\u2212$30  7.0%")},
    };
    for (const Case& c : cases) {
        const PortfolioFigures f = portfolioFigures(knivesOf(indexVaultItems(c.items)));
        EXPECT_DOUBLE_EQ(f.value, c.value) << c.name;
        EXPECT_DOUBLE_EQ(f.invested, c.invested) << c.name;
        EXPECT_DOUBLE_EQ(f.gain, c.gain) << c.name;
        EXPECT_DOUBLE_EQ(f.basisTotal, c.basis) << c.name;
        EXPECT_EQ(f.counted, c.counted) << c.name;
        // Pieces are records, not quantities: usd holds two of its kind and still counts as one.
        EXPECT_EQ(f.pieces, static_cast<int>(c.items.size())) << c.name;
        const auto pill = portfolioPill(f);
        // With nothing counted there is no pill at all, which the optional expresses; a gain of
        // zero from a counted piece does yield one, as the next test shows.
        EXPECT_EQ(pill ? std::optional(pill->text) : std::nullopt, c.pill) << c.name;
    }
    EXPECT_EQ(portfolioFigures(knivesOf(indexVaultItems({usd, eur}))).favorites, 1);
}

TEST(VaultCollection, ThePillIsGreenAndUpFromZeroAndRedBelow) {
    PortfolioFigures f;
    f.counted = 1;
    f.basisTotal = 0; // a free piece: no percentage
    const auto even = portfolioPill(f);
    ASSERT_TRUE(even);
    EXPECT_TRUE(even->up);
    EXPECT_EQ(even->color, 0xFF49E5A6u);
    EXPECT_EQ(even->text, QStringLiteral("+$0"));
    // The basis is still 0, so the loss shows no percentage either. Cents appear because the
    // amount is not whole, and the sign is the typographic minus, not a hyphen.
    f.gain = -12.5;
    const auto down = portfolioPill(f);
    EXPECT_FALSE(down->up);
    EXPECT_EQ(down->color, 0xFFFF5252u);
    EXPECT_EQ(down->text, QStringLiteral("\u2212$12.50"));
}

TEST(VaultCollection, StatusLineNamesSortFavouritesAndLabels) {
    struct Case {
        int visible, scoped;
        VaultSort sort;
        bool favorites;
        int labels;
        const char* line;
    };
    // Favourites and labels add a part to the line just when they are in use, and one label takes
    // the singular. Zero of zero is written out like any other pair of counts.
    const Case cases[] = {
        {3, 5, VaultSort::Recent, false, 0, "3 of 5 \u00B7 Recently added"},
        {1, 5, VaultSort::Value, true, 1, "1 of 5 \u00B7 Highest value \u00B7 favorites \u00B7 1 label"},
        {0, 0, VaultSort::Invested, false, 2, "0 of 0 \u00B7 Most invested \u00B7 2 labels"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vaultStatusLine(c.visible, c.scoped, c.sort, c.favorites, c.labels),
                  QString::fromUtf8(c.line));
}

} // namespace
} // namespace dadav
