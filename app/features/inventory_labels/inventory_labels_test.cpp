// SPDX-License-Identifier: GPL-3.0-or-later
// Label items and their links, the selections, the initial selection, the fields that print on
// each stock and the printed detail texts.
#include "features/inventory_labels/inventory_labels.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using Field = InventoryLabelDetailField;
using Mode = InventoryLabelSelectionMode;

// Checks the steps that lead from a stored knife to the texts on its label, each on its own.
// Knives become label items with a link, a selection mode picks and sorts the items, the stock
// limits which detail fields print, and each remaining field is turned into text. The helpers
// build small inputs with just an id, a number and a few fixed fields, so whatever else a result
// shows was set by the test itself. No test uses the result of another.
Knife piece(const QString& id, std::optional<std::int64_t> number,
            std::optional<QString> code = std::nullopt) {
    Knife k;
    k.id = id;
    k.brand = u"Acme"_s;
    k.model = u"Falcon"_s;
    k.inventoryNo = number;
    k.labelCode = std::move(code);
    return k;
}

// Sets nothing but the id and number, so a test that fills in one detail field sees the effect of
// that field alone.
InventoryLabelItem label(const QString& id, std::int64_t number) {
    InventoryLabelItem l;
    l.id = id;
    l.inventoryNumber = number;
    return l;
}

// Keeps the order of the labels, so comparing the ids also checks the sorting.
QStringList idsOf(const std::vector<InventoryLabelItem>& labels) {
    QStringList ids;
    for (const auto& l : labels)
        ids << l.id;
    return ids;
}

TEST(InventoryLabelItems, OnlyNumberedPiecesInNumberThenIdOrderWithOneSlashAfterTheOrigin) {
    EXPECT_TRUE(buildInventoryLabelItems({piece(u"a"_s, std::nullopt)}, u"https://dadav.app"_s).empty());
    // Out of order on purpose: two pieces share number 7, one has no number, one has number 0 with
    // an empty code, and one id holds characters that a path can't carry as they are.
    const std::vector<Knife> items{
        piece(u"zz"_s, 7, u"k7m2x9"_s), piece(u"unsynced"_s, std::nullopt), piece(u"b-2"_s, 7),
        piece(u"0f3e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b"_s, 0, u""_s), piece(u"a b/é"_s, 12)};
    // The origin ends in two slashes; the links below must have exactly one before the path.
    const auto labels = buildInventoryLabelItems(items, u"https://dadav.app//"_s);
    ASSERT_EQ(labels.size(), 4u);
    // The numbers run 0, 7, 7, 12. The tie at 7 is settled by id, so "b-2" comes before "zz"
    // although it was given later.
    EXPECT_EQ(idsOf(labels),
              (QStringList{u"0f3e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b"_s, u"b-2"_s, u"zz"_s, u"a b/é"_s}));
    // Zero is a number like any other; only a missing one keeps a piece off the labels.
    EXPECT_EQ(labels[0].inventoryNumber, 0);
    // An empty code counts as no code, so the link uses the id under /vault/.
    EXPECT_EQ(labels[0].qrUrl, u"https://dadav.app/vault/0f3e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b"_s);
    EXPECT_EQ(labels[1].qrUrl, u"https://dadav.app/vault/b-2"_s);
    // A piece with a code is linked by that code under /i/, and its id does not appear.
    EXPECT_EQ(labels[2].qrUrl, u"https://dadav.app/i/k7m2x9"_s);
    // The space, the slash and the two UTF-8 bytes of é are percent-encoded. A bare slash would
    // split the id into two path segments.
    EXPECT_EQ(labels[3].qrUrl, u"https://dadav.app/vault/a%20b%2F%C3%A9"_s);
    // The characters a URI component keeps.
    EXPECT_EQ(buildInventoryLabelItems({piece(u"-_.!~*'()x"_s, 1)}, u"http://o"_s)[0].qrUrl,
              u"http://o/vault/-_.!~*'()x"_s);
}

