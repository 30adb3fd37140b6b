// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QAbstractItemView;
class QModelIndex;

namespace dadav {

// A button that a row's delegate paints: what assistive technology reads and presses instead.
struct PaintedRowAction {
    // A plain name ("Restore", "Mark done: Oil pivot").
    QString name;
    // Where it is drawn, in the view's viewport.
    QRect rect;
    bool enabled = true;
    // What a click on it does.
    std::function<void()> press;
};

// The painted buttons of the row at an index, in reading order.
using PaintedRowActions = std::function<std::vector<PaintedRowAction>(const QModelIndex&)>;

// Shows each row of `view` (its model's first column) to assistive technology as a list item named
// by the model's Qt::AccessibleTextRole, else its display text, holding as buttons what `actions`
// answers for it: painted buttons are not widgets, so nothing else puts them on the tree. Call it
// once, when the view is made; the actions are asked again on every read, so they follow the rows.
void exposePaintedRowActions(QAbstractItemView& view, PaintedRowActions actions);

} // namespace dadav
