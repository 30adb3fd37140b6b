// SPDX-License-Identifier: GPL-3.0-or-later
// The labels screen's stored choices (missing, unknown and wrongly typed values), the range bounds,
// the counts and their plurals, and the detail checklist per stock.
#include "features/inventory_labels/inventory_labels_screen_state.h"

#include "core/prefs/preferences.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using Stock = InventoryLabelFormat;
using Printer = InventoryRollPrinter;
using Field = InventoryLabelDetailField;

// Runs the screen-state functions on plain values and compares what they return, without building
// a window. Stored choices go through an in-memory preference store: a case writes raw keys and
// the loaders read them back as optional values or field sets. Range texts, counts and checked
// fields are passed straight in, and the results are whole sentences, label lists or checklist
// rows. The tests share no state, so they can run in any order.
TEST(InventoryLabelsStoredChoices, MissingUnknownAndWronglyTypedValues) {
    struct Case {
        // Streamed into the failure message, because all rows run through the same two
        // expectations.
        const char* name;
        std::function<void(Preferences&)> store;
        std::optional<Stock> stock;
        std::optional<Printer> printer;
    };
    const Case cases[] = {
        {"nothing stored", [](Preferences&) {}, std::nullopt, std::nullopt},
        {"both",
         [](Preferences& p) {
             p.setString(kInventoryLabelsFormatKey, u"5163"_s),
                 p.setString(kInventoryLabelsRollPrinterKey, u"portrait"_s);
         },
         Stock::avery5163, Printer::portrait},
        {"unknown stock",
         [](Preferences& p) {
             // "5161" is a text but names no known stock, so only the stock stays empty and the
             // reading goes on to the printer.
             p.setString(kInventoryLabelsFormatKey, u"5161"_s),
                 p.setString(kInventoryLabelsRollPrinterKey, u"phomemo"_s);
         },
         std::nullopt, Printer::phomemo},
        {"stock not a text",
         [](Preferences& p) {
             // The digits match a stock name, but the value is an integer. That ends the reading
             // at the first key, so even the valid printer name after it is not found.
             p.setInt(kInventoryLabelsFormatKey, 5163),
                 p.setString(kInventoryLabelsRollPrinterKey, u"phomemo"_s);
         },
         std::nullopt, std::nullopt},
        {"printer not a text",
         [](Preferences& p) {
             // The stock is read before the printer, so it is kept when the printer key holds a
             // bool.
             p.setString(kInventoryLabelsFormatKey, u"roll50x30"_s),
                 p.setBool(kInventoryLabelsRollPrinterKey, true);
         },
         Stock::roll50x30, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps the keys of one case from showing up in the next.
        InMemoryPreferences prefs;
        c.store(prefs);
        const InventoryLabelStoredStock found = loadInventoryLabelStockPreferences(prefs);
        EXPECT_EQ(found.stock, c.stock) << c.name;
        EXPECT_EQ(found.printer, c.printer) << c.name;
    }

    InMemoryPreferences prefs;
    EXPECT_TRUE(loadInventoryLabelDetailFields(prefs).empty());
    // The unknown name is dropped, the repeated "cost" counts once, and price comes back although
    // it was stored after cost.
    prefs.setStringList(kInventoryLabelsDetailFieldsKey, {u"cost"_s, u"bogus"_s, u"price"_s, u"cost"_s});
    EXPECT_EQ(loadInventoryLabelDetailFields(prefs), (InventoryLabelDetailFields{Field::price, Field::cost}));
    // Replaces the list with a single text. Though it is a valid field name, it is not taken as a
    // list of one.
    prefs.setString(kInventoryLabelsDetailFieldsKey, u"price"_s);
    EXPECT_TRUE(loadInventoryLabelDetailFields(prefs).empty());
    EXPECT_EQ(inventoryLabelDetailFieldNames({Field::cost, Field::serial, Field::price}),
              (QStringList{u"price"_s, u"serial"_s, u"cost"_s}));
}

TEST(InventoryLabelsChoices, RangeFieldsFallBackToTheLowestAndHighestNumbers) {
    std::vector<InventoryLabelItem> labels;
    // The lowest number, 5, is neither first nor last, so a bound taken from the first label would
    // give 30 and fail.
    for (std::int64_t n : {30, 12, 40, 5, 41}) {
        InventoryLabelItem l;
        l.id = QString::number(n);
        l.inventoryNumber = n;
        labels.push_back(l);
    }
    EXPECT_EQ(inventoryLabelRangeBound(u""_s, labels, true), 5);
    EXPECT_EQ(inventoryLabelRangeBound(u"abc"_s, labels, true), 5);
    // Spaces around an integer are ignored, so this is 12 and not the fallback 5.
    EXPECT_EQ(inventoryLabelRangeBound(u" 12 "_s, labels, true), 12);
    // A decimal is no integer, and with `lowest` false the fallback is the highest number, 41.
    EXPECT_EQ(inventoryLabelRangeBound(u"1.5"_s, labels, false), 41);
    // Without labels there is no lowest number to fall back to, so the bound is missing.
    EXPECT_EQ(inventoryLabelRangeBound(u""_s, {}, true), std::nullopt);
    InventoryLabelChoices choices;
    choices.mode = InventoryLabelSelectionMode::range;
    // Both fields are still empty, so the bounds become 5 and 41 and take in all five labels.
    EXPECT_EQ(inventoryLabelSelection(labels, choices).size(), 5u);
    choices.fromText = u"40"_s;
    choices.throughText = u"12"_s;
    // From 40 through 12 is read as 12 through 40, which gives 12, 30 and 40 in rising order.
    const auto picked = inventoryLabelSelection(labels, choices);
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked.front().inventoryNumber, 12);
    EXPECT_EQ(picked.back().inventoryNumber, 40);
    // Each bound falls back by itself: the unreadable one becomes 5 while the other stays 30.
    choices.fromText = u"letters"_s;
    choices.throughText = u"30"_s;
    EXPECT_EQ(inventoryLabelSelection(labels, choices).size(), 3u); // 5, 12, 30
}