TEST(InventoryLabelItems, FieldsAreCopiedAndTheTitleDropsEmptyParts) {
    // Every field gets a value of its own, so a field copied from the wrong source, such as blade
    // colour into scale colour, shows up.
    Knife k = piece(u"k"_s, 3);
    k.brand = u"  Spyderco "_s;
    k.model = u""_s;
    k.msrp = 250;
    k.purchasePrice = 199.5;
    k.purchaseCurrency = u"EUR"_s;
    k.acquiredDate = u"2024-01-02"_s;
    k.variant = u"Sprint"_s;
    k.scaleColor = u"Blue"_s;
    k.bladeColor = u"Black"_s;
    k.bladeSteel = u"S90V"_s;
    k.handleMaterial = u"G10"_s;
    k.serialNumber = u"0042"_s;
    k.yearOfMake = 2021;
    // at() throws on an empty list, so a build that drops the piece fails the test here instead of
    // reading past the end.
    const InventoryLabelItem l = buildInventoryLabelItems({k}, u"https://x"_s).at(0);
    // The brand is trimmed and the empty model adds no trailing space.
    EXPECT_EQ(l.title(), u"Spyderco"_s);
    EXPECT_EQ(l.msrp, 250);
    EXPECT_EQ(l.purchasePrice, 199.5);
    EXPECT_EQ(l.purchaseCurrency, u"EUR"_s);
    EXPECT_EQ(l.acquiredDate, u"2024-01-02"_s);
    EXPECT_EQ(l.variant, u"Sprint"_s);
    EXPECT_EQ(l.scaleColor, u"Blue"_s);
    EXPECT_EQ(l.bladeColor, u"Black"_s);
    EXPECT_EQ(l.bladeSteel, u"S90V"_s);
    EXPECT_EQ(l.handleMaterial, u"G10"_s);
    EXPECT_EQ(l.serialNumber, u"0042"_s);
    EXPECT_EQ(l.yearOfMake, 2021);
    InventoryLabelItem blank;
    blank.brand = u"  "_s;
    // A brand of spaces counts as empty. Qt compares a null and an empty QString as equal, so
    // either result passes.
    EXPECT_EQ(blank.title(), QString());
    blank.brand = u" Acme "_s;
    blank.model = u" Falcon "_s;
    // Each part is trimmed before joining, which leaves a single space between them.
    EXPECT_EQ(blank.title(), u"Acme Falcon"_s);
}

