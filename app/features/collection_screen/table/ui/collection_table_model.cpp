// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/ui/collection_table_model.h"

#include "data/edc_category.h"
#include "data/steels.h"
#include "data/vocabulary_names.h"
#include "util/format.h"

#include <algorithm>

namespace dadav {

namespace {

// Presents the controller's current page of records to a Qt view as a flat table. refresh() takes
// a snapshot of the page's row ids and the column keys, and that snapshot fixes the shape the view
// sees, while texts, flags and tooltips are fetched from the controller at each call. Row and
// section numbers are turned back into records and fields by rowItem() and column(), on which
// data(), flags() and address() rely. The setters only store their values, so a refresh() must
// follow before the view is told to repaint.
const QString kEmptyCell = QStringLiteral("—");

// Accepts plain C-locale numbers only: " 12.50 " gives 12.5, while an empty text or "1,200" gives
// nullopt rather than zero.
std::optional<double> amountOf(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Decides right alignment for both cells and headers, so that a number column lines up with its
// title.
bool numeric(const CollectionField& column) {
    return column.cellType == CollectionCellType::Number || column.cellType == CollectionCellType::Integer;
}

} // namespace

CollectionTableModel::CollectionTableModel(CollectionTableController& controller, QObject* parent)
    : QAbstractTableModel(parent)
    , m_controller(controller) {
    refresh();
}

int CollectionTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, as a table model requires. The count comes from the
    // snapshot, not from the controller's rows, so it changes only inside a model reset.
    return parent.isValid() ? 0 : int(m_pageIds.size());
}

int CollectionTableModel::columnCount(const QModelIndex& parent) const {
    // With three data columns this gives 5, or 6 while the check-box column is shown.
    return parent.isValid() ? 0 : firstDataColumn() + int(m_columnKeys.size());
}

// Maps a page row to the controller's full list: with a first row index of 50, page row 3 is
// record 53.
KnifeRef CollectionTableModel::rowItem(int row) const {
    if (row < 0 || row >= m_pageIds.size())
        return nullptr;
    const auto& rows = m_controller.rows();
    const int absolute = m_controller.firstRowIndex() + row;
    // The controller's list may have shrunk since the last refresh(), so the position is checked
    // against the live size as well as the snapshot.
    return absolute < int(rows.size()) ? rows[size_t(absolute)] : nullptr;
}

// Leading columns yield a negative index and so null: with check boxes shown, section 2 gives 2 -
// 3 = -1. The pointer aims into the controller's columns, so use it at once and don't keep it
// across a column change.
const CollectionField* CollectionTableModel::column(int section) const {
    const int index = section - firstDataColumn();
    const auto& columns = m_controller.columns();
    return index >= 0 && index < int(columns.size()) ? &columns[size_t(index)] : nullptr;
}

std::optional<CellAddress> CollectionTableModel::address(const QModelIndex& index) const {
    const KnifeRef row = rowItem(index.row());
    const CollectionField* field = column(index.column());
    if (!row || !field)
        return std::nullopt;
    return CellAddress{row->id, field->key};
}

// The reverse of address(), looked up in the snapshot. A cell whose record is on another page or
// whose column isn't shown gives an invalid index.
QModelIndex CollectionTableModel::indexOf(const CellAddress& cell) const {
    const int row = int(m_pageIds.indexOf(cell.id));
    const int section = int(m_columnKeys.indexOf(cell.key));
    if (row < 0 || section < 0)
        return {};
    return index(row, firstDataColumn() + section);
}

// Applicability is tested first, then columns with their own wording by key, and plain text comes
// last. An empty result means there is nothing to show, and each caller picks its own substitute.
QString CollectionTableModel::shownText(const Knife& row, const CollectionField& column) const {
    if (!m_controller.applicable(row, column))
        return QStringLiteral("Not applicable");
    const QString text = m_controller.input(row, column);
    if (column.key == u"blade_steel")
        return steelDisplay(text.isEmpty() ? std::nullopt : std::optional<QString>(text)).value_or(QString());
    if (column.key == u"category")
        return edcCategory(m_controller.category(row)).label.toString();
    if (isVocabularyColumn(column.key))
        return itemValueName(column.key, text);
    // An empty id stands for the main collection; an id absent from the stored names is shown as
    // unavailable instead of as a raw id.
    if (column.key == u"sub_vault_id") {
        if (text.isEmpty())
            return QStringLiteral("Collection");
        return m_subVaultNames.value(text, QStringLiteral("Unavailable collection"));
    }
    // The record's value decides whether this is a yes/no field, but the controller's input text
    // decides the answer; anything other than "true" reads as No.
    if (column.value(row).is_boolean())
        return text == u"true" ? QStringLiteral("Yes") : QStringLiteral("No");
    if (column.key == u"purchase_price") {
        // The record's currency is only the fallback. When the catalogue has a currency field, its
        // input text is used, so amount and currency come from the same source.
        QString currency = row.purchaseCurrency;
        if (const CollectionField* currencyColumn = catalogueField(QStringLiteral("purchase_currency")))
            currency = m_controller.input(row, *currencyColumn);
        return money(amountOf(text), currency) + u' ' + currency;
    }
    if (column.key == u"current_value")
        return money(amountOf(text)) + QStringLiteral(" USD");
    return text;
}

QString CollectionTableModel::displayText(const Knife& row, const CollectionField& column) const {
    const QString shown = shownText(row, column);
    return shown.isEmpty() ? kEmptyCell : shown;
}

QString CollectionTableModel::tooltip(const Knife& row, const CollectionField& column,
                                      const QString& shown) const {
    // A field of another category gets only this explanation, without label, value or help.
    if (column.category && !column.applies(m_controller.category(row)))
        return QStringLiteral("This field belongs to ") + *column.category + QStringLiteral(" items.");
    QString text = column.label + QStringLiteral(": ") + shown;
    if (column.help)
        text += u'\n' + *column.help;
    return text;
}

QVariant CollectionTableModel::data(const QModelIndex& index, int role) const {
    const KnifeRef row = rowItem(index.row());
    // This also stops an invalid index, whose column -1 would otherwise equal checkColumn()
    // outside selection mode.
    if (!row)
        return {};
    if (role == RecordRole)
        return QVariant::fromValue(row);
    if (index.column() == checkColumn()) {
        // The explicit QString matters if string concatenation is built lazily with
        // QStringBuilder: the variant must hold a finished string, not the builder.
        if (role == KeyRole)
            return QString(QStringLiteral("collection-select-") + row->id);
        if (role == Qt::CheckStateRole)
            return selected(row->id) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return QString(QStringLiteral("Select ") + row->title());
        return {};
    }
    if (index.column() == photoColumn()) {
        if (role == KeyRole)
            return QString(QStringLiteral("collection-photo-") + row->id);
        if (role == Qt::ToolTipRole)
            return m_pendingIds.contains(row->id) ? QStringLiteral("Waiting to sync")
                                                  : QStringLiteral("Open item details");
        return {};
    }
    if (index.column() == numberColumn()) {
        if (role == KeyRole)
            return QString(QStringLiteral("collection-edit-") + row->id);
        // Numbering runs on across pages: the first row of a page starting at index 50 shows 51.
        if (role == Qt::DisplayRole)
            return QString(QString::number(m_controller.firstRowIndex() + index.row() + 1));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    const CollectionField* shared = column(index.column());
    if (!shared)
        return {};
    // The shared column is resolved for this record, so type, alignment and key prefix may differ
    // between rows of one column. Everything below must use `field`, not `shared`.
    const CollectionField field = collectionFieldForItem(*shared, *row);
    switch (role) {
    case KeyRole:
        return QString((field.cellType == CollectionCellType::Managed ? QStringLiteral("collection-manage-")
                                                                      : QStringLiteral("collection-cell-")) +
                       row->id + u'-' + field.key);
    case Qt::DisplayRole: {
        if (field.cellType != CollectionCellType::Managed)
            return displayText(*row, field);
        // Takes shownText() rather than displayText(), since the dash would hide that the value is
        // empty and block the fallback to the label.
        const QString shown = shownText(*row, field);
        if (field.group == u"Listing")
            return QString(shown + QStringLiteral(" · Sell / List"));
        return QString((shown.isEmpty() ? field.label : shown) + QStringLiteral(" · Manage"));
    }
    case Qt::EditRole:
        // The editor gets the unformatted input text, without currency, Yes/No or dash.
        return m_controller.input(*row, field);
    case Qt::ToolTipRole:
        return tooltip(*row, field, displayText(*row, field));
    case Qt::TextAlignmentRole:
        return int((numeric(field) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant CollectionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (section == checkColumn())
        return role == KeyRole ? QVariant(QStringLiteral("collection-header-select")) : QVariant();
    if (section == photoColumn() || section == numberColumn()) {
        if (role == Qt::DisplayRole)
            return section == photoColumn() ? QStringLiteral("Photo") : QStringLiteral("#");
        if (role == Qt::ToolTipRole)
            return section == photoColumn() ? QStringLiteral("Open item details")
                                            : QStringLiteral("Row number · click to edit first cell");
        if (role == KeyRole)
            return section == photoColumn() ? QStringLiteral("collection-header-photo")
                                            : QStringLiteral("collection-header-number");
        return {};
    }
    const CollectionField* field = column(section);
    if (!field)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Tested before the cell type because such a column's type varies by record, so one lock
        // or arrow in the header could be untrue for some rows.
        if (field->isAdditional())
            return field->label;
        if (field->cellType == CollectionCellType::Readonly)
            return QString(field->label + QStringLiteral(" 🔒"));
        if (field->cellType == CollectionCellType::Managed)
            return QString(field->label + QStringLiteral(" ↗"));
        return field->label;
    case Qt::ToolTipRole: {
        QString own;
        if (field->isAdditional())
            own = QStringLiteral("Cell type follows each piece. Structured values are read-only.");
        else if (field->help)
            own = *field->help;
        else
            own = field->isEditableType() ? QStringLiteral("Editable") : QStringLiteral("Read-only");
        // Worked out at each request, so the hint follows the editing state. A blocked move takes
        // precedence over the sort hint.
        const bool movable = !m_controller.saving() && !m_controller.editingKey();
        const bool sortable = field->cellType != CollectionCellType::Managed;
        const QString hint = !movable   ? QStringLiteral("Finish editing before moving columns")
                             : sortable ? QStringLiteral("Drag to move · Click to sort")
                                        : QStringLiteral("Drag to move");
        return QString(hint + u'\n' + own);
    }
    case Qt::TextAlignmentRole:
        return int((numeric(*field) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case KeyRole:
        return QString(QStringLiteral("collection-header-") + field->key);
    default:
        return {};
    }
}

Qt::ItemFlags CollectionTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are enabled but neither selectable nor user-checkable, so Qt's standard delegate won't
    // toggle the check box by itself.
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (const auto cell = address(index)) {
        const KnifeRef row = rowItem(index.row());
        // Asked with the field resolved for this record, so one column can mix editable and fixed
        // cells.
        if (const CollectionField* shared = column(index.column());
            row && m_controller.canEdit(*row, collectionFieldForItem(*shared, *row)))
            result |= Qt::ItemIsEditable;
    }
    return result;
}

// An empty list differs from none: it keeps the check-box column with nothing ticked, while
// nullopt removes the column. The column layout itself waits for refresh(), so sections don't
// shift under the view.
void CollectionTableModel::setSelection(const std::optional<QStringList>& ids) {
    if (ids)
        m_selection = QSet<QString>(ids->begin(), ids->end());
    else
        m_selection.reset();
}

void CollectionTableModel::refresh() {
    QStringList ids;
    const auto& rows = m_controller.rows();
    // Clamping turns a first row past the end into an empty page: with 30 rows and index 50, first
    // and end are both 30. A last page is simply shorter: 120 rows, index 100 and 50 per page give
    // 20 ids.
    const int first = std::clamp(m_controller.firstRowIndex(), 0, int(rows.size()));
    const int end = std::min(int(rows.size()), first + m_controller.rowsPerPage());
    for (int i = first; i < end; ++i)
        ids << rows[size_t(i)]->id;
    QStringList keys;
    for (const CollectionField& field : m_controller.columns())
        keys << field.key;
    const bool checks = m_selection.has_value();
    // Order counts as well as content, so a re-sorted page or a moved column is a new shape.
    // Keeping an equal shape avoids a reset, which would cost the view its current cell, selection
    // and open editors.
    if (ids == m_pageIds && keys == m_columnKeys && checks == m_checks) {
        // Without rows there is no valid corner index to report, but the headers still exist and
        // are announced below.
        if (!ids.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        return;
    }
    // The ids, keys and check flag determine the row and column counts, so all three must change
    // between the begin and end calls.
    beginResetModel();
    m_pageIds = std::move(ids);
    m_columnKeys = std::move(keys);
    m_checks = checks;
    endResetModel();
}

} // namespace dadav
