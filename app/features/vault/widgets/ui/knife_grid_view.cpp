// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/knife_grid_view.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace dadav {

KnifeGridView::KnifeGridView(QWidget* parent)
    : QAbstractItemView(parent) {
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(48);
}

void KnifeGridView::setHeader(QWidget* header) {
    if (m_header)
        m_header->removeEventFilter(this);
    m_header = header;
    if (header) {
        header->setParent(viewport());
        header->installEventFilter(this);
        header->show();
    }
    updateGeometries();
}

int KnifeGridView::headerHeight() const {
    if (!m_header)
        return 0;
    const int width = viewport()->width();
    const int height = m_header->hasHeightForWidth() ? m_header->heightForWidth(width) : -1;
    return qMax(height, m_header->sizeHint().height());
}

KnifeGridView::Grid KnifeGridView::grid() const {
    Grid g;
    const int available = qMax(1, viewport()->width() - 2 * kSideMargin);
    g.columns = qMax(1, int(std::ceil(double(available + kGap) / double(kMaxTileWidth + kGap))));
    g.tileWidth = qMax(1, (available - kGap * (g.columns - 1)) / g.columns);
    g.top = headerHeight();
    return g;
}

int KnifeGridView::columnCount() const {
    return grid().columns;
}

QRect KnifeGridView::contentRect(int row) const {
    const Grid g = grid();
    const int r = row / g.columns;
    const int c = row % g.columns;
    return {kSideMargin + c * (g.tileWidth + kGap), g.top + r * (kTileHeight + kGap), g.tileWidth,
            kTileHeight};
}

int KnifeGridView::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect KnifeGridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || !model())
        return {};
    return contentRect(index.row()).translated(0, -verticalOffset());
}

QModelIndex KnifeGridView::indexAt(const QPoint& point) const {
    if (!model())
        return {};
    const Grid g = grid();
    const QPoint at = point + QPoint(0, verticalOffset());
    const int y = at.y() - g.top;
    const int x = at.x() - kSideMargin;
    if (y < 0 || x < 0)
        return {};
    const int r = y / (kTileHeight + kGap);
    const int c = x / (g.tileWidth + kGap);
    if (c >= g.columns || y % (kTileHeight + kGap) >= kTileHeight || x % (g.tileWidth + kGap) >= g.tileWidth)
        return {};
    const int row = r * g.columns + c;
    return row < model()->rowCount(rootIndex()) ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void KnifeGridView::scrollTo(const QModelIndex& index, ScrollHint) {
    if (!index.isValid())
        return;
    const QRect rect = contentRect(index.row());
    QScrollBar* bar = verticalScrollBar();
    if (rect.top() < bar->value())
        bar->setValue(rect.top() - kGap);
    else if (rect.bottom() > bar->value() + viewport()->height())
        bar->setValue(rect.bottom() - viewport()->height() + kGap);
}

QModelIndex KnifeGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    if (!model())
        return {};
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0)
        return {};
    const int columns = grid().columns;
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int next = current;
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        next = current - 1;
        break;
    case MoveRight:
    case MoveNext:
        next = current + 1;
        break;
    case MoveUp:
        next = current - columns;
        break;
    case MoveDown:
        next = current < 0 ? 0 : current + columns;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    case MovePageUp:
        next = current - columns * qMax(1, viewport()->height() / (kTileHeight + kGap));
        break;
    case MovePageDown:
        next = current + columns * qMax(1, viewport()->height() / (kTileHeight + kGap));
        break;
    }
    return model()->index(qBound(0, next, rows - 1), 0, rootIndex());
}

void KnifeGridView::updateGeometries() {
    placeHeader();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const Grid g = grid();
    const int lines = (rows + g.columns - 1) / g.columns;
    const int height = g.top + (lines > 0 ? lines * kTileHeight + (lines - 1) * kGap + kBottomRoom : 0);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, height - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void KnifeGridView::placeHeader() {
    if (!m_header)
        return;
    m_header->setGeometry(0, -verticalOffset(), viewport()->width(), headerHeight());
}

void KnifeGridView::scrollContentsBy(int, int) {
    placeHeader();
    viewport()->update();
}

void KnifeGridView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

bool KnifeGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_header && event->type() == QEvent::LayoutRequest)
        updateGeometries();
    return QAbstractItemView::eventFilter(watched, event);
}

void KnifeGridView::paintEvent(QPaintEvent* event) {
    if (!model() || !itemDelegate())
        return;
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0)
        return;
    QPainter painter(viewport());
    const Grid g = grid();
    const QRect area = event->rect().translated(0, verticalOffset());
    const int step = kTileHeight + kGap;
    const int firstLine = qMax(0, (area.top() - g.top) / step);
    const int lastLine = qMax(0, (area.bottom() - g.top) / step);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    for (int line = firstLine; line <= lastLine; ++line) {
        for (int c = 0; c < g.columns; ++c) {
            const int row = line * g.columns + c;
            if (row >= rows)
                return;
            const QModelIndex index = model()->index(row, 0, rootIndex());
            option.rect = visualRect(index);
            option.state = QStyle::State_Enabled;
            if (index == current && hasFocus() && m_keyboardFocus)
                option.state |= QStyle::State_HasFocus;
            if (option.rect.contains(viewport()->mapFromGlobal(QCursor::pos())) && underMouse())
                option.state |= QStyle::State_MouseOver;
            itemDelegate()->paint(&painter, option, index);
        }
    }
}

void KnifeGridView::mousePressEvent(QMouseEvent* event) {
    m_keyboardFocus = false;
    m_pressed = indexAt(event->position().toPoint());
    if (m_pressed.isValid())
        setCurrentIndex(m_pressed);
    QAbstractItemView::mousePressEvent(event);
}

void KnifeGridView::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractItemView::mouseReleaseEvent(event);
    const QModelIndex released = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && released.isValid() && released == m_pressed)
        Q_EMIT cardActivated(released);
    m_pressed = QPersistentModelIndex();
}

void KnifeGridView::focusInEvent(QFocusEvent* event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractItemView::focusInEvent(event);
}

void KnifeGridView::keyPressEvent(QKeyEvent* event) {
    m_keyboardFocus = true;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        Q_EMIT cardActivated(currentIndex());
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

} // namespace dadav
