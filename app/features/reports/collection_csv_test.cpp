// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_csv.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Tests the CSV export through its public functions: the header, the selection, the formula guard
// and quoting, the text of each kind of value, and the match between the single-column read and
// the whole map. csvPiece makes a small piece whose brand carries its id, so that a line can be
// traced back to its piece. cellOf exports one piece and cuts its line into cells, which lets a
// test name a column instead of counting commas.
Knife csvPiece(const QString& id) {
    Knife k;
    k.id = id;
    k.brand = u"Brand "_s + id;
    k.model = u"M"_s;
    k.bladeSteel = u"S30V"_s;
    return k;
}

// Cuts at every CR LF, even one inside quotes, so it suits values without that pair. A lone LF, as
// in "two\nlines", doesn't split the line.
QStringList csvLines(const QString& csv) {
    return csv.split(u"\r\n"_s);
}

// The cell of `column` in the first data line (cells here hold no commas outside quotes).
QString cellOf(const Knife& k, const QString& column) {
    const QStringList rows = csvLines(collectionCsv({k}));
    EXPECT_EQ(rows.size(), 2);
    const int index = static_cast<int>(collectionCsvColumns().indexOf(column));
    EXPECT_GE(index, 0) << column.toStdString();
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (const QChar c : rows.at(1)) {
        // A quote flips the state and also stays in the cell's text, so a quoted cell comes back
        // with its quotes. A doubled quote flips twice and leaves the state as it was.
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell has no comma after it, so the loop never stores it.
    cells << cell;
    EXPECT_EQ(cells.size(), 61);
    // QStringList::value gives an empty string for an index out of range, so a wrong column name
    // fails the checks above without a crash.
    return cells.value(index);
}

TEST(CollectionCsv, HeaderAloneWithoutLineEndForNoMatchingItems) {
    const QString header = collectionCsvColumns().join(u',');
    EXPECT_EQ(collectionCsvColumns().size(), 61);
    EXPECT_TRUE(header.startsWith(u"category,brand,model,variant,quantity,serial_number,"_s));
    EXPECT_TRUE(header.endsWith(u",updated_at,current_value_currency"_s));
    EXPECT_EQ(collectionCsv({}), header);
    EXPECT_EQ(collectionCsv({csvPiece(u"a"_s)}, QSet<QString>{u"zz"_s}), header);
}

TEST(CollectionCsv, SelectionKeepsItemOrderAndSkipsUnknownIds) {
    const std::vector<Knife> items{csvPiece(u"a"_s), csvPiece(u"b"_s), csvPiece(u"c"_s)};
    // "c" is named before "a" and a QSet keeps no order, so the a, c order checked below can come
    // from the items alone.
    const QStringList rows = csvLines(collectionCsv(items, QSet<QString>{u"c"_s, u"a"_s, u"missing"_s}));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.at(1).startsWith(u"knife,Brand a,"_s));
    EXPECT_TRUE(rows.at(2).startsWith(u"knife,Brand c,"_s));
    EXPECT_FALSE(collectionCsv(items).endsWith(u"\n"_s));
}

TEST(CollectionCsv, GuardsFormulasAndQuotesCells) {
    struct Case {
        QString notes;
        QString cell;
    };
    const Case cases[] = {
        {u"=SUM(A1)"_s, u"'=SUM(A1)"_s},
        {u"  @cmd"_s, u"'  @cmd"_s},
        {u"+1"_s, u"'+1"_s},
        {u"\tx"_s, u"'\tx"_s},
        {u"two\nlines"_s, u"\"two\nlines\""_s},
        {u"a, b"_s, u"\"a, b\""_s},
        {u"say \"hi\""_s, u"\"say \"\"hi\"\"\""_s},
        // Guarded first, then quoted: the quote comes before the apostrophe.
        {u"\nlead"_s, u"\"'\nlead\""_s},
        {u"plain"_s, u"plain"_s},
    };
    for (const Case& c : cases) {
        Knife k = csvPiece(u"a"_s);
        k.notes = c.notes;
        const QStringList rows = collectionCsv({k}).split(u"\r\n"_s);
        ASSERT_EQ(rows.size(), 2) << c.notes.toStdString();
        // The column "notes" is neither first nor last, so its cell stands between two commas.
        // Including them in the search proves that nothing was added around the cell.
        EXPECT_TRUE(rows.at(1).contains(u","_s + c.cell + u","_s)) << rows.at(1).toStdString();
    }
    Knife minus = csvPiece(u"a"_s);
    minus.brand = u"-"_s;
    EXPECT_EQ(cellOf(minus, u"brand"_s), u"'-"_s);
}

