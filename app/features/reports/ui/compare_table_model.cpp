// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/compare_table_model.h"

#include "core/theme/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace dadav {

namespace {

// A gain reads green; the theme's accent is kept for actions.
const QColor kCompareGain = QColor::fromRgba(0xFF69F0AE);

// Used both to measure and to draw a caption, so the ellipsis falls where the drawn text really
// ends.
QFont compareCaptionFont() {
    return theme::monoFont(11, QFont::DemiBold);
}

QFont compareCellFont() {
    return theme::uiFont(13);
}

} // namespace

CompareTableModel::CompareTableModel(QObject* parent)
    : QAbstractTableModel(parent) {}

// A full reset, because the number of columns can change along with the rows. Both members change
// between the begin and end calls, so no view sees new rows with the old piece count.
void CompareTableModel::setTable(std::vector<CompareRow> rows, int pieceCount) {
    beginResetModel();
    m_rows = std::move(rows);
    m_pieces = pieceCount;
    endResetModel();
}

// The table is flat, so a valid parent has no children. Seven spec rows give 8 with the head row.
int CompareTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1 + int(m_rows.size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1 + m_pieces;
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes out of range, of another model or with a parent, which is what lets the row
    // lookup below go unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Must come before the lookup: row 0 has no `CompareRow`, and subtracting 1 from it would
    // index far out of range.
    if (index.row() == 0)
        return role == HeadRole ? QVariant(true) : QVariant();
    const CompareRow& row = m_rows[size_t(index.row() - 1)];
    // Column 0 gives -1, which marks the caption.
    const int piece = index.column() - 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (piece < 0)
            return row.label.toUpper();
        return piece < row.values.size() ? row.values[piece] : QString();
    case ToneRole:
        // The tones may be absent, shorter than the pieces or empty for one piece, so each is
        // tested before the value is read. `piece >= 0` comes first because -1 cast to `size_t`
        // would be huge.
        if (piece >= 0 && row.tones && size_t(piece) < row.tones->size() && (*row.tones)[size_t(piece)])
            return *(*row.tones)[size_t(piece)];
        return {};
    case IdenticalRole:
        return row.identical;
    case HeadRole:
        return false;
    default:
        return {};
    }
}

// Tone is tested before sameness, so a cell with a tone keeps its colour even in an identical row.
// An invalid tone matches neither name and falls through.
QColor CompareCellDelegate::cellColour(const QVariant& tone, bool identical) {
    if (tone.toString() == kCompareToneUp)
        return kCompareGain;
    if (tone.toString() == kCompareToneDown)
        return theme::color(theme::Role::Error);
    if (identical)
        return theme::color(theme::Role::MutedText);
    return theme::color(theme::Role::Text);
}

QStringList compareCellLines(const QString& text, const QFont& font, int width) {
    QString flat = text;
    // Turned into spaces so that the only line break is the one made here.
    flat.replace(u'\n', u' ');
    const QFontMetrics metrics(font);
    QStringList lines;
    QTextLayout layout(flat, font);
    layout.beginLayout();
    const QTextLine first = layout.createLine();
    if (first.isValid()) {
        QTextLine line = first;
        // The width is what breaks the text; the line's start and length mean nothing useful until
        // it is set.
        line.setLineWidth(width);
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
        // Everything after the first line is treated as one run and elided, so a third line can't
        // arise.
        const QString rest = flat.mid(line.textStart() + line.textLength()).trimmed();
        if (!rest.isEmpty())
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

void CompareCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (index.data(CompareTableModel::HeadRole).toBool())
        return;
    painter->save();
    const QRect box = option.rect.adjusted(theme::spacing::md, 0, -theme::spacing::md, 0);
    const bool identical = index.data(CompareTableModel::IdenticalRole).toBool();
    painter->setPen(theme::color(theme::Role::Line));
    // Drawn over the full rectangle, not the padded box, so the rule runs unbroken from cell to
    // cell.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    if (index.column() == 0) {
        painter->setFont(compareCaptionFont());
        painter->setPen(theme::color(theme::Role::MutedText, identical ? 0.45 : 1.0));
        const QString caption = QFontMetrics(compareCaptionFont())
                                    .elidedText(index.data().toString(), Qt::ElideRight, box.width());
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft, caption);
    } else {
        const QFont font = compareCellFont();
        painter->setFont(font);
        painter->setPen(cellColour(index.data(CompareTableModel::ToneRole), identical));
        const QStringList lines = compareCellLines(index.data().toString(), font, box.width());
        // No word wrap flag is passed, so the text breaks only at the joined line feed.
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft, lines.join(u'\n'));
    }
    painter->restore();
}

// Heights depend on the row alone, so the caption view and the cells view get equal rows and stay
// level.
QSize CompareCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(), index.row() == 0 ? kHeadHeight : kRowHeight};
}

} // namespace dadav
