// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The whole state of one collection table and every operation on it as a call, so that the table
// widget only draws this state and forwards input, and tests need no window: the rows in their sort
// order, the columns, the selected range, the open editor's texts, the per-row drafts and the save
// loop, the clipboard and fill, the sort levels and the two device preferences.

#include "core/json/json.h"
#include "data/knife.h"
#include "features/collection_screen/table/collection_clipboard.h"
#include "features/collection_screen/table/collection_fields.h"
#include "features/collection_screen/table/collection_patch.h"
#include "features/collection_screen/table/collection_sort.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

class Clock;
class Preferences;

// One cell: an item id and a column key.
struct CellAddress {
    QString id;
    QString key;
    friend bool operator==(const CellAddress&, const CellAddress&) = default;
};
inline size_t qHash(const CellAddress& cell, size_t seed = 0) {
    return qHashMulti(seed, cell.id, cell.key);
}

// One row's unsaved edit: the version it began from (the save's condition, and what the table shows
// meanwhile) and the texts of every editable column.
struct RowDraft {
    KnifeRef row;
    CellTexts inputs;
};

// What the table asks of the vault screen.
struct CollectionTableOwner {
    // Saves one row: (the item as the draft began from, the patch) -> the item after the write, or
    // none when the write was only queued without a cached row. Throws CollectionSaveAborted,
    // VaultEditConflictException, VaultOfflineWriteException or anything else.
    std::function<QCoro::Task<std::optional<Knife>>(Knife, Json)> onSaveRow;
    // Told when the table starts or stops holding unsaved edits.
    std::function<void(bool)> onEditingChanged;
};

inline const QStringList kCollectionDefaultColumns{
    QStringLiteral("brand"),          QStringLiteral("model"),         QStringLiteral("variant"),
    QStringLiteral("category"),       QStringLiteral("blade_steel"),   QStringLiteral("condition"),
    QStringLiteral("purchase_price"), QStringLiteral("current_value"), QStringLiteral("notes")};

inline const QString kNoCellsChanged = QStringLiteral(" No cells were changed.");
inline const QString kClipboardUnavailable =
    QStringLiteral("Could not access the clipboard. Your edits are still here.");
inline const QString kAccountChangedMessage = QStringLiteral("Account changed. No further rows were saved.");

class CollectionTableController final : public QObject {
    Q_OBJECT
public:
    // `preferences` is the window's store (null: nothing is restored or stored). The stored column
    // order and sort are restored on a later turn of the event loop, and only when the member has
    // not selected, edited, sorted or moved anything meanwhile.
    CollectionTableController(std::vector<KnifeRef> items, CollectionTableOwner owner,
                              std::shared_ptr<Preferences> preferences, TextClipboard& clipboard,
                              const Clock& clock, QObject* parent = nullptr);
    ~CollectionTableController() override;

    // --- from the owner --------------------------------------------------------------------------
    // A new list from the vault screen. The very same objects in the same order only redraw.
    void setItems(std::vector<KnifeRef> items);
    // Sub-vault id to name, in the owner's order: names and choices of the "Collection" column.
    void setSubVaultNames(std::vector<std::pair<QString, QString>> names);

    // --- what the view draws -------------------------------------------------------------------------
    [[nodiscard]] const std::vector<KnifeRef>& items() const { return m_items; }
    [[nodiscard]] const std::vector<KnifeRef>& rows() const { return m_rows; }
    [[nodiscard]] const std::vector<CollectionField>& fields() const { return m_fields; }
    // The visible columns in display order.
    [[nodiscard]] const std::vector<CollectionField>& columns() const { return m_columns; }
    [[nodiscard]] const QStringList& visibleKeys() const { return m_visibleKeys; }
    [[nodiscard]] const QStringList& columnOrder() const { return m_columnOrder; }
    [[nodiscard]] KnifeRef item(const QString& id) const;
    [[nodiscard]] int rowIndex(const QString& id) const;
    [[nodiscard]] int columnIndex(const QString& key) const { return m_columnIndex.value(key, -1); }
    // The cell's column, made for the cell's own item.
    [[nodiscard]] std::optional<CollectionField> field(const CellAddress& cell) const;
    // The text a cell holds: the open editor's, else the draft's, else the queued save's, else the
    // column's edit text of the row.
    [[nodiscard]] QString input(const Knife& row, const CollectionField& column) const;
    // The row's effective category key (the open category editor or draft first).
    [[nodiscard]] const QString& category(const Knife& row) const;
    // The column applies to the row's category and, for an additional spec, the row holds it.
    [[nodiscard]] bool applicable(const Knife& row, const CollectionField& column) const;
    [[nodiscard]] bool canEdit(const Knife& row, const CollectionField& column) const;

