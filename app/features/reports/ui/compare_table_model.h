// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/reports/compare_rows.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>

#include <vector>

namespace dadav {

// The comparison table as one model for its two views: row 0 holds the pieces' heads (shown by
// widgets placed over it), every further row one `CompareRow`; column 0 is the captions, column
// 1 + i the i-th piece. The caption view shows only column 0, the cells view the others.
class CompareTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        ToneRole = Qt::UserRole + 1, // "up", "down" or invalid
        IdenticalRole,
        HeadRole, // true on row 0
    };

    explicit CompareTableModel(QObject* parent = nullptr);

    void setTable(std::vector<CompareRow> rows, int pieceCount);
    [[nodiscard]] int pieceCount() const { return m_pieces; }
    [[nodiscard]] const std::vector<CompareRow>& rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<CompareRow> m_rows;
    int m_pieces = 0;
};

// Paints captions (upper case, muted, dimmer when the row is identical) and cells (at most two
// lines with an ellipsis, green for a gain, red for a loss, dimmed when identical).
class CompareCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 48;
    static constexpr int kHeadHeight = 172;

    // A cell's text colour for its tone and sameness.
    [[nodiscard]] static QColor cellColour(const QVariant& tone, bool identical);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// `text` broken into at most two lines of `width` in `font`, the second cut with an ellipsis.
[[nodiscard]] QStringList compareCellLines(const QString& text, const QFont& font, int width);

} // namespace dadav
