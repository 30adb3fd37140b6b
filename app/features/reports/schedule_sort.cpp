// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/schedule_sort.h"

#include <algorithm>

namespace dadav {

namespace {

// Orders items for the schedule by a chosen key, with brand and then model breaking ties, and
// gives each order its label and text form. Comparisons return -1, 0 or 1, and a zero from the key
// passes the decision on to the names. The pairwise comparison and the whole-list sort apply the
// same rules by separate code, so a change to one has to be made in the other.
template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareText(const QString& a, const QString& b) {
    // QString::compare promises only the sign of its result, so comparing it with 0 brings it down
    // to -1, 0 or 1.
    return threeWay(QString::compare(a, b, Qt::CaseSensitive), 0);
}

int byName(const Knife& a, const Knife& b) {
    if (const int brand = compareText(a.brand.toLower(), b.brand.toLower()))
        return brand;
    return compareText(a.model.toLower(), b.model.toLower());
}

// The order's own comparison, before the tie-break.
int byKey(ScheduleSort sort, const Knife& a, const Knife& b) {
    switch (sort) {
    case ScheduleSort::brandModel:
        // Always a tie, which leaves the whole decision to the brand and model comparison that
        // follows.
        return 0;
    case ScheduleSort::steel:
        return compareText(a.bladeSteel.toLower(), b.bladeSteel.toLower());
    case ScheduleSort::acquired:
        // The swapped arguments put the greatest text first. A missing date becomes an empty
        // string, which is less than any other text and so lands last.
        return compareText(b.acquiredDate.value_or(QString()), a.acquiredDate.value_or(QString()));
    case ScheduleSort::value:
        // A missing value counts as -1, so an item valued at 0 still comes before one without a
        // value.
        return threeWay(b.currentValue.value_or(-1), a.currentValue.value_or(-1));
    case ScheduleSort::invested:
        return threeWay(b.purchasePrice.value_or(-1), a.purchasePrice.value_or(-1));
    case ScheduleSort::recent:
        return compareText(b.createdAt.value_or(QString()), a.createdAt.value_or(QString()));
    }
    return 0;
}

} // namespace

const std::vector<ScheduleSort>& scheduleSorts() {
    static const std::vector<ScheduleSort> sorts = {ScheduleSort::brandModel, ScheduleSort::steel,
                                                    ScheduleSort::acquired,   ScheduleSort::value,
                                                    ScheduleSort::invested,   ScheduleSort::recent};
    return sorts;
}

QString scheduleSortLabel(ScheduleSort sort) {
    switch (sort) {
    case ScheduleSort::brandModel:
        return QStringLiteral("Brand, model");
    case ScheduleSort::steel:
        return QStringLiteral("Steel");
    case ScheduleSort::acquired:
        return QStringLiteral("Acquired (newest first)");
    case ScheduleSort::value:
        return QStringLiteral("Highest value");
    case ScheduleSort::invested:
        return QStringLiteral("Most invested");
    case ScheduleSort::recent:
        return QStringLiteral("Recently added");
    }
    return {};
}

QString scheduleSortText(ScheduleSort sort) {
    // Indexed by the enumerator's number, so the names must stay in the enum's declaration order
    // and a new enumerator needs its name at the same position.
    static const char* const names[] = {"brandModel", "steel", "acquired", "value", "invested", "recent"};
    return QStringLiteral("ScheduleSort.") + QLatin1StringView(names[static_cast<int>(sort)]);
}

int scheduleSortCompare(ScheduleSort sort, const Knife& a, const Knife& b) {
    if (const int key = byKey(sort, a, b))
        return key;
    return byName(a, b);
}

void sortForSchedule(std::vector<Knife>& items, ScheduleSort sort) {
    // Lower-cased texts are made once per item rather than in every comparison.
    struct Keyed {
        QString steel;
        QString brand;
        QString model;
        // Position in the unsorted items; it reaches the fields that are not copied here and later
        // picks the item to move.
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    // The steel text is filled only for the steel order, the one case that reads it.
    for (std::size_t i = 0; i < items.size(); ++i)
        keyed.push_back({sort == ScheduleSort::steel ? items[i].bladeSteel.toLower() : QString(),
                         items[i].brand.toLower(), items[i].model.toLower(), i});
    // Only the small keys are swapped. The items must stay in place meanwhile, since the
    // comparison looks them up by index.
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
        const int key = sort == ScheduleSort::steel ? compareText(x.steel, y.steel)
                                                    : byKey(sort, items[x.index], items[y.index]);
        if (key != 0)
            return key < 0;
        if (const int brand = compareText(x.brand, y.brand))
            return brand < 0;
        return compareText(x.model, y.model) < 0;
    });
    std::vector<Knife> sorted;
    sorted.reserve(items.size());
    // Each index occurs once, so no item is moved from twice.
    for (const Keyed& k : keyed)
        sorted.push_back(std::move(items[k.index]));
    items = std::move(sorted);
}

} // namespace dadav