    [[nodiscard]] const std::optional<CellAddress>& anchorCell() const { return m_anchor; }
    [[nodiscard]] const std::optional<CellAddress>& activeCell() const { return m_active; }
    // The selected rectangle, row by row, left to right.
    [[nodiscard]] const std::vector<CellAddress>& range();
    [[nodiscard]] bool inRange(const CellAddress& cell);

    [[nodiscard]] const KnifeRef& editingRow() const { return m_editingRow; }
    [[nodiscard]] const std::optional<QString>& editingKey() const { return m_editingKey; }
    [[nodiscard]] const CellTexts& editorTexts() const { return m_editors; }
    [[nodiscard]] const RowDraft* draft(const QString& id) const;
    [[nodiscard]] const QStringList& draftIds() const { return m_draftOrder; }
    [[nodiscard]] bool hasDraft() const { return m_editingRow != nullptr || !m_draftOrder.isEmpty(); }
    [[nodiscard]] bool isQueued(const QString& id) const { return m_queuedRows.contains(id); }
    [[nodiscard]] bool hasQueuedRows() const { return !m_queuedRows.isEmpty(); }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }

    [[nodiscard]] const std::vector<CollectionSortLevel>& sortLevels() const { return m_sortLevels; }
    [[nodiscard]] std::vector<CollectionSortLevel> activeSortLevels() const;
    // The header's indicator: the first active level, or none (ascending).
    [[nodiscard]] const std::optional<QString>& sortColumnKey() const { return m_sortColumnKey; }
    [[nodiscard]] bool sortAscending() const { return m_sortAscending; }

    [[nodiscard]] int firstRowIndex() const { return m_firstRowIndex; }
    [[nodiscard]] int rowsPerPage() const { return m_rowsPerPage; }
    void setPage(int firstRowIndex);
    void setRowsPerPage(int rows);

    [[nodiscard]] int selectionGeneration() const { return m_selectionGeneration; }
    [[nodiscard]] int editGeneration() const { return m_editGeneration; }
    [[nodiscard]] int pasteGeneration() const { return m_pasteGeneration; }

    // --- selection and editing ---------------------------------------------------------------------
    void select(const CellAddress& cell, bool extend = false);
    void clearSelection();
    // Opens the editor of the item's column, with `typed` replacing its text when given.
    void edit(const QString& itemId, const QString& key = QStringLiteral("brand"),
              const std::optional<QString>& typed = std::nullopt);
    void setEditorText(const QString& key, const QString& text);
    // Closes the open editor into the row's draft; false (the editor stays, its refusal shown) when
    // its texts do not make a patch. `cancel` first restores this cell's text.
    bool acceptCell(bool cancel = false);

    // --- drafts and saving ---------------------------------------------------------------------------
    // Writes every draft, one row at a time, through the owner's save.
    QCoro::Task<void> save();
    // Drops the open edit and every draft.
    void finish();

    // --- clipboard and fill --------------------------------------------------------------------------
    QCoro::Task<void> copy();
    QCoro::Task<void> paste();
    void clearRange();
    // Sets every cell's text, or none of them (false, with the refusal shown).
    bool applyCells(const std::vector<std::pair<CellAddress, QString>>& cells);
    // The fill handle was pressed: the current range becomes the fill's source.
    void beginFill();
    void extendFill(const CellAddress& cell);
    void fill();
    void cancelFill() { m_fillSource.reset(); }
    [[nodiscard]] bool filling() const { return m_fillSource.has_value(); }

    // --- sort and columns ---------------------------------------------------------------------------
    // A header click (Command: Ctrl or Meta held).
    void sort(const QString& key, bool command);
    // The column chooser confirmed these visible keys.
    void chooseColumns(const QStringList& visibleKeys);
    // A header dropped on another: moves next to it and stores the order.
    void moveColumn(const QString& key, const QString& target);
    // A header drag runs (the stored order and sort are then not restored).
    void setDraggedColumn(const std::optional<QString>& key) { m_draggedColumn = key; }

