// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The collection table's sort levels: header clicks, the comparison of two rows, and the stored
// forms of the sort and of the column order.

#include "features/collection_screen/table/collection_fields.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

inline const QString kCollectionColumnsKey = QStringLiteral("dadav.desktop.collectionColumns.v1");
inline const QString kCollectionSortKey = QStringLiteral("dadav.desktop.collectionSort.v1");

struct CollectionSortLevel {
    QString key;
    bool ascending = true;
    friend bool operator==(const CollectionSortLevel&, const CollectionSortLevel&) = default;
};

// The arrow of a level's direction, the one the sort line and the column header both show.
[[nodiscard]] inline QString collectionSortArrow(bool ascending) {
    return ascending ? QStringLiteral("\u2191") : QStringLiteral("\u2193");
}

// A header click on `key`. Without Command the column alone, ascending unless it is the header's
// sort column (then the header's direction reversed); with Command the level is added ascending,
// made descending, or removed.
[[nodiscard]] std::vector<CollectionSortLevel> collectionSortClick(std::vector<CollectionSortLevel> levels,
                                                                   const QString& key,
                                                                   const std::optional<QString>& headerKey,
                                                                   bool headerAscending, bool command);

// key1, "asc"|"desc", key2, ... for every level.
[[nodiscard]] QStringList encodeCollectionSort(const std::vector<CollectionSortLevel>& levels);
// None for no list, an empty one or one of odd length (the stored sort is then left alone). Pairs
// whose key is no catalogue column nor "spec:<something>", and repeated keys, are skipped.
[[nodiscard]] std::optional<std::vector<CollectionSortLevel>>
decodeCollectionSort(const std::optional<QStringList>& list);
// The stored column order without repeated keys (first occurrence kept).
[[nodiscard]] QStringList distinctColumnOrder(const QStringList& keys);

// The comparable value of one cell, computed once per row and sort.
struct CollectionSortKey {
    enum class Kind { Blank, Number, Text };
    Kind kind = Kind::Blank;
    double number = 0;
    QString text;  // the plain text (also of a number that may meet texts in the same column)
    QString group; // compared before the value: the purchase currency of a Paid cell
};

// The text a cell of this row holds, as the table's state knows it (drafts included).
struct CollectionSortCell {
    const CollectionField* column = nullptr; // already made for the row
    bool applies = true;
    const QString* text = nullptr; // the cell's edit text (none: empty), read where it lies
    QString categoryLabel;         // the category column: the label of the row's effective category
    QString purchaseCurrency;      // the purchase_price column: the row's purchase currency text
    // Lower-cased texts already made for this column in this sort: a column holds few distinct
    // texts, and a new text costs an allocation per row.
    QHash<QString, QString>* lowered = nullptr;
};
[[nodiscard]] CollectionSortKey collectionSortKey(const CollectionSortCell& cell, const Knife& item,
                                                  const QHash<QString, QString>& subVaultNames);

// Sorts `rows` by `keys` (row i's key for level l at i * levels + l), blanks last in both
// directions, then by id. Where a column mixes numbers and texts, numbers come first. `idRanks`
// holds each row's rank in id order, moved along with the rows; when its size does not match it is
// computed first (the ids of a row set do not change between its sorts).
void sortCollectionRowsByKeys(std::vector<KnifeRef>& rows, const std::vector<CollectionSortKey>& keys,
                              const std::vector<bool>& ascending, std::vector<int>& idRanks);
// Puts `rows` back in the owner's order; an id the owner does not list ranks first.
void sortCollectionRowsByOwner(std::vector<KnifeRef>& rows, const std::vector<KnifeRef>& ownerItems);

} // namespace dadav
