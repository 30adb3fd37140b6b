// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table's clipboard, clear and fill: texts become drafts all at once or not at all.
#include "features/collection_screen/table/collection_table_controller.h"

#include "core/errors/errors.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace dadav {

namespace {

// Resumes the awaiting coroutine on a later turn of the event loop, so that whatever the member did
// meanwhile has happened before the generations are compared.
struct LaterTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The timer has no context object, so the coroutine resumes even when the controller has
        // been destroyed meanwhile. The awaiting code has to check for that itself, as paste does.
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
// A lenient yes/no text; none when it is neither.
std::optional<QString> toggleText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"yes" || t == u"1")
        return QStringLiteral("true");
    // Empty counts as false, so clearing a yes/no cell stores "false" instead of being refused.
    if (t == u"false" || t == u"no" || t == u"0" || t.isEmpty())
        return QStringLiteral("false");
    return std::nullopt;
}
int positiveMod(int value, int modulus) {
    // The remainder takes the sign of the dividend in C++: -1 % 3 is -1, which becomes 2 here.
    // fill needs this for cells above or left of its source. `modulus` must be positive.
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

} // namespace

// --- clipboard and fill ----------------------------------------------------------------------------

QString CollectionTableController::textOf(const CellAddress& cell) const {
    const KnifeRef row = item(cell.id);
    const std::optional<CollectionField> column = field(cell);
    // Goes through input(), so a text from the open editor or a draft is preferred to the saved
    // value. An unknown row or column gives an empty text.
    return row && column ? input(*row, *column) : QString();
}

QCoro::Task<void> CollectionTableController::copy() {
    // Closes the open editor first, so that the copy includes what was just typed. If that text is
    // refused, nothing is copied and acceptCell has set the message.
    if (!acceptCell())
        co_return;
    const std::vector<CellAddress> cells = range();
    if (cells.empty())
        co_return;
    CollectionTsvLines lines;
    QString lastRow;
    for (const CellAddress& cell : cells) {
        // range() lists its cells row by row, so a change of id is enough to start a new line.
        if (lines.empty() || cell.id != lastRow) {
            lines.emplace_back();
            lastRow = cell.id;
        }
        lines.back() << textOf(cell);
    }
    // The controller may be destroyed while the clipboard is awaited; the handler must not touch a
    // member before checking this.
    const QPointer<CollectionTableController> alive(this);
    try {
        co_await m_clipboard.writeText(collectionTsvEncode(lines));
    } catch (...) {
        if (alive)
            setMessage(kClipboardUnavailable);
    }
}

QCoro::Task<void> CollectionTableController::paste() {
    if (m_saving || !acceptCell())
        co_return;
    // Taken after acceptCell, which raises m_editGeneration when it closes an editor; read any
    // earlier, the paste would cancel itself.
    const auto anchor = m_anchor;
    const auto active = m_active;
    const int selection = m_selectionGeneration;
    const int edits = m_editGeneration;
    // A newer paste raises the number again, so an older one still waiting for its text gives up,
    // and its clipboard error stays silent.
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
    // `alive` must be tested first, since the other conditions read members. Any change of
    // selection, edits or paste since the start drops the text without a message.
    if (!alive || m_saving || m_selectionGeneration != selection || m_editGeneration != edits ||
        m_pasteGeneration != pasteId || m_anchor != anchor || m_active != active || !m_anchor || !text)
        co_return;
    std::vector<std::pair<CellAddress, QString>> cells;
    try {
        const CollectionTsvLines block = collectionTsvDecode(*text);
        const std::vector<CellAddress> selected = range();
        if (selected.empty())
            co_return;
        // The first cell of the range is its top left corner whichever way it was drawn, so the
        // block is laid out from there.
        const int top = rowIndex(selected.front().id);
        const int left = columnIndex(selected.front().key);
        const int height = static_cast<int>(block.size());
        // Relies on the decoded block having at least one line and on every line being as wide as
        // the first.
        const int width = static_cast<int>(block.front().size());
        // Checked before any cell is collected: with 10 rows, a block of height 3 at row index 8
        // needs 11 and is refused as a whole instead of being cut off.
        if (top + height > static_cast<int>(m_rows.size()) ||
            left + width > static_cast<int>(m_columns.size()))
            throw FormatError(QStringLiteral("Paste extends beyond the available rows or columns."));
        // One value is repeated over a selection of several cells. Any other block keeps its own
        // size, however large the selection is.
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

// First works on copies in `touched` and stores them only once every cell and every row has
// passed. A refusal can thus return at any point before the final loop without a draft having
// changed.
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
        // Applicability follows the category in the stored drafts, not the one gathered in
        // `touched`, so a category in the same block does not open or close other cells of its
        // row.
        if (!canEdit(*row, *column))
            return refuse(
                column->label +
                QStringLiteral(" cannot be changed in this selection. Select only editable cells."));
        auto slot =
            std::find_if(touched.begin(), touched.end(), [&](const auto& t) { return t.first == cell.id; });
        if (slot == touched.end()) {
            // A row that already has a draft keeps the version that draft began from, so the later
            // patch is still measured against it. Each row gets one entry, and its further cells
            // are added to that one.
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
    // Noted for every row before the first draft is stored, since working out a patch can throw a
    // FormatError, and that has to refuse the whole set.
    std::vector<bool> empty;
    for (const auto& [id, next] : touched) {
        try {
            empty.push_back(collectionTablePatch(*next.row, next.inputs, m_clock).empty());
        } catch (const FormatError& refusal) {
            return refuse(QString::fromUtf8(refusal.what()));
        }
    }
    // An empty patch means the texts are back at what the row already holds, so the draft goes
    // away instead of lingering without a change.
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
    // Kept as a copy because extendFill moves the anchor and the active cell, and with them what
    // range() returns.
    m_fillSource = range();
}

void CollectionTableController::extendFill(const CellAddress& cell) {
    if (!m_fillSource || m_fillSource->empty())
        return;
    // Starts from the cell under the drag and grows to take in the whole source. The box is worked
    // out afresh each time, so dragging back shrinks it: source rows 2 to 3 with the drag at 6
    // give 2 to 6, then at 4 give 2 to 4.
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

void CollectionTableController::fill() {
    // Emptied before anything else, so that every way out of this method ends the fill.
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
        const int r = rowIndex(cell.id), c = columnIndex(cell.key);
        // Repeats the source as a pattern in both directions. With source rows 2 and 3, row 5
        // takes (5 - 2) mod 2 = 1, which is row 3, and row 1 takes -1 mod 2 = 1, row 3 again.
        const CellAddress from{
            sourceRows.at(positiveMod(r - anchorRow, static_cast<int>(sourceRows.size()))),
            sourceColumns.at(positiveMod(c - anchorColumn, static_cast<int>(sourceColumns.size())))};
        cells.emplace_back(cell, textOf(from));
    }
    (void)applyCells(cells);
}

void CollectionTableController::collapseRange() {
    // Makes range() rebuild its cells even if both corners stay the same, as the rows between them
    // may have changed. It also makes a waiting paste give up.
    ++m_selectionGeneration;
    if (m_active && rowIndex(m_active->id) >= 0 && columnIndex(m_active->key) >= 0) {
        m_anchor = m_active;
    } else {
        m_anchor.reset();
        m_active.reset();
    }
    m_fillSource.reset();
}

} // namespace dadav
