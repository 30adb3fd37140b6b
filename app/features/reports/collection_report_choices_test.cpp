// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_report_choices.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Dollars at face value, two places.
class DollarMoney final : public CollectionReportMoney {
public:
    std::optional<double> convert(std::optional<double> amount, const QString& from) const override {
        // An amount in any currency but USD becomes none, which is how the interface reports a
        // missing rate.
        return amount && from == u"USD"_s ? amount : std::nullopt;
    }
    double round(double amount) const override { return amount; }
    QString format(double amount) const override { return u"$"_s + QString::number(amount, 'f', 2); }
};

TEST(CollectionReportChoices, ColumnsKeepTableOrderAndStopAtTen) {
    CollectionReportChoices choices;
    EXPECT_EQ(reportColumnsInOrder(choices.columns),
              (QStringList{u"brand"_s, u"model"_s, u"variant"_s, u"blade_steel"_s, u"condition"_s,
                           u"quantity"_s, u"purchase_price"_s, u"current_value"_s}));
    // Eight columns are chosen by default, so two additions reach the limit of ten before the
    // refusal is tried.
    EXPECT_TRUE(toggleReportColumn(choices.columns, u"inventory_no"_s));
    EXPECT_TRUE(toggleReportColumn(choices.columns, u"category"_s));
    ASSERT_EQ(choices.columns.size(), 10);
    // category was added last, yet it lands at index 3, between variant and blade_steel.
    EXPECT_EQ(reportColumnsInOrder(choices.columns).at(3), u"category"_s)
        << "table order, not the order chosen";
    EXPECT_FALSE(toggleReportColumn(choices.columns, u"labels"_s)) << "an eleventh is refused";
    EXPECT_TRUE(toggleReportColumn(choices.columns, u"brand"_s)) << "a chosen one can still go";
    EXPECT_EQ(choices.columns.size(), 9);
}

TEST(CollectionReportChoices, SortRowsOfferTheirOwnAndUnusedColumns) {
    const std::vector<CollectionReportSort> levels{{u"brand"_s, false}, {u"model"_s, true}};
    const QStringList first = reportSortOptions(levels, 0);
    const QStringList second = reportSortOptions(levels, 1);
    // Of the 30 columns only the one held by the other level is withheld, which leaves 29. Row 0
    // keeps its own brand in front; row 1 loses brand, so its own model moves to the front.
    EXPECT_EQ(first.size(), 29);
    EXPECT_EQ(first.front(), u"brand"_s);
    EXPECT_FALSE(first.contains(u"model"_s));
    EXPECT_EQ(second.front(), u"model"_s);
    EXPECT_FALSE(second.contains(u"brand"_s));
    EXPECT_EQ(nextReportSortLevel(levels), (CollectionReportSort{u"variant"_s, false}));

    // With a level on each column nothing is left unused, so no further level can be offered.
    std::vector<CollectionReportSort> all;
    for (const CollectionReportColumn& column : collectionReportColumns())
        all.push_back({column.key, false});
    EXPECT_EQ(nextReportSortLevel(all), std::nullopt);
}

TEST(CollectionReportChoices, FileNameAndPreview) {
    EXPECT_EQ(collectionReportFileName(QDate(2026, 3, 4)), u"dadav-collection-2026-03-04.pdf"_s);

    std::vector<Knife> items;
    // Models run backwards from H to A while values rise from 0 to 70. The default sort by brand,
    // then model, therefore reverses the list: item 7, model A at $70.00, comes first.
    for (int i = 0; i < 8; ++i) {
        Knife k;
        k.id = QString::number(i);
        k.brand = u"Brand"_s;
        k.model = QString(QChar(u'H' - i));
        k.currentValue = 10.0 * i;
        items.push_back(k);
    }
    // Item 2 has model F, sixth in the order A to H, so it is the last piece the preview shows.
    items[2].variant = u"Black"_s;
    CollectionReportChoices choices;
    choices.columns = {u"current_value"_s, u"brand"_s};
    const std::vector<ReportPreviewLine> preview = collectionReportPreview(items, choices, DollarMoney());
    ASSERT_EQ(preview.size(), 6u);
    EXPECT_EQ(preview[0], (ReportPreviewLine{u"Brand A "_s, u"Brand: Brand \u00B7 Value: $70.00"_s}));
    EXPECT_EQ(preview[5].title, u"Brand F Black"_s);

    // Without columns the cells are empty, but the piece keeps its preview line.
    choices.columns.clear();
    EXPECT_EQ(collectionReportPreview(items, choices, DollarMoney())[0].cells, QString());
}

} // namespace
} // namespace dadav
