// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table's sort, columns and the two device preferences.
#include "features/collection_screen/table/collection_table_controller.h"

#include "core/prefs/preferences.h"
#include "data/edc_category.h"

#include <QTimer>

#include <algorithm>

namespace dadav {

namespace {

// Keeps the table's visible columns, sort levels and row order in step, and stores column order
// and sort as device preferences. A change to columns rebuilds m_columns and its index first,
// because the sort looks its columns up there; the lead sort column is then refreshed. Sorting
// turns every row into one key per active level and orders the rows by those keys, or falls back
// to the owner's order when no level is active. Stored preferences are applied only to a table
// nobody has touched yet.
const CollectionField& purchaseCurrencyColumn() {
    return *catalogueField(QStringLiteral("purchase_currency"));
}

} // namespace

// --- sort and columns ------------------------------------------------------------------------------

void CollectionTableController::rebuildColumns() {
    // The stored order comes first and fields it does not name follow in field order. With fields
    // brand, model, notes and a stored order of notes, brand, the result is notes, brand, model.
    QStringList order = m_columnOrder;
    QSet<QString> listed(order.begin(), order.end());
    QHash<QString, const CollectionField*> available;
    for (const CollectionField& f : m_fields) {
        available.insert(f.key, &f);
        if (!listed.contains(f.key)) {
            order << f.key;
            listed.insert(f.key);
        }
    }
    const QSet<QString> visible(m_visibleKeys.begin(), m_visibleKeys.end());
    m_columns.clear();
    m_columnIndex.clear();
    for (const QString& key : order) {
        const CollectionField* f = available.value(key, nullptr);
        // A stored key may name a field that no longer exists, or one that is hidden; both are
        // skipped here but stay in m_columnOrder.
        if (!f || !visible.contains(key))
            continue;
        CollectionField column = *f;
        if (column.isAdditional()) {
            const std::string spec = column.specKey()->toStdString();
            // An additional column takes its form from the first row that holds the spec. If no
            // row holds it, the general field is used unchanged.
            const auto holder = std::find_if(m_rows.begin(), m_rows.end(), [&](const KnifeRef& row) {
                return row->specs.is_object() && row->specs.contains(spec);
            });
            if (holder != m_rows.end())
                column = collectionFieldForItem(column, **holder);
        }
        // Taken before the push, so the size is the position the column is about to get.
        // m_columnIndex and m_columns must always be filled together.
        m_columnIndex.insert(key, static_cast<int>(m_columns.size()));
        m_columns.push_back(std::move(column));
    }
}

void CollectionTableController::reindexRows() {
    // Only marks the index. The next rowIndex() call rebuilds it, so several reorderings in a row
    // cost one rebuild. Code that reorders or replaces m_rows has to call this, or lookups return
    // old positions.
    m_rowIndexStale = true;
}

int CollectionTableController::rowIndex(const QString& id) const {
    if (m_rowIndexStale) {
        m_rowIndex.clear();
        m_rowIndex.reserve(static_cast<qsizetype>(m_rows.size()));
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_rowIndex.insert(m_rows[i]->id, static_cast<int>(i));
        m_rowIndexStale = false;
    }
    // An unknown id gives -1. If two rows shared an id, the later one would win, as insert
    // replaces the earlier entry.
    return m_rowIndex.value(id, -1);
}

void CollectionTableController::syncSortColumns() {
    // The lead column comes from the active levels, not from m_sortLevels, which can also hold
    // levels whose column is not shown.
    const std::vector<CollectionSortLevel> active = activeSortLevels();
    if (active.empty()) {
        m_sortColumnKey.reset();
        m_sortAscending = true;
    } else {
        m_sortColumnKey = active.front().key;
        m_sortAscending = active.front().ascending;
    }
}

void CollectionTableController::sortRows() {
    const std::vector<CollectionSortLevel> active = activeSortLevels();
    if (active.empty()) {
        // Without an active level the rows go back to the order of m_items, and the id ranks are
        // emptied for the next sort by keys.
        sortCollectionRowsByOwner(m_rows, m_items);
        m_idRanks.clear();
        reindexRows();
        return;
    }
    struct Level {
        const CollectionField* column;
        bool additional;
        // A number column read as typed: the stored number is what its edit text reads back as, so
        // a row without held texts skips the text.
        bool storedNumber;
        const CollectionTextReader* reader;
        const CollectionValueReader* stored;
    };
    std::vector<Level> levels;
    std::vector<bool> ascending;
    for (const CollectionSortLevel& level : active) {
        // Relies on the active levels naming only shown columns: a missing key would read as index
        // 0 and sort by the first column. The pointers kept in levels point into m_columns, which
        // must not be rebuilt during the sort.
        const CollectionField& column = m_columns[static_cast<std::size_t>(m_columnIndex.value(level.key))];
        // These four columns are kept off the stored-number shortcut, so their keys are built from
        // the cell's text.
        const bool converted = column.key == u"blade_length_mm" || column.key == u"handle_length_mm" ||
                               column.key == u"blade_thickness_mm" || column.key == u"weight_g";
        const bool number =
            column.cellType == CollectionCellType::Number || column.cellType == CollectionCellType::Integer;
        levels.push_back({&column, column.isAdditional(), number && !column.isAdditional() && !converted,
                          collectionTextReader(column), collectionValueReader(column)});
        ascending.push_back(level.ascending);
    }
    const CollectionField& currency = purchaseCurrencyColumn();
    const CollectionTextReader* currencyText = collectionTextReader(currency);
    const QString noCurrency;
    QHash<QString, QString> currencies; // one shared text per code, so that equal codes compare at once
    const auto currencyOf = [&](const Knife& row) {
        // A currency typed but not yet saved counts before the stored one, so a price is grouped
        // by what the row currently shows.
        const QString* held = heldText(row.id, currency.key);
        const QString& code = held ? *held : currencyText ? (*currencyText)(row) : noCurrency;
        auto it = currencies.constFind(code);
        if (it == currencies.cend())
            it = currencies.insert(code, code);
        return *it;
    };
    QHash<QString, QString> categoryKeys; // the lower-cased label, by the row's category text
    std::vector<QHash<QString, QString>> lowered(levels.size());
    // Keys lie row after row, so every path through the inner loop must add exactly one. With 3
    // rows and 2 levels there are 6 keys, and the second row's are at positions 2 and 3; one
    // missing key would shift all later rows.
    std::vector<CollectionSortKey> keys;
    keys.reserve(m_rows.size() * levels.size());
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        const KnifeRef& row = m_rows[r];
        // Rows lie scattered in memory; asking for a later one early hides most of the wait.
        if (r + 8 < m_rows.size())
            __builtin_prefetch(m_rows[r + 8].get());
        for (std::size_t l = 0; l < levels.size(); ++l) {
            const Level& level = levels[l];
            std::optional<CollectionField> own;
            // The form of an additional field can differ from row to row, so the row's own version
            // is used here rather than the column's.
            if (level.additional)
                own = collectionFieldForItem(*level.column, *row);
            const CollectionField& column = own ? *own : *level.column;
            QString made; // a text that is not stored as it is shown
            CollectionSortCell cell;
            cell.column = &column;
            cell.lowered = &lowered[l];
            cell.applies = applicable(*row, column);
            // A held text rules the shortcut out, because the stored number is then not what the
            // cell shows.
            if (cell.applies && level.storedNumber && level.stored && !heldText(row->id, column.key)) {
                const Json stored = (*level.stored)(*row);
                CollectionSortKey key;
                // A stored value that is not a number leaves the key blank. A price of 120 with
                // currency EUR gives the number 120 in group EUR.
                if (stored.is_number()) {
                    key.kind = CollectionSortKey::Kind::Number;
                    key.number = stored.get<double>();
                    if (column.key == u"purchase_price")
                        key.group = currencyOf(*row);
                }
                keys.push_back(std::move(key));
                continue;
            }
            if (cell.applies && column.isEditableType()) {
                const QString* held = heldText(row->id, column.key);
                if (held)
                    cell.text = held;
                else if (level.reader)
                    cell.text = &(*level.reader)(*row);
                else
                    cell.text = &(made = column.input(*row));
            }
            if (column.key == u"category") {
                const QString& shown = category(*row);
                if (shown.isEmpty()) {
                    keys.emplace_back(); // blank
                    continue;
                }
                auto label = categoryKeys.constFind(shown);
                // The label is looked up and lower-cased once per distinct category text, however
                // many rows share it.
                if (label == categoryKeys.cend())
                    label = categoryKeys.insert(shown, edcCategory(shown).label.toString().toLower());
                CollectionSortKey key;
                key.kind = CollectionSortKey::Kind::Text;
                key.text = *label;
                keys.push_back(std::move(key));
                continue;
            }
            // A price that took the text path, for example one being edited, still needs its
            // currency for grouping.
            if (column.key == u"purchase_price")
                cell.purchaseCurrency = currencyOf(*row);
            keys.push_back(collectionSortKey(cell, *row, m_subVaultNames));
        }
    }
    sortCollectionRowsByKeys(m_rows, keys, ascending, m_idRanks);
    // Positions have changed, so the id index is out of date from here on.
    reindexRows();
}

