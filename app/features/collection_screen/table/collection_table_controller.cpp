// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_table_controller.h"

#include "core/async/clock.h"
#include "core/errors/errors.h"
#include "features/vault/vault_errors.h"

#include <QPointer>
#include <QTimer>

namespace dadav {

namespace {

// Turns the version into a plain text that fits a set of versions; a missing one is treated like
// an empty one.
QString versionKey(const std::optional<QString>& updatedAt) {
    return updatedAt ? *updatedAt : QString();
}

// The start of a failed row's line: brand and model of the version the draft began from.
QString rowLine(const RowDraft& draft) {
    return draft.row->brand + u' ' + draft.row->model + QStringLiteral(": ");
}

} // namespace

// Members are initialised in the order of their declaration, so m_items has to be declared before
// m_rows, which copies it after `items` has been moved in.
CollectionTableController::CollectionTableController(std::vector<KnifeRef> items, CollectionTableOwner owner,
                                                     std::shared_ptr<Preferences> preferences,
                                                     TextClipboard& clipboard, const Clock& clock,
                                                     QObject* parent)
    : QObject(parent)
    , m_owner(std::move(owner))
    , m_preferences(std::move(preferences))
    , m_clipboard(clipboard)
    , m_clock(clock)
    , m_items(std::move(items))
    , m_rows(m_items) {
    m_fields = collectionFieldsFor(m_rows);
    rebuildColumns();
    reindexRows();
    // Restored on a later turn, so that it never overrules what the member did first.
    QTimer::singleShot(0, this, [this] { loadTablePreferences(); });
}

CollectionTableController::~CollectionTableController() = default;

// --- owner ---------------------------------------------------------------------------------------

void CollectionTableController::setItems(std::vector<KnifeRef> items) {
    // An unchanged list leaves the open editor, the selection and the page alone.
    if (items == m_items) {
        Q_EMIT changed();
        return;
    }
    // The open editor becomes a draft before the rows are replaced. refreshRows then finds that
    // draft and goes on showing the version the edit began from, so nothing typed is lost.
    if (m_editingRow) {
        const QString id = m_editingRow->id;
        // Stays false when the patch is refused, so a text that cannot be read is kept as a draft
        // as well.
        bool empty = false;
        try {
            empty = collectionTablePatch(*m_editingRow, m_editors, m_clock).empty();
        } catch (const FormatError&) {
            // Kept as typed: the member sees the refusal when accepting or saving.
        }
        if (empty)
            removeDraft(id);
        else
            setDraft(id, {m_editingRow, m_editors});
        m_editingRow.reset();
        m_editingKey.reset();
        m_editors = {};
        ++m_editGeneration;
        // Reported on a later turn and not from within the owner's own call. With `this` as
        // context the timer is dropped if the controller goes away first.
        QTimer::singleShot(0, this, [this] { notifyGuard(); });
    }
    m_items = std::move(items);
    refreshRows();
    resetPageIfNeeded();
    Q_EMIT changed();
}

void CollectionTableController::setSubVaultNames(std::vector<std::pair<QString, QString>> names) {
    m_subVaultOrder = std::move(names);
    m_subVaultNames.clear();
    for (const auto& [id, name] : m_subVaultOrder)
        m_subVaultNames.insert(id, name);
    Q_EMIT changed();
}

// --- reading the state ---------------------------------------------------------------------------

KnifeRef CollectionTableController::item(const QString& id) const {
    const int index = rowIndex(id);
    return index < 0 ? nullptr : m_rows[static_cast<std::size_t>(index)];
}

std::optional<CollectionField> CollectionTableController::field(const CellAddress& cell) const {
    const KnifeRef row = item(cell.id);
    const int column = columnIndex(cell.key);
    if (!row || column < 0)
        return std::nullopt;
    return collectionFieldForItem(m_columns[static_cast<std::size_t>(column)], *row);
}

QString CollectionTableController::input(const Knife& row, const CollectionField& column) const {
    if (const QString* text = heldText(row.id, column.key))
        return *text;
    return column.input(row);
}

// Asks the open editor, then the draft, then the inputs of a queued save, and goes on to the next
// when one lacks the key. The pointer leads into those containers, so it must not be kept across a
// change to them.
const QString* CollectionTableController::heldText(const QString& id, const QString& key) const {
    if (m_editingRow && m_editingRow->id == id)
        if (const QString* text = m_editors.find(key))
            return text;
    // The emptiness test spares hashing the id for every cell while there are no drafts.
    if (!m_drafts.isEmpty())
        if (const auto it = m_drafts.constFind(id); it != m_drafts.cend())
            if (const QString* text = it->inputs.find(key))
                return text;
    if (!m_queuedInputs.isEmpty())
        if (const auto it = m_queuedInputs.constFind(id); it != m_queuedInputs.cend())
            if (const QString* text = it->find(key))
                return text;
    return nullptr;
}

// Returns a reference to the editor's or draft's text, to a row's own category or to the static
// default, so it holds only until one of these changes. Queued inputs are not consulted.
const QString& CollectionTableController::category(const Knife& row) const {
    static const QString key = QStringLiteral("category");
    static const QString knife = QStringLiteral("knife");
    if (m_editingRow && m_editingRow->id == row.id) {
        if (const QString* text = m_editors.find(key))
            return *text;
        return m_editingRow->category.isEmpty() ? knife : m_editingRow->category;
    }
    if (!m_drafts.isEmpty())
        if (const auto it = m_drafts.constFind(row.id); it != m_drafts.cend())
            if (const QString* text = it->inputs.find(key))
                return *text;
    return row.category;
}

bool CollectionTableController::applicable(const Knife& row, const CollectionField& column) const {
    if (column.category && !column.applies(category(row)))
        return false;
    // An additional column belongs to a row only if the row's own specs hold its key, so the same
    // column can be editable in one row and not in the next.
    if (column.isAdditional())
        return row.specs.is_object() && row.specs.contains(column.specKey()->toStdString());
    return true;
}

bool CollectionTableController::canEdit(const Knife& row, const CollectionField& column) const {
    return column.isEditableType() && applicable(row, column) && !isQueued(row.id);
}

// Rebuilds only when a corner or m_selectionGeneration has changed. The reference leads to the
// memo, which the next rebuild overwrites, so a caller who needs the old range must copy it.
const std::vector<CellAddress>& CollectionTableController::range() {
    RangeMemo& memo = m_rangeMemo;
    if (memo.generation == m_selectionGeneration && memo.anchor == m_anchor && memo.active == m_active)
        return memo.cells;
    memo.anchor = m_anchor;
    memo.active = m_active;
    memo.generation = m_selectionGeneration;
    memo.cells.clear();
    memo.set.clear();
    if (!m_anchor || !m_active)
        return memo.cells;
    const int r1 = rowIndex(m_anchor->id), r2 = rowIndex(m_active->id);
    const int c1 = columnIndex(m_anchor->key), c2 = columnIndex(m_active->key);
    // A corner that is no longer among the rows or columns gives an empty range, not a partial
    // one.
    if (r1 < 0 || r2 < 0 || c1 < 0 || c2 < 0)
        return memo.cells;
    // Runs from the smaller to the larger index, row by row. Anchor (3, 1) and active (2, 2) give
    // (2, 1), (2, 2), (3, 1), (3, 2); copy and paste rely on this order.
    for (int r = std::min(r1, r2); r <= std::max(r1, r2); ++r)
        for (int c = std::min(c1, c2); c <= std::max(c1, c2); ++c) {
            CellAddress cell{m_rows[static_cast<std::size_t>(r)]->id,
                             m_columns[static_cast<std::size_t>(c)].key};
            // The set has to take its copy first, because the next line moves the cell away.
            memo.set.insert(cell);
            memo.cells.push_back(std::move(cell));
        }
    return memo.cells;
}

// Calls range() only to bring the memo up to date, then looks in its set, so a test per painted
// cell does not walk the list.
bool CollectionTableController::inRange(const CellAddress& cell) {
    (void)range();
    return m_rangeMemo.set.contains(cell);
}

// The pointer leads into m_drafts and must be used before a draft is added or removed.
const RowDraft* CollectionTableController::draft(const QString& id) const {
    const auto it = m_drafts.constFind(id);
    return it == m_drafts.cend() ? nullptr : &*it;
}

// Levels without a column at present are left out here but stay in m_sortLevels, so they count
// again once their column is back.
std::vector<CollectionSortLevel> CollectionTableController::activeSortLevels() const {
    std::vector<CollectionSortLevel> out;
    for (const CollectionSortLevel& level : m_sortLevels)
        if (m_columnIndex.contains(level.key))
            out.push_back(level);
    return out;
}

void CollectionTableController::setPage(int firstRowIndex) {
    // Only the lower end is bounded here; resetPageIfNeeded deals with a start beyond the last row
    // after the rows have changed.
    m_firstRowIndex = std::max(0, firstRowIndex);
    Q_EMIT changed();
}

void CollectionTableController::setRowsPerPage(int rows) {
    if (m_saving || rows < 1)
        return;
    m_rowsPerPage = rows;
    Q_EMIT changed();
}

// --- selection and editing -----------------------------------------------------------------------

void CollectionTableController::select(const CellAddress& cell, bool extend) {
    // If the open editor's text is refused, the selection stays where it is and the editor remains
    // open.
    if (m_saving || !acceptCell())
        return;
    if (!item(cell.id))
        return;
    // A paste still waiting for the clipboard compares this number and gives up after a new
    // selection.
    ++m_editGeneration;
    if (!extend || !m_anchor)
        m_anchor = cell;
    m_active = cell;
    Q_EMIT changed();
}

void CollectionTableController::clearSelection() {
    m_anchor.reset();
    m_active.reset();
    Q_EMIT changed();
}

void CollectionTableController::edit(const QString& itemId, const QString& key,
                                     const std::optional<QString>& typed) {
    if (m_saving || isQueued(itemId) || !acceptCell())
        return;
    const KnifeRef shown = item(itemId);
    if (!shown)
        return;
    const std::optional<CollectionField> column = collectionFieldOfItem(*shown, key);
    if (!column || !column->isEditableType() || !applicable(*shown, *column))
        return;
    ++m_editGeneration;
    // Looked up only after acceptCell, which may just have stored or removed the draft of this
    // very row.
    const RowDraft* existing = draft(itemId);
    // Loads the texts of the whole row, not just of this cell, because the patch is later worked
    // out over all of them.
    m_editors = existing ? existing->inputs : collectionRowValues(*shown);
    m_editingRow = existing ? existing->row : shown;
    m_editingKey = key;
    // Must be read before `typed` replaces the text, since cancelling puts this value back.
    const QString* before = m_editors.find(key);
    m_textBeforeEdit = before ? *before : QString();
    if (typed)
        m_editors.set(key, *typed);
    m_anchor = m_active = CellAddress{itemId, key};
    m_message.reset();
    Q_EMIT changed();
    notifyGuard();
}

void CollectionTableController::setEditorText(const QString& key, const QString& text) {
    if (!m_editingRow || !m_editors.find(key))
        return;
    m_editors.set(key, text);
    Q_EMIT changed();
}

// True means no editor is open any more, including when none was. False leaves it open with its
// text, and callers then stop before they change anything.
bool CollectionTableController::acceptCell(bool cancel) {
    if (!m_editingRow)
        return true;
    if (m_saving)
        return false;
    ++m_editGeneration;
    // Cancelling restores only the cell being edited; other changes in the same row remain in
    // m_editors and stay a draft.
    if (cancel && m_editingKey)
        m_editors.set(*m_editingKey, m_textBeforeEdit);
    Json patch;
    try {
        patch = collectionTablePatch(*m_editingRow, m_editors, m_clock);
    } catch (const FormatError& refusal) {
        setMessage(QString::fromUtf8(refusal.what()));
        return false;
    }
    const QString id = m_editingRow->id;
    // Texts that match the row again need no draft. Otherwise the row version is stored beside the
    // texts, so that save() works out the patch against the version the member saw.
    if (patch.empty())
        removeDraft(id);
    else
        setDraft(id, {m_editingRow, m_editors});
    m_editingRow.reset();
    m_editingKey.reset();
    m_editors = {};
    m_message.reset();
    Q_EMIT changed();
    notifyGuard();
    return true;
}

// --- drafts and saving ---------------------------------------------------------------------------

QCoro::Task<void> CollectionTableController::save() {
    if (m_saving || !acceptCell())
        co_return;
    // Saving with nothing to save acts as finish().
    if (m_draftOrder.isEmpty()) {
        finish();
        co_return;
    }
    m_saving = true;
    m_message.reset();
    Q_EMIT changed();
    // The loop works on a copy, because removeDraft changes both m_drafts and m_draftOrder along
    // the way and other code runs while a save is awaited.
    std::vector<std::pair<QString, RowDraft>> snapshot;
    for (const QString& id : m_draftOrder)
        snapshot.emplace_back(id, m_drafts.value(id));
    QStringList errors;
    const QPointer<CollectionTableController> alive(this);
    for (const auto& [id, draft] : snapshot) {
        if (!alive)
            co_return;
        try {
            const Json patch = collectionTablePatch(*draft.row, draft.inputs, m_clock);
            // Starts as the row itself, so a draft with an empty patch counts as saved without a
            // call to the owner.
            std::optional<Knife> result = *draft.row;
            if (!patch.empty()) {
                auto call = m_owner.onSaveRow(*draft.row, patch);
                result = co_await std::move(call);
            }
            // The controller may have been destroyed during the wait; every member access below
            // depends on this check.
            if (!alive)
                co_return;
            removeDraft(id);
            // No result means the save was queued. The version and the texts are kept, so heldText
            // goes on showing them until refreshRows sees another updatedAt for the row.
            if (!result) {
                m_queuedRows.insert(id, draft.row->updatedAt);
                m_queuedInputs.insert(id, draft.inputs);
                continue;
            }
            auto saved = std::make_shared<const Knife>(std::move(*result));
            m_savedRows.insert(id, saved);
            // Collects the versions that the saved row replaces: the one the draft began from and
            // the one the owner lists now. If these are v1 and v2, refreshRows prefers the saved
            // row while the owner lists either, and takes the owner's row once it lists v3.
            QSet<QString>& versions = m_savedVersions[id];
            versions.insert(versionKey(draft.row->updatedAt));
            for (const KnifeRef& listed : m_items)
                if (listed->id == id)
                    versions.insert(versionKey(listed->updatedAt));
            if (const int index = rowIndex(id); index >= 0)
                m_rows[static_cast<std::size_t>(index)] = std::move(saved);
        } catch (const CollectionSaveAborted&) {
            if (!alive)
                co_return;
            // Ends the whole run, not just this row. The drafts that were not reached are kept.
            m_saving = false;
            m_message = kAccountChangedMessage;
            Q_EMIT changed();
            co_return;
        } catch (const VaultEditConflictException&) {
            // From here on a failure adds one line and the loop goes on with the next row. A throw
            // from the patch or from the owner's save comes before removeDraft, so the texts are
            // still there for another try.
            errors << rowLine(draft) +
                          QStringLiteral("This piece changed elsewhere. Your edits are still here. "
                                         "Review the latest version before retrying.");
        } catch (const VaultOfflineWriteException& offline) {
            errors << rowLine(draft) + offline.message() + QStringLiteral(" Your edits are still here.");
        } catch (const FormatError& refusal) {
            errors << rowLine(draft) + QString::fromUtf8(refusal.what());
        } catch (...) {
            errors << rowLine(draft) +
                          QStringLiteral("Could not save. Your edits are still here. Try again.");
        }
        if (!alive)
            co_return;
    }
    if (!alive)
        co_return;
    m_saving = false;
    m_message = errors.isEmpty() ? std::nullopt : std::optional<QString>(errors.join(u'\n'));
    Q_EMIT changed();
    notifyGuard();
}

void CollectionTableController::finish() {
    if (m_saving)
        return;
    // Drops the open editor and every draft without saving. This has to precede refreshRows, which
    // would otherwise still show the rows the drafts began from.
    ++m_editGeneration;
    m_editingRow.reset();
    m_editingKey.reset();
    m_editors = {};
    m_drafts.clear();
    m_draftOrder.clear();
    m_message.reset();
    refreshRows();
    resetPageIfNeeded();
    Q_EMIT changed();
    notifyGuard();
}

void CollectionTableController::refreshRows() {
    std::vector<KnifeRef> rows;
    rows.reserve(m_items.size());
    for (const KnifeRef& listed : m_items) {
        // A draft's own row comes first, so the table keeps showing the version its changes are
        // measured against even when the owner lists a newer one.
        if (const RowDraft* d = draft(listed->id)) {
            rows.push_back(d->row);
            continue;
        }
        const auto saved = m_savedRows.constFind(listed->id);
        if (saved != m_savedRows.cend() &&
            m_savedVersions.value(listed->id).contains(versionKey(listed->updatedAt)))
            rows.push_back(*saved);
        else
            rows.push_back(listed);
    }
    m_rows = std::move(rows);
    // The sort recomputes ranks only when their number differs from the rows, so as many other
    // rows would otherwise be ordered by the old ids.
    m_idRanks.clear();
    reindexRows();
    // A queued row is released once it shows another updatedAt than when it was queued; a row not
    // shown at present stays queued. erase() already returns the next entry, hence the step only
    // in the other branch.
    for (auto it = m_queuedRows.begin(); it != m_queuedRows.end();) {
        const KnifeRef shown = item(it.key());
        if (shown && shown->updatedAt != it.value())
            it = m_queuedRows.erase(it);
        else
            ++it;
    }
    // Follows the loop above, so that the held texts vanish together with their queue entry.
    for (auto it = m_queuedInputs.begin(); it != m_queuedInputs.end();)
        it = m_queuedRows.contains(it.key()) ? std::next(it) : m_queuedInputs.erase(it);
    m_fields = collectionFieldsFor(m_rows);
    rebuildColumns();
    collapseRange();
    syncSortColumns();
    sortRows();
}

void CollectionTableController::resetPageIfNeeded() {
    // With 50 rows left, a page starting at index 49 is kept and one starting at 50 is reset. The
    // reset waits for a later turn and then emits changed() itself.
    if (m_firstRowIndex == 0 || m_firstRowIndex < static_cast<int>(m_rows.size()))
        return;
    QTimer::singleShot(0, this, [this] {
        m_firstRowIndex = 0;
        Q_EMIT changed();
    });
}

void CollectionTableController::notifyGuard() {
    const bool flag = hasDraft();
    if (flag == m_reportedEditing)
        return;
    // Stored before the owner is called, so a call back into this method from there does not
    // report the same state twice.
    m_reportedEditing = flag;
    if (m_owner.onEditingChanged)
        m_owner.onEditingChanged(flag);
}

void CollectionTableController::setDraft(const QString& id, RowDraft draft) {
    // The id is added only for a new draft, so changing a row again keeps its place in the order
    // in which save() goes through the drafts.
    if (!m_drafts.contains(id))
        m_draftOrder << id;
    m_drafts.insert(id, std::move(draft));
}

void CollectionTableController::removeDraft(const QString& id) {
    if (m_drafts.remove(id) > 0)
        m_draftOrder.removeOne(id);
}

// Looks at drafts only, not at the open editor; applyCells calls it after acceptCell has closed
// that.
CellTexts CollectionTableController::rowInputs(const Knife& row) const {
    if (const RowDraft* d = draft(row.id))
        return d->inputs;
    return collectionRowValues(row);
}

void CollectionTableController::setMessage(std::optional<QString> message) {
    m_message = std::move(message);
    Q_EMIT changed();
}

} // namespace dadav
