// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/table/collection_table_controller.h"

#include "core/async/clock.h"
#include "core/errors/errors.h"
#include "core/prefs/preferences.h"
#include "data/edc_category.h"
#include "features/vault/vault_errors.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>

namespace dadav {

namespace {

// Resumes the awaiting coroutine on a later turn of the event loop, so that whatever the member did
// meanwhile has happened before the generations are compared.
struct LaterTurn {
    // Returning false forces a suspension even when the awaited text was ready at once, so the
    // checks that follow run on a fresh turn in that case too.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The timer has no context object, so the coroutine is resumed even if the controller was
        // destroyed in between. Its frame can then finish, and paste() must test its guarded
        // pointer right after this wait.
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// Maps an absent update time to a null text, so that versions with and without a time can be kept
// in one set of texts and looked up by refreshRows().
QString versionKey(const std::optional<QString>& updatedAt) {
    return updatedAt ? *updatedAt : QString();
}

// The catalogue must keep this key, because the lookup result is dereferenced directly.
const CollectionField& purchaseCurrencyColumn() {
    return *catalogueField(QStringLiteral("purchase_currency"));
}

// A lenient yes/no text; none when it is neither.
std::optional<QString> toggleText(const QString& text) {
    // Trimming and lower-casing come first, so " Yes " gives "true" and "NO" gives "false". A
    // blank text counts as "false", which is what lets clearRange() switch a toggle off, while
    // "maybe" gives no value and is refused by applyCells().
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes" || t == u"1")
        return QStringLiteral("true");
    if (t == u"false" || t == u"no" || t == u"0" || t.isEmpty())
        return QStringLiteral("false");
    return std::nullopt;
}

// The C++ remainder takes the sign of the dividend, so -1 % 3 is -1 and needs the modulus added to
// become 2. fill() relies on this for cells above or to the left of the source; the modulus must
// be positive.
int positiveMod(int value, int modulus) {
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

} // namespace

// The rows start as a copy of the items, so m_items has to be declared before m_rows in the class.
// Columns are derived from the fields, which are in turn derived from the rows, hence the order of
// the calls in the body.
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
    // An equal list leaves drafts, selection and sort untouched, but the signal still goes out so
    // that views repaint.
    if (items == m_items) {
        Q_EMIT changed();
        return;
    }
    // An open editor is closed before the list is replaced. Its texts become a draft together with
    // the row version they were typed against, so a later save still compares them with that
    // version and not with the newly listed one.
    if (m_editingRow) {
        const QString id = m_editingRow->id;
        bool empty = false;
        try {
            empty = collectionTablePatch(*m_editingRow, m_editors, m_clock).empty();
        } catch (const FormatError&) {
            // Kept as typed: the member sees the refusal when accepting or saving.
        }
        // An empty patch means the texts are back at the row's own values, so nothing is left to
        // save. After a refusal the flag is still false and the draft is kept.
        if (empty)
            removeDraft(id);
        else
            setDraft(id, {m_editingRow, m_editors});
        m_editingRow.reset();
        m_editingKey.reset();
        m_editors = {};
        // The bump makes a paste that is still waiting for the clipboard give up, since the row it
        // was started on may have changed.
        ++m_editGeneration;
        // Posted to a later turn, so the owner's onEditingChanged is not called from inside its
        // own setItems() call.
        QTimer::singleShot(0, this, [this] { notifyGuard(); });
    }
    m_items = std::move(items);
    // Must follow the draft handling above, because refreshRows() consults the drafts to decide
    // which version of a row stays in the table.
    refreshRows();
    resetPageIfNeeded();
    Q_EMIT changed();
}

// The names are held twice: as pairs in the given order, and as a hash for lookup by id while
// sorting. If an id occurs twice, the later name wins in the hash.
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

// Gives the column as it applies to this particular item, or nothing when the row is not listed or
// the column is not shown. applyCells() uses the empty result to refuse the cell.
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

// Finds text that differs in origin from the stored row, newest source first: the open editor,
// then the draft, then the inputs of a save that was queued. The pointer leads into those
// containers, so it must not be used after one of them changes. Null means the stored value
// applies.
const QString* CollectionTableController::heldText(const QString& id, const QString& key) const {
    if (m_editingRow && m_editingRow->id == id)
        if (const QString* text = m_editors.find(key))
            return text;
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

// The category as currently typed, so that switching it in an editor or draft changes at once
// which columns apply. A row being edited with an empty category counts as "knife". The reference
// may lead into the editors or drafts and lasts only until they change.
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

// A column limited to certain categories is checked against the typed category, not the stored
// one. An additional column also needs its key in the row's own specs; a row without that key has
// no such cell.
bool CollectionTableController::applicable(const Knife& row, const CollectionField& column) const {
    if (column.category && !column.applies(category(row)))
        return false;
    if (column.isAdditional())
        return row.specs.is_object() && row.specs.contains(column.specKey()->toStdString());
    return true;
}

bool CollectionTableController::canEdit(const Knife& row, const CollectionField& column) const {
    return column.isEditableType() && applicable(row, column) && !isQueued(row.id);
}

// Expands the anchor and active cell into a rectangle, row by row from the top left, whichever
// corner the selection began at. The result is cached until either corner or the selection
// generation changes. Whatever reorders rows or columns must therefore bump that generation
// through collapseRange(), or the old rectangle would be returned. The reference is to the cache,
// so callers that go on to change state take a copy.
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
    if (r1 < 0 || r2 < 0 || c1 < 0 || c2 < 0)
        return memo.cells;
    // With the anchor at row 4, column 2 and the active cell at row 3, column 1, this yields
    // (3,1), (3,2), (4,1), (4,2).
    for (int r = std::min(r1, r2); r <= std::max(r1, r2); ++r)
        for (int c = std::min(c1, c2); c <= std::max(c1, c2); ++c) {
            CellAddress cell{m_rows[static_cast<std::size_t>(r)]->id,
                             m_columns[static_cast<std::size_t>(c)].key};
            memo.set.insert(cell);
            memo.cells.push_back(std::move(cell));
        }
    return memo.cells;
}

// The call to range() brings the cached set up to date before it is searched; its result is not
// needed here.
bool CollectionTableController::inRange(const CellAddress& cell) {
    (void)range();
    return m_rangeMemo.set.contains(cell);
}

const RowDraft* CollectionTableController::draft(const QString& id) const {
    const auto it = m_drafts.constFind(id);
    return it == m_drafts.cend() ? nullptr : &*it;
}

// Sort levels may name columns that are hidden or absent from the current items. They stay stored
// but take no part until the column is shown again.
std::vector<CollectionSortLevel> CollectionTableController::activeSortLevels() const {
    std::vector<CollectionSortLevel> out;
    for (const CollectionSortLevel& level : m_sortLevels)
        if (m_columnIndex.contains(level.key))
            out.push_back(level);
    return out;
}

void CollectionTableController::setPage(int firstRowIndex) {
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
    // Accepting the open cell comes first, and a refused text keeps the selection where it is so
    // the member can correct it.
    if (m_saving || !acceptCell())
        return;
    if (!item(cell.id))
        return;
    ++m_editGeneration;
    // Extending moves just the active corner. Without an anchor there is nothing to extend from,
    // so the cell becomes both corners.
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

// Opens a whole row for editing with one cell in focus. Any earlier editor is accepted first,
// which may create or drop a draft, so the draft lookup has to come after it. A refused earlier
// text, a running save or a queued row leaves everything as it was.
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
    const RowDraft* existing = draft(itemId);
    // A row with a draft resumes from the draft's texts and its base version. Starting from the
    // shown values would lose the earlier edits.
    m_editors = existing ? existing->inputs : collectionRowValues(*shown);
    m_editingRow = existing ? existing->row : shown;
    m_editingKey = key;
    // Remembered before the typed text is applied, so that cancelling also undoes the keystroke
    // that opened the cell.
    const QString* before = m_editors.find(key);
    m_textBeforeEdit = before ? *before : QString();
    if (typed)
        m_editors.set(key, *typed);
    m_anchor = m_active = CellAddress{itemId, key};
    m_message.reset();
    Q_EMIT changed();
    notifyGuard();
}

// Texts are accepted for keys the open row already holds; an unknown key is ignored, so no new
// entries can be added here.
void CollectionTableController::setEditorText(const QString& key, const QString& text) {
    if (!m_editingRow || !m_editors.find(key))
        return;
    m_editors.set(key, text);
    Q_EMIT changed();
}

// Closes the open editor and turns its texts into a draft. It returns true when no editor remains
// open, and selection, editing, copying, pasting and saving all go on only then. A text that
// cannot be read keeps the editor open and shows the refusal.
bool CollectionTableController::acceptCell(bool cancel) {
    if (!m_editingRow)
        return true;
    if (m_saving)
        return false;
    ++m_editGeneration;
    // Cancelling restores one cell. Other texts typed in the same row remain and still go through
    // the patch below, so a draft can result even from a cancel.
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
    if (m_draftOrder.isEmpty()) {
        finish();
        co_return;
    }
    m_saving = true;
    m_message.reset();
    Q_EMIT changed();
    // The loop works on copies because the controller's drafts change while it runs: removeDraft()
    // takes out finished rows, and the owner may act during a wait. Rows are saved one after
    // another in the order their drafts were first made.
    std::vector<std::pair<QString, RowDraft>> snapshot;
    for (const QString& id : m_draftOrder)
        snapshot.emplace_back(id, m_drafts.value(id));
    QStringList errors;
    // The controller can be destroyed during any wait. The snapshot and error list live in the
    // coroutine frame, but members may be touched only after this pointer has been tested.
    const QPointer<CollectionTableController> alive(this);
    for (const auto& [id, draft] : snapshot) {
        if (!alive)
            co_return;
        try {
            const Json patch = collectionTablePatch(*draft.row, draft.inputs, m_clock);
            // A draft whose patch turns out empty counts as saved with its own row, without a call
            // to the owner.
            std::optional<Knife> result = *draft.row;
            if (!patch.empty()) {
                auto call = m_owner.onSaveRow(*draft.row, patch);
                result = co_await std::move(call);
            }
            if (!alive)
                co_return;
            // Reached only when the save went through or was queued. An exception skips it, so the
            // edits of a failed row remain as a draft for another try.
            removeDraft(id);
            // No row in the answer marks the save as queued. The base version is recorded so that
            // refreshRows() can tell when a different version arrives, and the inputs are kept so
            // that heldText() goes on showing what was typed.
            if (!result) {
                m_queuedRows.insert(id, draft.row->updatedAt);
                m_queuedInputs.insert(id, draft.inputs);
                continue;
            }
            auto saved = std::make_shared<const Knife>(std::move(*result));
            m_savedRows.insert(id, saved);
            // Records the versions that the saved row replaces. If the draft was based on "t1" and
            // the list has moved to "t2" meanwhile, both are noted: a list still carrying either
            // shows the saved row, while one carrying "t3" shows its own.
            QSet<QString>& versions = m_savedVersions[id];
            versions.insert(versionKey(draft.row->updatedAt));
            for (const KnifeRef& listed : m_items)
                if (listed->id == id)
                    versions.insert(versionKey(listed->updatedAt));
            // The row is replaced in place and not sorted again, so it does not jump away while
            // the other rows are being saved. It may have left the list during the wait, hence the
            // index check.
            if (const int index = rowIndex(id); index >= 0)
                m_rows[static_cast<std::size_t>(index)] = std::move(saved);
        } catch (const CollectionSaveAborted&) {
            // This ends the whole save, unlike the other failures, which add a line to the message
            // and go on with the next row. The drafts not yet saved stay.
            if (!alive)
                co_return;
            m_saving = false;
            m_message = kAccountChangedMessage;
            Q_EMIT changed();
            co_return;
        } catch (const VaultEditConflictException&) {
            errors << QStringLiteral(
                          "This piece changed elsewhere. Your edits are still here. Review the latest "
                          "version before retrying.")
                          .prepend(draft.row->brand + u' ' + draft.row->model + QStringLiteral(": "));
        } catch (const VaultOfflineWriteException& offline) {
            errors << draft.row->brand + u' ' + draft.row->model + QStringLiteral(": ") + offline.message() +
                          QStringLiteral(" Your edits are still here.");
        } catch (const FormatError& refusal) {
            errors << draft.row->brand + u' ' + draft.row->model + QStringLiteral(": ") +
                          QString::fromUtf8(refusal.what());
        } catch (...) {
            errors << draft.row->brand + u' ' + draft.row->model +
                          QStringLiteral(": Could not save. Your edits are still here. Try again.");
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

// Discards the open editor and all drafts. They must be gone before refreshRows() runs, which
// would otherwise keep showing the versions the drafts were based on.
void CollectionTableController::finish() {
    if (m_saving)
        return;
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

// Rebuilds the shown rows from the listed items. A drafted row keeps the version it was edited
// from; otherwise a saved row stands in while the list still carries a version it replaced;
// otherwise the listed item is shown. Fields, columns, selection and sort all depend on the rows
// and are renewed afterwards in that order.
void CollectionTableController::refreshRows() {
    std::vector<KnifeRef> rows;
    rows.reserve(m_items.size());
    for (const KnifeRef& listed : m_items) {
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
    m_idRanks.clear();
    reindexRows();
    // A queued mark is lifted once the shown row has another version than the one the queued save
    // was based on. A row that is not listed at present keeps its mark.
    for (auto it = m_queuedRows.begin(); it != m_queuedRows.end();) {
        const KnifeRef shown = item(it.key());
        if (shown && shown->updatedAt != it.value())
            it = m_queuedRows.erase(it);
        else
            ++it;
    }
    // Held inputs live exactly as long as their queued mark, so this pass has to follow the one
    // above.
    for (auto it = m_queuedInputs.begin(); it != m_queuedInputs.end();)
        it = m_queuedRows.contains(it.key()) ? std::next(it) : m_queuedInputs.erase(it);
    m_fields = collectionFieldsFor(m_rows);
    rebuildColumns();
    collapseRange();
    syncSortColumns();
    sortRows();
}

// With 50 rows left, a page starting at 49 stays and one starting at 50 goes back to the first.
// The change is posted, so the index can lie past the end until the next turn.
void CollectionTableController::resetPageIfNeeded() {
    if (m_firstRowIndex == 0 || m_firstRowIndex < static_cast<int>(m_rows.size()))
        return;
    QTimer::singleShot(0, this, [this] {
        m_firstRowIndex = 0;
        Q_EMIT changed();
    });
}

// Tells the owner only when the answer flips, so callers may invoke it after any change without
// causing repeated notices.
void CollectionTableController::notifyGuard() {
    const bool flag = hasDraft();
    if (flag == m_reportedEditing)
        return;
    m_reportedEditing = flag;
    if (m_owner.onEditingChanged)
        m_owner.onEditingChanged(flag);
}

// A row that already has a draft keeps its place in the save order; only a new one is appended.
void CollectionTableController::setDraft(const QString& id, RowDraft draft) {
    if (!m_drafts.contains(id))
        m_draftOrder << id;
    m_drafts.insert(id, std::move(draft));
}

void CollectionTableController::removeDraft(const QString& id) {
    if (m_drafts.remove(id) > 0)
        m_draftOrder.removeOne(id);
}

CellTexts CollectionTableController::rowInputs(const Knife& row) const {
    if (const RowDraft* d = draft(row.id))
        return d->inputs;
    return collectionRowValues(row);
}

void CollectionTableController::setMessage(std::optional<QString> message) {
    m_message = std::move(message);
    Q_EMIT changed();
}

// --- clipboard and fill ----------------------------------------------------------------------------

QString CollectionTableController::textOf(const CellAddress& cell) const {
    const KnifeRef row = item(cell.id);
    const std::optional<CollectionField> column = field(cell);
    return row && column ? input(*row, *column) : QString();
}

QCoro::Task<void> CollectionTableController::copy() {
    if (!acceptCell())
        co_return;
    const std::vector<CellAddress> cells = range();
    if (cells.empty())
        co_return;
    CollectionTsvLines lines;
    QString lastRow;
    // The range runs row by row, so a change of item id marks the start of a new line. A selection
    // of two rows by three columns gives two lines of three texts.
    for (const CellAddress& cell : cells) {
        if (lines.empty() || cell.id != lastRow) {
            lines.emplace_back();
            lastRow = cell.id;
        }
        lines.back() << textOf(cell);
    }
    const QPointer<CollectionTableController> alive(this);
    try {
        co_await m_clipboard.writeText(collectionTsvEncode(lines));
    } catch (...) {
        if (alive)
            setMessage(kClipboardUnavailable);
    }
}

// Reads the clipboard, waits one more turn, and writes only if nothing relevant changed in the
// meantime. The state is captured after acceptCell(), whose own bump of the edit generation would
// otherwise make the paste cancel itself.
QCoro::Task<void> CollectionTableController::paste() {
    if (m_saving || !acceptCell())
        co_return;
    const auto anchor = m_anchor;
    const auto active = m_active;
    const int selection = m_selectionGeneration;
    const int edits = m_editGeneration;
    const int pasteId = ++m_pasteGeneration;
    const QPointer<CollectionTableController> alive(this);
    std::optional<QString> text;
    try {
        text = co_await m_clipboard.readText();
    } catch (...) {
        if (alive && m_pasteGeneration == pasteId)
            setMessage(kClipboardUnavailable);
        co_return;
    }
    co_await LaterTurn{};
    // Any new selection, edit, sort, save or later paste since the start drops this one silently;
    // writing now could hit cells the member did not mean.
    if (!alive || m_saving || m_selectionGeneration != selection || m_editGeneration != edits ||
        m_pasteGeneration != pasteId || m_anchor != anchor || m_active != active || !m_anchor || !text)
        co_return;
    std::vector<std::pair<CellAddress, QString>> cells;
    try {
        const CollectionTsvLines block = collectionTsvDecode(*text);
        const std::vector<CellAddress> selected = range();
        if (selected.empty())
            co_return;
        // The top left cell of the selection is the starting point, whichever corner was selected
        // first.
        const int top = rowIndex(selected.front().id);
        const int left = columnIndex(selected.front().key);
        const int height = static_cast<int>(block.size());
        const int width = static_cast<int>(block.front().size());
        // A block of 3 rows starting at index 8 needs 11 rows; with 10 it is refused as a whole
        // instead of being cut off.
        if (top + height > static_cast<int>(m_rows.size()) ||
            left + width > static_cast<int>(m_columns.size()))
            throw FormatError(QStringLiteral("Paste extends beyond the available rows or columns."));
        // A single copied value fills the entire selection. Otherwise the block keeps its own size
        // and the extent of the selection does not matter.
        if (height == 1 && width == 1 && selected.size() >= 2) {
            for (const CellAddress& cell : selected)
                cells.emplace_back(cell, block.front().front());
        } else {
            for (int r = 0; r < height; ++r)
                for (int c = 0; c < width; ++c)
                    cells.emplace_back(CellAddress{m_rows[static_cast<std::size_t>(top + r)]->id,
                                                   m_columns[static_cast<std::size_t>(left + c)].key},
                                       block[static_cast<std::size_t>(r)][c]);
        }
    } catch (const FormatError& refusal) {
        setMessage(QString::fromUtf8(refusal.what()) + kNoCellsChanged);
        co_return;
    }
    (void)applyCells(cells);
}

void CollectionTableController::clearRange() {
    std::vector<std::pair<CellAddress, QString>> cells;
    for (const CellAddress& cell : range())
        cells.emplace_back(cell, QString());
    (void)applyCells(cells);
}

// Applies a batch of texts completely or not at all. Changes are gathered in copies of the row
// drafts, every touched row is then tested, and only after that are the stored drafts altered.
// Paste, clearing and filling all end here, so a single refusal leaves the drafts as they were.
bool CollectionTableController::applyCells(const std::vector<std::pair<CellAddress, QString>>& cells) {
    if (m_saving || !acceptCell())
        return false;
    ++m_editGeneration;
    std::vector<std::pair<QString, RowDraft>> touched;
    const auto refuse = [this](const QString& message) {
        setMessage(message + kNoCellsChanged);
        return false;
    };
    for (const auto& [cell, typed] : cells) {
        const KnifeRef row = item(cell.id);
        const std::optional<CollectionField> column = field(cell);
        if (!row || !column)
            return refuse(QStringLiteral("This column is read-only."));
        if (!canEdit(*row, *column))
            return refuse(
                column->label +
                QStringLiteral(" cannot be changed in this selection. Select only editable cells."));
        auto slot =
            std::find_if(touched.begin(), touched.end(), [&](const auto& t) { return t.first == cell.id; });
        // The first cell of a row starts from its existing draft, or from the shown row. Later
        // cells of the same row add to that copy; if a cell occurs twice, the last text wins.
        if (slot == touched.end()) {
            const RowDraft* existing = draft(cell.id);
            touched.emplace_back(cell.id, RowDraft{existing ? existing->row : row, rowInputs(*row)});
            slot = std::prev(touched.end());
        }
        QString text = typed;
        if (column->cellType == CollectionCellType::Toggle) {
            const auto flag = toggleText(typed);
            if (!flag)
                return refuse(column->label + QStringLiteral(" must be Yes/No or True/False."));
            text = *flag;
        }
        slot->second.inputs.set(column->key, text);
    }
    // The emptiness of each patch is noted during the test, so the step that changes the drafts
    // below has no text left to refuse.
    std::vector<bool> empty;
    for (const auto& [id, next] : touched) {
        try {
            empty.push_back(collectionTablePatch(*next.row, next.inputs, m_clock).empty());
        } catch (const FormatError& refusal) {
            return refuse(QString::fromUtf8(refusal.what()));
        }
    }
    for (std::size_t i = 0; i < touched.size(); ++i) {
        if (empty[i])
            removeDraft(touched[i].first);
        else
            setDraft(touched[i].first, std::move(touched[i].second));
    }
    m_message.reset();
    Q_EMIT changed();
    notifyGuard();
    return true;
}

void CollectionTableController::beginFill() {
    // Keeps a copy, because extendFill() enlarges the selection while the source must stay as it
    // was when the drag began.
    m_fillSource = range();
}

void CollectionTableController::extendFill(const CellAddress& cell) {
    if (!m_fillSource || m_fillSource->empty())
        return;
    // Starts with the cell under the pointer and widens to include the source, so the selection
    // shrinks again when the pointer moves back. Source cells no longer in the table are passed
    // over.
    int top = rowIndex(cell.id), bottom = top, left = columnIndex(cell.key), right = left;
    if (top < 0 || left < 0)
        return;
    for (const CellAddress& source : *m_fillSource) {
        const int r = rowIndex(source.id), c = columnIndex(source.key);
        if (r < 0 || c < 0)
            continue;
        top = std::min(top, r);
        bottom = std::max(bottom, r);
        left = std::min(left, c);
        right = std::max(right, c);
    }
    m_anchor =
        CellAddress{m_rows[static_cast<std::size_t>(top)]->id, m_columns[static_cast<std::size_t>(left)].key};
    m_active = CellAddress{m_rows[static_cast<std::size_t>(bottom)]->id,
                           m_columns[static_cast<std::size_t>(right)].key};
    Q_EMIT changed();
}

// Repeats the source block over the rest of the selection. The source is taken out first, so the
// fill ends here even when nothing can be written.
void CollectionTableController::fill() {
    const std::optional<std::vector<CellAddress>> source = std::exchange(m_fillSource, std::nullopt);
    if (!source || source->empty())
        return;
    QStringList sourceRows, sourceColumns;
    for (const CellAddress& cell : *source) {
        if (!sourceRows.contains(cell.id))
            sourceRows << cell.id;
        if (!sourceColumns.contains(cell.key))
            sourceColumns << cell.key;
    }
    const int anchorRow = rowIndex(source->front().id);
    const int anchorColumn = columnIndex(source->front().key);
    if (anchorRow < 0 || anchorColumn < 0)
        return;
    const QSet<CellAddress> sources(source->begin(), source->end());
    std::vector<std::pair<CellAddress, QString>> cells;
    for (const CellAddress& cell : range()) {
        if (sources.contains(cell))
            continue;
        // Positions count from the source's top left and wrap round. With source rows A and B at
        // indexes 2 and 3, row 5 gives 3 mod 2 = 1 and copies B, row 1 gives -1, wrapped to 1, and
        // also copies B, and row 0 copies A.
        const int r = rowIndex(cell.id), c = columnIndex(cell.key);
        const CellAddress from{
            sourceRows.at(positiveMod(r - anchorRow, static_cast<int>(sourceRows.size()))),
            sourceColumns.at(positiveMod(c - anchorColumn, static_cast<int>(sourceColumns.size())))};
        cells.emplace_back(cell, textOf(from));
    }
    (void)applyCells(cells);
}

// Called after rows or columns are rearranged, when the old rectangle would cover different cells.
// The active cell survives alone if it is still shown. The new generation invalidates the cached
// range and any waiting paste, and an unfinished fill is dropped.
void CollectionTableController::collapseRange() {
    ++m_selectionGeneration;
    if (m_active && rowIndex(m_active->id) >= 0 && columnIndex(m_active->key) >= 0) {
        m_anchor = m_active;
    } else {
        m_anchor.reset();
        m_active.reset();
    }
    m_fillSource.reset();
}

// --- sort and columns ------------------------------------------------------------------------------

void CollectionTableController::rebuildColumns() {
    // The stored order comes first and fields it does not mention follow in catalogue order. This
    // works on a copy, so m_columnOrder itself changes only through applyColumnOrder().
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
        // Stored keys without a field in the current items are skipped here but remain in the
        // stored order, so the column returns to its place when such items do.
        const CollectionField* f = available.value(key, nullptr);
        if (!f || !visible.contains(key))
            continue;
        CollectionField column = *f;
        // An additional column takes its shape from the first row that holds the key; other rows
        // are resolved individually by field().
        if (column.isAdditional()) {
            const std::string spec = column.specKey()->toStdString();
            const auto holder = std::find_if(m_rows.begin(), m_rows.end(), [&](const KnifeRef& row) {
                return row->specs.is_object() && row->specs.contains(spec);
            });
            if (holder != m_rows.end())
                column = collectionFieldForItem(column, **holder);
        }
        m_columnIndex.insert(key, static_cast<int>(m_columns.size()));
        m_columns.push_back(std::move(column));
    }
}

void CollectionTableController::reindexRows() {
    m_rowIndexStale = true;
}

// The index is rebuilt at the first lookup after a change, so several changes in a row cost one
// rebuild. Code that replaces or reorders m_rows must call reindexRows(), or ids would lead to the
// wrong rows.
int CollectionTableController::rowIndex(const QString& id) const {
    if (m_rowIndexStale) {
        m_rowIndex.clear();
        m_rowIndex.reserve(static_cast<qsizetype>(m_rows.size()));
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_rowIndex.insert(m_rows[i]->id, static_cast<int>(i));
        m_rowIndexStale = false;
    }
    return m_rowIndex.value(id, -1);
}

void CollectionTableController::syncSortColumns() {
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
    // Without an active level the rows are arranged by the owner's list. The ranks are dropped as
    // well, so a later sort does not build on an outdated order.
    if (active.empty()) {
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
        const CollectionField& column = m_columns[static_cast<std::size_t>(m_columnIndex.value(level.key))];
        const bool converted = column.key == u"blade_length_mm" || column.key == u"handle_length_mm" ||
                               column.key == u"blade_thickness_mm" || column.key == u"weight_g";
        const bool number =
            column.cellType == CollectionCellType::Number || column.cellType == CollectionCellType::Integer;
        // The shortcut through the stored number excludes additional columns and the four
        // measurements named above, whose values go through their text.
        levels.push_back({&column, column.isAdditional(), number && !column.isAdditional() && !converted,
                          collectionTextReader(column), collectionValueReader(column)});
        ascending.push_back(level.ascending);
    }
    const CollectionField& currency = purchaseCurrencyColumn();
    const CollectionTextReader* currencyText = collectionTextReader(currency);
    const QString noCurrency;
    QHash<QString, QString> currencies; // one shared text per code, so that equal codes compare at once
    const auto currencyOf = [&](const Knife& row) {
        const QString* held = heldText(row.id, currency.key);
        const QString& code = held ? *held : currencyText ? (*currencyText)(row) : noCurrency;
        auto it = currencies.constFind(code);
        if (it == currencies.cend())
            it = currencies.insert(code, code);
        return *it;
    };
    QHash<QString, QString> categoryKeys; // the lower-cased label, by the row's category text
    std::vector<QHash<QString, QString>> lowered(levels.size());
    std::vector<CollectionSortKey> keys;
    keys.reserve(m_rows.size() * levels.size());
    // Every path through the inner loop adds exactly one key, so the keys lie row by row: with two
    // levels, row 2 owns entries 4 and 5. A path that added none would shift the keys of all later
    // rows.
    for (const KnifeRef& row : m_rows) {
        for (std::size_t l = 0; l < levels.size(); ++l) {
            const Level& level = levels[l];
            std::optional<CollectionField> own;
            if (level.additional)
                own = collectionFieldForItem(*level.column, *row);
            const CollectionField& column = own ? *own : *level.column;
            // Declared outside the cell, which only points to it; the text has to live until the
            // key has been made.
            QString made; // a text that is not stored as it is shown
            CollectionSortCell cell;
            cell.column = &column;
            cell.lowered = &lowered[l];
            cell.applies = applicable(*row, column);
            if (cell.applies && level.storedNumber && level.stored && !heldText(row->id, column.key)) {
                const Json stored = (*level.stored)(*row);
                // A stored value that is not a number leaves the key as it was created, which
                // sorts as blank. Prices also carry their currency as a group, so amounts in
                // different currencies are not treated as plain numbers of one kind.
                CollectionSortKey key;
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
                // The label is looked up and lower-cased once per distinct category, not once per
                // row.
                auto label = categoryKeys.constFind(shown);
                if (label == categoryKeys.cend())
                    label = categoryKeys.insert(shown, edcCategory(shown).label.toString().toLower());
                CollectionSortKey key;
                key.kind = CollectionSortKey::Kind::Text;
                key.text = *label;
                keys.push_back(std::move(key));
                continue;
            }
            if (column.key == u"purchase_price")
                cell.purchaseCurrency = currencyOf(*row);
            keys.push_back(collectionSortKey(cell, *row, m_subVaultNames));
        }
    }
    sortCollectionRowsByKeys(m_rows, keys, ascending, m_idRanks);
    reindexRows();
}

void CollectionTableController::sort(const QString& key, bool command) {
    const int index = columnIndex(key);
    // Sorting is blocked while a row is open, as it would move that row away under the editor.
    if (m_saving || m_editingRow || index < 0 ||
        m_columns[static_cast<std::size_t>(index)].cellType == CollectionCellType::Managed)
        return;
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
    // Brand and model are added when the choice leaves them out, so those two columns cannot be
    // hidden.
    QStringList chosen = distinctColumnOrder(visibleKeys);
    for (const QString& fixed : {QStringLiteral("brand"), QStringLiteral("model")})
        if (!chosen.contains(fixed))
            chosen.prepend(fixed);
    const QSet<QString> after(chosen.begin(), chosen.end());
    m_visibleKeys = chosen;
    // Drops a sort level only if its column was on show and has now been hidden. Levels for
    // columns missing from the current items are kept. This needs the old m_columnIndex and so
    // must come before rebuildColumns().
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
    // Hidden columns are included too, so a move among the visible ones does not lose their
    // places.
    QStringList order = m_columnOrder;
    for (const CollectionField& f : m_fields)
        if (!order.contains(f.key))
            order << f.key;
    order.removeAll(key);
    const qsizetype at = order.indexOf(target);
    // The column lands on the far side of the target in the direction of the move. In a, b, c, d,
    // moving a onto c gives b, c, a, d, and moving d onto b gives a, d, b, c.
    order.insert(i < j ? at + 1 : at, key);
    applyColumnOrder(order);
    // The new order is already in effect at this point. A missing store is treated like a failed
    // write, so the member gets the same notice in both cases.
    try {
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
        // An empty sort removes the entry instead of storing an empty list. Levels of columns not
        // shown at present are stored as well.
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
    // The stored settings give way to anything that happened since construction. A generation
    // above zero shows that rows or columns were already rearranged through collapseRange().
    if (m_selectionGeneration != 0 || m_editingRow || !m_draftOrder.isEmpty() || m_anchor || m_active ||
        m_draggedColumn)
        return;
    // Both values are read before either is applied, so a failing read leaves the table entirely
    // at its defaults.
    std::optional<QStringList> columns, sort;
    try {
        columns = m_preferences->getStringList(kCollectionColumnsKey);
        sort = m_preferences->getStringList(kCollectionSortKey);
    } catch (const std::exception&) {
        return;
    }
    // The order goes first because it rebuilds the columns that the restored sort levels are
    // matched against.
    if (columns)
        applyColumnOrder(*columns);
    applyStoredSort(sort);
}

void CollectionTableController::applyStoredSort(const std::optional<QStringList>& list) {
    std::optional<std::vector<CollectionSortLevel>> levels = decodeCollectionSort(list);
    // A list that cannot be decoded leaves the present sort as it is.
    if (!levels)
        return;
    m_sortLevels = std::move(*levels);
    syncSortColumns();
    sortRows();
    Q_EMIT changed();
}

} // namespace dadav
