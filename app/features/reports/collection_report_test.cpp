// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_report.h"

#include <gtest/gtest.h>

#include <QHash>

#include <cmath>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// A report currency of two places with a table of units per US dollar; a missing rate converts to
// nothing, as the real one does.
class FakeReportMoney final : public CollectionReportMoney {
public:
    explicit FakeReportMoney(QHash<QString, double> rates)
        : m_rates(std::move(rates)) {}
    std::optional<double> convert(std::optional<double> amount, const QString& from) const override {
        if (!amount || !std::isfinite(*amount) || !m_rates.contains(from))
            return std::nullopt;
        // Goes through US dollars: 217 USD gives 217 / 1.0 * 0.5 = 108.50 pounds. The table must
        // contain GBP, since QHash::value returns 0 for an absent key and the result would be
        // zero.
        return round(*amount / m_rates.value(from) * m_rates.value(u"GBP"_s));
    }
    // Adding 0.0 turns a negative zero into a plain one. Without it, -0.001 would round to -0.0
    // and be written with a minus sign.
    double round(double amount) const override { return std::round(amount * 100) / 100 + 0.0; }
    QString format(double amount) const override { return u"£"_s + QString::number(amount, 'f', 2); }

private:
    QHash<QString, double> m_rates;
};

// At half a pound per dollar the expected pound amounts are half the dollar figures. EUR has no
// entry, which the cases with a missing rate depend on.
const FakeReportMoney kPounds({{u"USD"_s, 1.0}, {u"GBP"_s, 0.5}});

// Pieces share brand and model, so they differ only in the id and in the fields a test sets
// itself.
Knife reportPiece(const QString& id) {
    Knife k;
    k.id = id;
    k.brand = u"Acme"_s;
    k.model = u"One"_s;
    return k;
}

TEST(CollectionReport, HasThirtyColumnsWithTheirHeadings) {
    const auto& columns = collectionReportColumns();
    ASSERT_EQ(columns.size(), 30u);
    EXPECT_EQ(columns.front().key, u"brand"_s);
    // The position is checked along with the heading, because the table's order is also the order
    // of the printed columns.
    EXPECT_EQ(columns[21].heading, u"Gain / loss"_s);
    EXPECT_EQ(columns.back().heading, u"Inventory #"_s);
}

