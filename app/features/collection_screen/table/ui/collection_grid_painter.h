// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Paints the collection grid's cells a frame at a time: only the rows and columns that meet the
// exposed rectangle, the grid lines once per frame as opaque lines, and each row's texts laid out
// once until the model says the row changed.

#include "data/knife.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QPainter;
class QTableView;

namespace dadav {

class CollectionTable;
class CollectionTableModel;

class CollectionGridPainter {
public:
    static constexpr int kThumbnail = 36;
    static constexpr int kFillHandle = 10;

    CollectionGridPainter(CollectionTable& table, CollectionTableModel& model);

    // Forgets every row's texts: the model changed.
    void invalidate();
    // Paints the cells of `grid` that meet `exposed` (viewport coordinates).
    void paint(QPainter& painter, const QTableView& grid, const QRect& exposed);

private:
    // A data cell's texts, elided to the width they were laid out for.
    struct CellLook {
        int width = -1;
        QString lines[2];
        int alignment = 0;
        bool managed = false;
        bool enabled = true;
    };
    struct RowLook {
        KnifeRef row;
        bool selected = false;
        QString number;
        std::vector<CellLook> cells; // by data column
    };

    const RowLook* rowLook(int row, const QTableView& grid);
    void layOut(CellLook& look, int row, int section, int width) const;
    void paintPhoto(QPainter& painter, const QRect& box, const Knife& row) const;
    void paintCheck(QPainter& painter, const QRect& box, bool on) const;
    void paintText(QPainter& painter, const QRect& box, const CellLook& look) const;

    CollectionTable& m_table;
    CollectionTableModel& m_model;
    std::vector<std::optional<RowLook>> m_rows;
    QFont m_textFont;
    QFont m_managedFont;
    QFont m_numberFont;
    bool m_painting = false;
    bool m_stale = false;
};

// `over` drawn at its own opacity on an opaque `under`: the one opaque colour it shows.
[[nodiscard]] QColor blendOver(const QColor& over, const QColor& under);

} // namespace dadav