TEST(InventoryLabelsTexts, CountsPluralsNamesAndAdvice) {
    EXPECT_EQ(inventoryLabelsWaitingNotice(1),
              u"1 item is waiting for an inventory number. Refresh after syncing to include it."_s);
    EXPECT_EQ(inventoryLabelsWaitingNotice(3),
              u"3 items are waiting for an inventory number. Refresh after syncing to include them."_s);
    // Zero takes the plural in both halves.
    EXPECT_EQ(inventoryLabelsSummary(0, 0, Stock::avery5160), u"0 labels · 0 sheets"_s);
    EXPECT_EQ(inventoryLabelsSummary(31, 2, Stock::avery5160), u"31 labels · 2 sheets"_s);
    EXPECT_EQ(inventoryLabelsSummary(1, 1, Stock::avery5163), u"1 label · 1 sheet"_s);
    // On the roll the second figure is still the page count, but it is worded as labels.
    EXPECT_EQ(inventoryLabelsSummary(3, 3, Stock::roll50x30), u"3 labels · 3 labels"_s);
    EXPECT_EQ(inventoryLabelsSummary(1, 1, Stock::roll50x30), u"1 label · 1 label"_s);
    EXPECT_EQ(inventoryLabelsAllLine(1), u"1 numbered items selected"_s);
    EXPECT_EQ(inventoryLabelsPrintText(1), u"Print 1 label"_s);
    EXPECT_EQ(inventoryLabelsPrintText(12), u"Print 12 labels"_s);
    EXPECT_EQ(inventoryLabelsFileName(12), u"dadav-labels-12.pdf"_s);
    EXPECT_EQ(inventoryLabelsJobName(Stock::roll50x30), u"DADAV Thermal roll inventory labels"_s);
    EXPECT_EQ(inventoryLabelsShareText(Stock::roll50x30), u"Share PDF (NIIMBOT and other apps)"_s);
    EXPECT_EQ(inventoryLabelsShareText(Stock::avery5163), u"Share PDF"_s);
    EXPECT_EQ(inventoryLabelFormatLine(Stock::avery5160), u"30 labels · 2⅝ × 1 in"_s);
    EXPECT_TRUE(inventoryLabelsAdvice(Stock::roll50x30, Printer::phomemo)
                    .startsWith(u"Pick the driver's 48 × 30 mm media (it lists as 58(48mm)x30mm)"_s));
    EXPECT_TRUE(
        inventoryLabelsAdvice(Stock::roll50x30, Printer::standard)
            .endsWith(u"— don't create a custom size. Print at 100% / Actual Size, and turn off “Fit to "
                      "page”. For a Bluetooth-only printer such as a NIIMBOT, use Share instead and print "
                      "from its own app."_s));
}

TEST(InventoryLabelsTexts, TheChecklistMarksWhatWontFitAndLimitsNewChecks) {
    // Four fields are one more than the small Avery sheet prints and two fewer than the large one
    // does.
    const InventoryLabelDetailFields four{Field::price, Field::variant, Field::color, Field::steel};
    const InventoryLabelFieldChecklist big = inventoryLabelFieldChecklist(four, Stock::avery5163);
    EXPECT_EQ(big.countLine, u"4 of 6 extra fields on this stock."_s);
    EXPECT_FALSE(big.countLineWarns);
    EXPECT_TRUE(
        std::all_of(big.rows.begin(), big.rows.end(), [](const auto& r) { return r.enabled && !r.wontFit; }));

    // With room for three, price, variant and colour print. Steel comes fourth in the fixed order,
    // so it is the one marked.
    const InventoryLabelFieldChecklist small = inventoryLabelFieldChecklist(four, Stock::avery5160);
    EXPECT_EQ(small.countLine,
              u"3 of 4 checked fields print on this stock; 1 won't print. Larger sheets fit more."_s);
    EXPECT_TRUE(small.countLineWarns);
    // The checklist has a row for every field, checked or not, so a row's index follows from the
    // fixed order.
    ASSERT_EQ(small.rows.size(), 9u);
    EXPECT_EQ(small.rows[3].title, u"Blade steel"_s);
    EXPECT_TRUE(small.rows[3].wontFit);
    EXPECT_TRUE(small.rows[3].enabled); // a checked row can always be unchecked
    EXPECT_FALSE(small.rows[2].wontFit);
    // This row is unchecked and the three places are taken, so it can't be checked now.
    EXPECT_FALSE(small.rows[4].enabled);
    EXPECT_FALSE(small.explainsCost);

    const InventoryLabelFieldChecklist two =
        inventoryLabelFieldChecklist({Field::cost, Field::year}, Stock::roll50x30);
    EXPECT_EQ(two.countLine, u"2 of 3 extra fields on this stock."_s);
    // Two of three places are used, so an unchecked row such as this one can still be checked.
    EXPECT_TRUE(two.rows[0].enabled);
    // The explanation depends on cost being checked; the four fields above lack it and get none.
    EXPECT_TRUE(two.explainsCost);
}

} // namespace
} // namespace dadav