Q_SIGNALS:
    // Anything that the table shows changed.
    void changed();

private:
    void loadTablePreferences();
    void applyColumnOrder(const QStringList& order);
    void applyStoredSort(const std::optional<QStringList>& list);
    void saveSort();
    void refreshRows();
    void rebuildColumns();
    void reindexRows();
    void sortRows();
    void syncSortColumns();
    void collapseRange();
    void resetPageIfNeeded();
    void notifyGuard();
    void setDraft(const QString& id, RowDraft draft);
    void removeDraft(const QString& id);
    [[nodiscard]] CellTexts rowInputs(const Knife& row) const;
    // The editor's, draft's or queued save's text of a cell, when one holds it.
    [[nodiscard]] const QString* heldText(const QString& id, const QString& key) const;
    [[nodiscard]] QString textOf(const CellAddress& cell) const;
    void setMessage(std::optional<QString> message);

    CollectionTableOwner m_owner;
    std::shared_ptr<Preferences> m_preferences;
    TextClipboard& m_clipboard;
    const Clock& m_clock;

    std::vector<KnifeRef> m_items; // the owner's list, in its order
    std::vector<KnifeRef> m_rows;  // shown, in sort order
    // Rebuilt on first use after the rows changed or moved.
    mutable QHash<QString, int> m_rowIndex;
    mutable bool m_rowIndexStale = true;
    std::vector<int> m_idRanks; // each shown row's rank in id order, empty when unknown
    std::vector<CollectionField> m_fields;
    std::vector<CollectionField> m_columns;
    QHash<QString, int> m_columnIndex;
    QStringList m_visibleKeys = kCollectionDefaultColumns;
    QStringList m_columnOrder;
    std::vector<std::pair<QString, QString>> m_subVaultOrder;
    QHash<QString, QString> m_subVaultNames;

    QHash<QString, RowDraft> m_drafts;
    QStringList m_draftOrder;
    QHash<QString, KnifeRef> m_savedRows;          // the last save's answer, standing in for the list's row
    QHash<QString, QSet<QString>> m_savedVersions; // a null text stands for "no updated_at"
    QHash<QString, std::optional<QString>> m_queuedRows;
    QHash<QString, CellTexts> m_queuedInputs;
    bool m_saving = false;
    std::optional<QString> m_message;
    bool m_reportedEditing = false;

    KnifeRef m_editingRow;
    std::optional<QString> m_editingKey;
    QString m_textBeforeEdit;
    CellTexts m_editors;

    std::optional<CellAddress> m_anchor;
    std::optional<CellAddress> m_active;
    struct RangeMemo {
        std::optional<CellAddress> anchor;
        std::optional<CellAddress> active;
        int generation = -1;
        std::vector<CellAddress> cells;
        QSet<CellAddress> set;
    } m_rangeMemo;
    std::optional<std::vector<CellAddress>> m_fillSource;
    std::optional<QString> m_draggedColumn;

    std::vector<CollectionSortLevel> m_sortLevels;
    std::optional<QString> m_sortColumnKey;
    bool m_sortAscending = true;

    int m_selectionGeneration = 0;
    int m_editGeneration = 0;
    int m_pasteGeneration = 0;
    int m_rowsPerPage = 25;
    int m_firstRowIndex = 0;
};

} // namespace dadav