TEST(InventoryLabelSelection, ModesRangesInEitherOrderAndUnknownIds) {
    // In number order these are a (5), b (12), c (40) and d (41). They are given unsorted so that
    // the expected lists prove the sorting.
    const std::vector<InventoryLabelItem> labels{label(u"c"_s, 40), label(u"a"_s, 5), label(u"b"_s, 12),
                                                 label(u"d"_s, 41)};
    struct Case {
        const char* name;
        Mode mode;
        // These matter only in range mode. The last row passes 1 and 99, which span all labels,
        // with an individual selection and still gets nothing.
        std::optional<std::int64_t> from, through;
        QStringList picked;
        QStringList expected;
    };
    const Case cases[] = {
        {"all sorts a copy", Mode::all, std::nullopt, std::nullopt, {}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"range", Mode::range, 12, 40, {}, {u"b"_s, u"c"_s}},
        {"range swapped", Mode::range, 40, 12, {}, {u"b"_s, u"c"_s}},
        {"range one bound missing", Mode::range, std::nullopt, 40, {}, {}},
        {"range of one", Mode::range, 41, 41, {}, {u"d"_s}},
        {"picked, in number order",
         Mode::individual,
         std::nullopt,
         std::nullopt,
         {u"d"_s, u"nope"_s, u"a"_s},
         {u"a"_s, u"d"_s}},
        {"picked, none match", Mode::individual, 1, 99, {u"x"_s}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(selectInventoryLabels(labels, c.mode, c.from, c.through, OrderedIdSet(c.picked))),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(labels[0].id, u"c"_s); // the input stays as it was
}

TEST(InventoryLabelSelection, InitialSelectionFromTheRoute) {
    EXPECT_EQ(inventoryLabelInitialSelection(std::nullopt, std::nullopt),
              (InventoryLabelInitialSelection{Mode::all, {}}));
    // An empty list is not the same as no list: it opens individual selection with nothing picked,
    // where no list and no item means all labels.
    EXPECT_EQ(inventoryLabelInitialSelection(std::nullopt, QStringList{}),
              (InventoryLabelInitialSelection{Mode::individual, {}}));
    // The list's order is kept and its second "a" dropped. The item "b" is already in the list, so
    // it is neither added again nor moved to the front.
    EXPECT_EQ(
        inventoryLabelInitialSelection(u"b"_s, QStringList{u"a"_s, u"b"_s, u"a"_s, u"c"_s}).itemIds.ids(),
        (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(inventoryLabelInitialSelection(u"x"_s, std::nullopt),
              (InventoryLabelInitialSelection{Mode::individual, OrderedIdSet({u"x"_s})}));
}

TEST(InventoryLabelFields, PrintingOrderAndEachStocksCapacity) {
    using Stock = InventoryLabelFormat;
    // Given in the reverse of the printing order, to show that the result follows the fixed order
    // and not this one.
    const InventoryLabelDetailFields three{Field::cost, Field::serial, Field::price};
    EXPECT_EQ(effectiveInventoryDetailFields(three, Stock::roll50x30),
              (std::vector{Field::price, Field::serial, Field::cost}));
    // Both small stocks have room for three, so year and acquired, the last two in the fixed
    // order, fall away. The large sheet keeps all five.
    const InventoryLabelDetailFields five{Field::acquired, Field::year, Field::steel, Field::variant,
                                          Field::price};
    EXPECT_EQ(effectiveInventoryDetailFields(five, Stock::avery5160),
              (std::vector{Field::price, Field::variant, Field::steel}));
    EXPECT_EQ(effectiveInventoryDetailFields(five, Stock::roll50x30),
              (std::vector{Field::price, Field::variant, Field::steel}));
    EXPECT_EQ(effectiveInventoryDetailFields(five, Stock::avery5163),
              (std::vector{Field::price, Field::variant, Field::steel, Field::year, Field::acquired}));
    EXPECT_TRUE(effectiveInventoryDetailFields({}, Stock::avery5163).empty());
    // Names are what the preferences store, so each field must come back from its own name or a
    // saved choice would be lost.
    for (Field f : kInventoryLabelDetailFields)
        EXPECT_EQ(inventoryLabelDetailFieldFromName(inventoryLabelDetailFieldName(f)), f);
    // The lookup is case-sensitive: the label-like spelling is not the stored name.
    EXPECT_EQ(inventoryLabelDetailFieldFromName(u"Price"_s), std::nullopt);
    EXPECT_EQ(inventoryLabelDetailFieldLabel(Field::cost), u"Cost (coded)"_s);
}

TEST(InventoryLabelFields, PrintedTexts) {
    struct Case {
        const char* name;
        // Changes a fresh item, so a row names only the fields it is about.
        std::function<void(InventoryLabelItem&)> set;
        Field field;
        QStringList expected;
    };
    // An empty expected list means the field prints nothing. Price 0 and cost 0 are left out that
    // way, while year 0 still prints. Cost is turned into cents and rounded: 75.0 gives 7500, and
    // 0.125 is 12.5 cents and gives 13. 19.99 has no exact double, so cutting off instead of
    // rounding could lose a cent.
    const Case cases[] = {
        {"whole price", [](auto& l) { l.msrp = 1250; }, Field::price, {u"$1,250"_s}},
        {"price with cents", [](auto& l) { l.msrp = 89.5; }, Field::price, {u"$89.50"_s}},
        {"price in euros",
         [](auto& l) { l.msrp = 1234.5, l.purchaseCurrency = u"EUR"_s; },
         Field::price,
         {u"€1,234.50"_s}},
        {"price 0", [](auto& l) { l.msrp = 0; }, Field::price, {}},
        {"cost", [](auto& l) { l.purchasePrice = 75.0; }, Field::cost, {u"COA7500"_s}},
        {"cost cents", [](auto& l) { l.purchasePrice = 19.99; }, Field::cost, {u"COA1999"_s}},
        {"cost half cent", [](auto& l) { l.purchasePrice = 0.125; }, Field::cost, {u"COA13"_s}},
        {"cost 0", [](auto& l) { l.purchasePrice = 0; }, Field::cost, {}},
        {"timestamp",
         [](auto& l) { l.acquiredDate = u" 2023-04-05T10:00:00Z"_s; },
         Field::acquired,
         {u"2023-04-05"_s}},
        {"short date", [](auto& l) { l.acquiredDate = u"2023-04"_s; }, Field::acquired, {u"2023-04"_s}},
        {"blade colour",
         [](auto& l) { l.scaleColor = u"  "_s, l.bladeColor = u" Black"_s; },
         Field::color,
         {u"Black"_s}},
        {"scale colour first",
         [](auto& l) { l.scaleColor = u"Red"_s, l.bladeColor = u"Black"_s; },
         Field::color,
         {u"Red"_s}},
        {"serial", [](auto& l) { l.serialNumber = u" 0042 "_s; }, Field::serial, {u"SN 0042"_s}},
        {"blank serial", [](auto& l) { l.serialNumber = u" "_s; }, Field::serial, {}},
        {"year", [](auto& l) { l.yearOfMake = 0; }, Field::year, {u"0"_s}},
        {"variant", [](auto& l) { l.variant = u" Sprint "_s; }, Field::variant, {u"Sprint"_s}},
        {"steel key", [](auto& l) { l.bladeSteel = u"m390"_s; }, Field::steel, {u"Bohler M390"_s}},
        {"steel name", [](auto& l) { l.bladeSteel = u" CPM S35VN"_s; }, Field::steel, {u"CPM S35VN"_s}},
        {"typed steel", [](auto& l) { l.bladeSteel = u" Mystery X "_s; }, Field::steel, {u"Mystery X"_s}},
        {"placeholder steel", [](auto& l) { l.bladeSteel = u"n/a"_s; }, Field::steel, {u"n/a"_s}},
        {"blank steel", [](auto& l) { l.bladeSteel = u"  "_s; }, Field::steel, {}},
        {"handle", [](auto& l) { l.handleMaterial = u"Ti"_s; }, Field::handle, {u"Ti"_s}},
        {"nothing set", [](auto&) {}, Field::handle, {}},
    };
    for (const Case& c : cases) {
        InventoryLabelItem l = label(u"k"_s, 1);
        c.set(l);
        // One field at a time, so the expected list holds at most one text.
        EXPECT_EQ(inventoryLabelDetailSegments(l, {c.field}), c.expected) << c.name;
    }
    // Steel stays unset here, so four requested fields give three texts. Year comes before price
    // because this function does no sorting; the fixed order comes from
    // effectiveInventoryDetailFields.
    InventoryLabelItem l = label(u"k"_s, 1);
    l.msrp = 10;
    l.serialNumber = u"7"_s;
    l.yearOfMake = 2020;
    // The order of `fields`, empty ones left out.
    EXPECT_EQ(inventoryLabelDetailSegments(l, {Field::year, Field::steel, Field::price, Field::serial}),
              (QStringList{u"2020"_s, u"$10"_s, u"SN 7"_s}));
}

} // namespace
} // namespace dadav