void CollectionTableController::sort(const QString& key, bool command) {
    const int index = columnIndex(key);
    // Rows must not move while a save or a row edit is under way. Unknown or hidden columns and
    // Managed ones cannot be sorted by.
    if (m_saving || m_editingRow || index < 0 ||
        m_columns[static_cast<std::size_t>(index)].cellType == CollectionCellType::Managed)
        return;
    // The click is judged against the current lead column and direction, so syncSortColumns() may
    // only run after it.
    m_sortLevels = collectionSortClick(m_sortLevels, key, m_sortColumnKey, m_sortAscending, command);
    syncSortColumns();
    sortRows();
    collapseRange();
    m_firstRowIndex = 0;
    Q_EMIT changed();
    saveSort();
}

void CollectionTableController::chooseColumns(const QStringList& visibleKeys) {
    const QSet<QString> before(m_visibleKeys.begin(), m_visibleKeys.end());
    QStringList chosen = distinctColumnOrder(visibleKeys);
    // Brand and model cannot be hidden. Where they are put in the list does not matter, since
    // rebuildColumns() reads the visible keys as a set and takes positions from the column order.
    for (const QString& fixed : {QStringLiteral("brand"), QStringLiteral("model")})
        if (!chosen.contains(fixed))
            chosen.prepend(fixed);
    const QSet<QString> after(chosen.begin(), chosen.end());
    m_visibleKeys = chosen;
    // Drops the levels whose column this choice hides: hiding notes ends a sort by notes. A level
    // that had no column before stays, ready for when its column appears. This must run before
    // rebuildColumns(), as it reads the old index.
    std::erase_if(m_sortLevels, [&](const CollectionSortLevel& level) {
        return before.contains(level.key) && m_columnIndex.contains(level.key) && !after.contains(level.key);
    });
    rebuildColumns();
    syncSortColumns();
    sortRows();
    collapseRange();
    Q_EMIT changed();
    saveSort();
}

