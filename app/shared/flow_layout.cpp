// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/flow_layout.h"

#include "core/theme/theme.h"

#include <QWidget>

#include <algorithm>

namespace dadav {

// Wraps items into lines and measures with the same routine that places them: heightForWidth runs
// arrange without applying, setGeometry runs it applying, so both follow one set of wrapping
// rules. The items sit as raw pointers in one list that the layout owns, and the destructor and
// clear() both drain it through takeAt. A negative gap is kept as given and resolved to the
// theme's value when it is read.
FlowLayout::FlowLayout(QWidget* parent, int spacing)
    : FlowLayout(parent, spacing, spacing) {}

FlowLayout::FlowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : QLayout(parent)
    , m_horizontalGap(horizontalGap)
    , m_verticalGap(verticalGap) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt returns null once the list is empty, which ends the loop. Only the layout items are
    // deleted here; clear() deletes the widgets as well.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

void FlowLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        // The item has already left the list, so Qt finds nothing to remove from this layout when
        // the widget dies. The widget is read from the item, hence the order.
        delete item->widget();
        delete item;
    }
}

int FlowLayout::horizontalGap() const {
    return m_horizontalGap >= 0 ? m_horizontalGap : theme::spacing::sm;
}

int FlowLayout::verticalGap() const {
    return m_verticalGap >= 0 ? m_verticalGap : theme::spacing::sm;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(m_uniformWidth > 0 ? QSize(m_uniformWidth, item->minimumSize().height())
                                                  : item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    if (!m_oneLineSizeHint)
        return minimumSize();
    // One line of everything: the width it would like; the height follows the width it gets.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? horizontalGap() : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    (void)arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int across = horizontalGap();
    const int down = verticalGap();
    int width = 0;
    int perLine = 0;
    if (m_uniformWidth > 0) {
        // Adding one gap to the width gives each tile a gap of its own. With an area of 340, tiles
        // of 100 and gaps of 10, 350 / 110 gives 3 per line, and each tile becomes (340 - 20) / 3
        // = 106 wide. At least one per line keeps the next division off zero.
        perLine = std::max(1, (area.width() + across) / (m_uniformWidth + across));
        width = std::max(m_uniformWidth, (area.width() - (perLine - 1) * across) / perLine);
    }
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    int inLine = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        if (m_uniformWidth > 0)
            hint.setWidth(width);
        else
            hint.setWidth(std::min(hint.width(), std::max(area.width(), 1)));
        // QRect::right() is the last pixel inside, so + 1 gives the edge: an item ending at 100
        // still fits an area 100 wide.
        const bool full = m_uniformWidth > 0 ? inLine == perLine : x + hint.width() > area.right() + 1;
        // The first item of a line never wraps, or a blank line would precede it.
        if (inLine > 0 && full) {
            x = area.x();
            y += lineHeight + down;
            lineHeight = 0;
            inLine = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + across;
        lineHeight = std::max(lineHeight, hint.height());
        ++inLine;
    }
    // The top margin is already in y, so only the bottom one is added; subtracting rect.y() turns
    // a position into a height.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace dadav