TEST(CollectionCsv, WritesNumbersBooleansListsAndTheFixedCurrency) {
    Knife k = csvPiece(u"a"_s);
    // A negative number shows that the guard passes numbers by; as text it would come out as
    // '-5.0.
    k.soldFees = -5;
    k.purchasePrice = 95;
    k.currentValue = 12.5;
    k.quantity = 2;
    k.yearOfMake = 2019;
    k.hasBox = true;
    // The trailing comma leaves an empty entry, which must not show up as "thumb stud; flipper; ".
    k.opener = u"thumb stud, flipper,"_s;
    // Differs from USD on purpose: the purchase currency follows the piece while
    // current_value_currency stays fixed.
    k.purchaseCurrency = u"EUR"_s;
    k.labels = {KnifeLabel{u"l1"_s, u"EDC"_s, u"slate"_s}, KnifeLabel{u"l2"_s, u"Safe"_s, u"slate"_s}};
    k.inventoryNo = 7;
    k.createdAt = u"2026-01-02T03:04:05Z"_s;
    struct Case {
        QString column;
        QString cell;
    };
    const Case cases[] = {
        {u"sold_fees"_s, u"-5.0"_s},
        {u"purchase_price"_s, u"95.0"_s},
        {u"current_value"_s, u"12.5"_s},
        {u"quantity"_s, u"2"_s},
        {u"year_of_make"_s, u"2019"_s},
        {u"has_box"_s, u"true"_s},
        {u"is_favorite"_s, u"false"_s},
        {u"opener"_s, u"thumb stud; flipper"_s},
        {u"labels"_s, u"EDC; Safe"_s},
        {u"inventory_no"_s, u"7"_s},
        {u"created_at"_s, u"2026-01-02T03:04:05Z"_s},
        {u"purchase_currency"_s, u"EUR"_s},
        {u"current_value_currency"_s, u"USD"_s},
        {u"variant"_s, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellOf(k, c.column), c.cell) << c.column.toStdString();
}

TEST(CollectionCsv, OneColumnReadsAsTheWholeMapHasIt) {
    Knife full = csvPiece(u"f"_s);
    full.category = u"fixed_blade"_s;
    full.variant = u"Black"_s;
    full.serialNumber = u"SN-1"_s;
    full.bladeShape = u"drop point"_s;
    full.bladeGrind = u"flat"_s;
    full.handleMaterial = u"G10"_s;
    full.lockType = u"liner"_s;
    full.opener = u" thumb stud ,, flipper"_s;
    full.bearings = u"ceramic"_s;
    full.condition = u"mint"_s;
    full.hasBox = true;
    full.boxCondition = u"worn"_s;
    full.bladeLengthMm = 95;
    full.bladeThicknessMm = 3.5;
    full.weightG = 101.2;
    full.quantity = 3;
    full.acquiredFrom = u"Shop"_s;
    full.acquiredDate = u"2024-02-03"_s;
    full.referenceNumber = u"INV 9"_s;
    full.inventoryNo = 12;
    full.labelCode = u"a1b2c3"_s;
    full.clipMaterial = u"Ti"_s;
    full.currentValueLow = 10;
    full.createdAt = u"2024-01-01T00:00:00+00:00"_s;
    full.updatedAt = u"2024-01-02T00:00:00.5+00:00"_s;
    full.labels = {KnifeLabel{u"l1"_s, u"EDC"_s, u"slate"_s}};
    // The default piece covers unset fields, where null and the empty string could be mixed up;
    // the full one covers real values. Going through every column tests the direct reads as well
    // as the fallback to the whole map.
    for (const Knife& k : {full, Knife{}}) {
        const Json values = collectionExportValues(k);
        for (const QString& column : collectionCsvColumns()) {
            const Json* expected = json::member(values, column.toStdString());
            EXPECT_EQ(collectionExportValue(k, column), expected ? *expected : Json(nullptr))
                << column.toStdString();
        }
    }
}

} // namespace
} // namespace dadav