TEST(CollectionReport, CellTexts) {
    // Paid is 200 + 17 = 217 USD, or £108.50. The value of 300 USD is £150.00, which leaves a gain
    // of £41.50.
    Knife bought = reportPiece(u"a"_s);
    bought.purchasePrice = 200;
    bought.shippingCost = 17;
    bought.purchaseCurrency = u"USD"_s;
    bought.currentValue = 300;
    // The value equals the 217 USD paid, so the gain is exactly zero and must be written without a
    // plus.
    Knife even = bought;
    even.currentValue = 217;
    Knife euros = bought;
    euros.purchaseCurrency = u"EUR"_s; // no rate: Paid and Gain / loss go blank, Value stays
    // Worth £50.00 against £108.50 paid. The minus follows the pound sign because format() puts
    // the symbol in front of the signed number.
    Knife loss = bought;
    loss.currentValue = 100;
    Knife blank = reportPiece(u"b"_s);
    // White space alone counts as no value and prints as a dash.
    blank.serialNumber = u"   "_s;
    blank.bladeLengthMm = 95;
    blank.hasBox = true;
    blank.opener = u"flipper, thumb hole"_s;
    struct Case {
        const Knife* item;
        QString key;
        QString text;
    };
    // A false flag is still a value, so has_box prints "No" and not a dash. Quantity prints 1
    // although the test does not set it, as that is what a new Knife holds.
    const Case cases[] = {
        {&bought, u"purchase_price"_s, u"£108.50"_s},
        {&bought, u"current_value"_s, u"£150.00"_s},
        {&bought, u"delta"_s, u"+£41.50"_s},
        {&even, u"delta"_s, u"£0.00"_s},
        {&loss, u"delta"_s, u"£-58.50"_s},
        {&euros, u"purchase_price"_s, u"—"_s},
        {&euros, u"delta"_s, u"—"_s},
        {&euros, u"current_value"_s, u"£150.00"_s},
        {&bought, u"retail_price"_s, u"—"_s},
        {&blank, u"serial_number"_s, u"—"_s},
        {&blank, u"variant"_s, u"—"_s},
        {&blank, u"labels"_s, u"—"_s},
        {&blank, u"blade_length_mm"_s, u"95.0"_s},
        {&blank, u"has_box"_s, u"Yes"_s},
        {&bought, u"has_box"_s, u"No"_s},
        {&blank, u"opener"_s, u"Flipper; Thumb hole"_s}, // in words, as the item page shows them
        {&blank, u"quantity"_s, u"1"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collectionReportText(*c.item, c.key, kPounds), c.text) << c.key.toStdString();
}

QStringList idsOf(const std::vector<Knife>& items) {
    QStringList ids;
    for (const Knife& k : items)
        ids << k.id;
    return ids;
}

TEST(CollectionReport, SortsByLevelsWithMissingValuesLastAndIdsBreakingTies) {
    // The brands of a and b differ only in letter case, c has no value, and the value of d lies
    // between those of a and b. Each rule of the sort thus has a piece that shows it.
    Knife a = reportPiece(u"a"_s);
    a.brand = u"benchmade"_s;
    a.currentValue = 10;
    Knife b = reportPiece(u"b"_s);
    b.brand = u"Benchmade"_s;
    b.currentValue = 300;
    Knife c = reportPiece(u"c"_s);
    c.brand = u"Acme"_s;
    Knife d = reportPiece(u"d"_s);
    d.brand = u"Zed"_s;
    d.currentValue = 20;
    // Listed in reverse id order, so a tie that merely kept the input order would fail the id
    // checks.
    const std::vector<Knife> items{d, c, b, a};
    struct Case {
        std::vector<CollectionReportSort> levels;
        QStringList ids;
    };
    // c stays last in both directions of current_value because it has none. With brand descending,
    // a still precedes b: ids break ties upwards whatever the level's direction. Without levels
    // the ids alone decide.
    const Case cases[] = {
        {{{u"current_value"_s, true}}, {u"b"_s, u"d"_s, u"a"_s, u"c"_s}},
        {{{u"current_value"_s, false}}, {u"a"_s, u"d"_s, u"b"_s, u"c"_s}},
        // Case is ignored, so both Benchmades tie on brand and the value decides.
        {{{u"brand"_s, false}, {u"current_value"_s, true}}, {u"c"_s, u"b"_s, u"a"_s, u"d"_s}},
        {{{u"brand"_s, true}}, {u"d"_s, u"a"_s, u"b"_s, u"c"_s}},
        {{}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(sortedCollectionReport(items, c.levels, kPounds)), c.ids);
    // The sort returns a new list, so the caller's own must keep its order.
    EXPECT_EQ(idsOf(items), (QStringList{u"d"_s, u"c"_s, u"b"_s, u"a"_s}));
}

TEST(CollectionReport, StoredSteelsPrintAsTheirNamesAndTypedTextAsTyped) {
    struct Case {
        QString stored;
        QString text;
    };
    // Known keys and aliases print as the steel's name. Text that matches no steel prints exactly
    // as typed, trailing space included, and white space alone prints as a dash.
    const Case cases[] = {
        {u"m390"_s, u"Bohler M390"_s},
        {u"s35vn"_s, u"CPM S35VN"_s},
        {u"CPM-S35VN"_s, u"CPM S35VN"_s}, // an alias names the same steel
        {u"Mystery X "_s, u"Mystery X "_s},
        {u"N/A"_s, u"N/A"_s},
        {u"  "_s, u"—"_s},
    };
    for (const Case& c : cases) {
        Knife k = reportPiece(u"a"_s);
        k.bladeSteel = c.stored;
        EXPECT_EQ(collectionReportText(k, u"blade_steel"_s, kPounds), c.text) << c.stored.toStdString();
    }
    // The order follows the printed names: Bohler M390, Cobalt special, CPM S35VN (the keys would give
    // cobalt, m390, s35vn).
    Knife m = reportPiece(u"m"_s);
    m.bladeSteel = u"m390"_s;
    Knife s = reportPiece(u"s"_s);
    s.bladeSteel = u"s35vn"_s;
    Knife t = reportPiece(u"t"_s);
    t.bladeSteel = u"Cobalt special"_s;
    // The input is the reverse of the expected order. Ids alone would put s before t, so only the
    // printed names give this result.
    EXPECT_EQ(idsOf(sortedCollectionReport({s, t, m}, {{u"blade_steel"_s, false}}, kPounds)),
              (QStringList{u"m"_s, u"t"_s, u"s"_s}));
}

TEST(CollectionReport, VocabularyKeysPrintAsTheirNames) {
    Knife k = reportPiece(u"a"_s);
    k.category = u"pen"_s;
    k.condition = u"very_good"_s;
    k.hasBox = true;
    k.boxCondition = u"worn"_s;
    k.bladeShape = u"drop_point"_s;
    k.bladeGrind = u"full_flat"_s;
    k.lockType = u"frame_lock"_s;
    // One text holds several keys separated by commas. Each is put into words on its own, and the
    // cell joins them with "; ".
    k.opener = u"thumb_stud, flipper_tab"_s;
    k.bearings = u"ceramic_ball"_s;
    k.handleMaterial = u"g10"_s;
    // Some names are more than the key with capitals and spaces: pen prints as "Pen / Pencil" and
    // g10 as "G-10".
    const struct {
        QString column;
        QString text;
    } cases[] = {
        {u"category"_s, u"Pen / Pencil"_s},
        {u"condition"_s, u"Very Good"_s},
        {u"box_condition"_s, u"Worn"_s},
        {u"blade_shape"_s, u"Drop Point"_s},
        {u"blade_grind"_s, u"Full Flat"_s},
        {u"lock_type"_s, u"Frame Lock"_s},
        {u"opener"_s, u"Thumb Stud; Flipper Tab"_s},
        {u"bearings"_s, u"Ceramic Ball"_s},
        {u"handle_material"_s, u"G-10"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collectionReportText(k, c.column, kPounds), c.text) << c.column.toStdString();
    // A condition of the member's own words prints as written.
    k.condition = u"Carried, honest wear"_s;
    EXPECT_EQ(collectionReportText(k, u"condition"_s, kPounds), u"Carried, honest wear"_s);
}

} // namespace
} // namespace dadav
