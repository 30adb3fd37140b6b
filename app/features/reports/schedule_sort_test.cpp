// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/schedule_sort.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks how the insurance schedule orders its pieces: the menu list with its labels and text
// forms, the full result of each order, and the agreement between the sort and the pairwise
// comparison. Pieces start with just an id, a brand and a model, and a test fills in the other
// fields it needs. The ids then show where each piece ended up.
Knife schedulePiece(const QString& id, const QString& brand, const QString& model) {
    Knife k;
    k.id = id;
    k.brand = brand;
    k.model = model;
    return k;
}

// Takes the list by value because sortForSchedule() reorders in place; the caller's list keeps its
// order and can serve the next case.
QStringList idsInOrder(std::vector<Knife> items, ScheduleSort sort) {
    sortForSchedule(items, sort);
    QStringList ids;
    for (const Knife& k : items)
        ids << k.id;
    return ids;
}

TEST(ScheduleSort, MenuOrderLabelsAndTextForms) {
    const std::vector<ScheduleSort>& sorts = scheduleSorts();
    QStringList labels;
    QStringList texts;
    for (const ScheduleSort s : sorts) {
        labels << scheduleSortLabel(s);
        texts << scheduleSortText(s);
    }
    EXPECT_EQ(labels, (QStringList{u"Brand, model"_s, u"Steel"_s, u"Acquired (newest first)"_s,
                                   u"Highest value"_s, u"Most invested"_s, u"Recently added"_s}));
    EXPECT_EQ(texts,
              (QStringList{u"ScheduleSort.brandModel"_s, u"ScheduleSort.steel"_s, u"ScheduleSort.acquired"_s,
                           u"ScheduleSort.value"_s, u"ScheduleSort.invested"_s, u"ScheduleSort.recent"_s}));
}

TEST(ScheduleSort, EachOrderWithMissingValuesLastAndNamesBreakingTies) {
    // a and d tie on every key but the name; b and c carry the odd values.
    Knife a = schedulePiece(u"a"_s, u"Spyderco"_s, u"Para 3"_s);
    a.bladeSteel = u"s30v"_s;
    a.acquiredDate = u"2023-05-01"_s;
    // Zero is a real amount and ranks above a missing one, which counts as -1. By value the pieces
    // read 250, 0, 0, -1, so c comes last although it has no amount at all.
    a.currentValue = 0.0;
    a.purchasePrice = 90; // dollars
    a.createdAt = u"2024-01-02T00:00:00.000001+00:00"_s;
    // The lower-case brand matters: by raw character codes "benchmade" would follow "Spyderco",
    // but lower-cased it sits between Benchmade Adamas and Chris Reeve. With no acquired date and
    // no creation time, b also ends last in those two orders.
    Knife b = schedulePiece(u"b"_s, u"benchmade"_s, u"Bugout"_s);
    b.bladeSteel = u"M390"_s;
    b.currentValue = 250.0;
    b.purchasePrice = 100;
    b.purchaseCurrency = u"JPY"_s; // compared as stored, never converted
    Knife c = schedulePiece(u"c"_s, u"Chris Reeve"_s, u"Sebenza"_s);
    c.bladeSteel = u"CPM-S35VN"_s;
    c.acquiredDate = u"2024-11-30"_s;
    c.createdAt = u"2024-06-01T00:00:00+00:00"_s;
    Knife d = schedulePiece(u"d"_s, u"Benchmade"_s, u"Adamas"_s);
    d.bladeSteel = u"S30V"_s;
    d.acquiredDate = u"2023-05-01"_s;
    d.currentValue = 0.0;
    d.purchasePrice = 90;
    d.createdAt = u"2024-01-02T00:00:00.000001+00:00"_s;
    const std::vector<Knife> items{a, b, c, d};

    struct Case {
        ScheduleSort sort;
        QStringList order;
    };
    const Case cases[] = {
        {ScheduleSort::brandModel, {u"d"_s, u"b"_s, u"c"_s, u"a"_s}},
        {ScheduleSort::steel, {u"c"_s, u"b"_s, u"d"_s, u"a"_s}},
        {ScheduleSort::acquired, {u"c"_s, u"d"_s, u"a"_s, u"b"_s}},
        {ScheduleSort::value, {u"b"_s, u"d"_s, u"a"_s, u"c"_s}},
        {ScheduleSort::invested, {u"b"_s, u"d"_s, u"a"_s, u"c"_s}},
        {ScheduleSort::recent, {u"c"_s, u"d"_s, u"a"_s, u"b"_s}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(idsInOrder(items, each.sort), each.order) << scheduleSortText(each.sort).toStdString();
        // The pairwise comparison agrees with the sort.
        for (qsizetype i = 1; i < each.order.size(); ++i) {
            const auto find = [&](const QString& id) {
                return *std::find_if(items.begin(), items.end(), [&](const Knife& k) { return k.id == id; });
            };
            // Strictly below zero, so a pair that ties on its main key, such as d and a, must
            // still be decided by the names: Benchmade before Spyderco.
            EXPECT_LT(scheduleSortCompare(each.sort, find(each.order[i - 1]), find(each.order[i])), 0)
                << scheduleSortText(each.sort).toStdString() << " at " << i;
        }
    }
}

// Other fields keep their defaults and the ids differ, so a zero here also shows that the id is no
// tie-breaker.
TEST(ScheduleSort, BrandAndModelInAnotherCaseTie) {
    const Knife upper = schedulePiece(u"1"_s, u"BENCHMADE"_s, u"Bugout"_s);
    const Knife lower = schedulePiece(u"2"_s, u"benchmade"_s, u"BUGOUT"_s);
    for (const ScheduleSort s : scheduleSorts())
        EXPECT_EQ(scheduleSortCompare(s, upper, lower), 0) << scheduleSortText(s).toStdString();
}

} // namespace
} // namespace dadav