void CollectionTableController::moveColumn(const QString& key, const QString& target) {
    if (m_saving || m_editingRow || key == target)
        return;
    const int i = columnIndex(key), j = columnIndex(target);
    if (i < 0 || j < 0)
        return;
    QStringList order = m_columnOrder;
    // Hidden and newly added fields get a place too, so the saved order is complete.
    for (const CollectionField& f : m_fields)
        if (!order.contains(f.key))
            order << f.key;
    order.removeAll(key);
    const qsizetype at = order.indexOf(target);
    // The target's position is read after the key was taken out. In A B C D, moving A onto C gives
    // B C A D, and moving D onto B gives A D B C: a column moved right lands after its target, one
    // moved left before it.
    order.insert(i < j ? at + 1 : at, key);
    applyColumnOrder(order);
    try {
        // A missing store is treated like a failed write, so the user is told that the order will
        // not last. The new order is already in effect.
        if (!m_preferences)
            throw PreferencesWriteError("no preferences store");
        m_preferences->setStringList(kCollectionColumnsKey, m_columnOrder);
    } catch (const std::exception&) {
        setMessage(QStringLiteral("Column order changed, but could not be saved on this device."));
    }
}

void CollectionTableController::applyColumnOrder(const QStringList& order) {
    m_columnOrder = distinctColumnOrder(order);
    rebuildColumns();
    collapseRange();
    syncSortColumns();
    Q_EMIT changed();
}

void CollectionTableController::saveSort() {
    if (!m_preferences)
        return;
    try {
        // No levels means no stored entry. Otherwise all levels are written, including those whose
        // column is not shown at the moment.
        if (m_sortLevels.empty())
            m_preferences->remove(kCollectionSortKey);
        else
            m_preferences->setStringList(kCollectionSortKey, encodeCollectionSort(m_sortLevels));
    } catch (const std::exception&) {
        // The sort stays in effect for this table; it is simply not remembered.
    }
}

void CollectionTableController::loadTablePreferences() {
    if (!m_preferences)
        return;
    // Once something is selected, edited, drafted or dragged, the stored settings stay unread,
    // because applying them would reorder the table under the user.
    if (m_selectionGeneration != 0 || m_editingRow || !m_draftOrder.isEmpty() || m_anchor || m_active ||
        m_draggedColumn)
        return;
    // Both values are read before either is applied, so a failed read leaves the table entirely as
    // it was.
    std::optional<QStringList> columns, sort;
    try {
        columns = m_preferences->getStringList(kCollectionColumnsKey);
        sort = m_preferences->getStringList(kCollectionSortKey);
    } catch (const std::exception&) {
        return;
    }
    // Columns go first, since the sort then works on the rebuilt m_columns.
    if (columns)
        applyColumnOrder(*columns);
    applyStoredSort(sort);
}

void CollectionTableController::applyStoredSort(const std::optional<QStringList>& list) {
    std::optional<std::vector<CollectionSortLevel>> levels = decodeCollectionSort(list);
    // Nothing stored, or a list that does not decode, keeps the present sort. A sort that is
    // applied here is not written back.
    if (!levels)
        return;
    m_sortLevels = std::move(*levels);
    syncSortColumns();
    sortRows();
    Q_EMIT changed();
}

} // namespace dadav
