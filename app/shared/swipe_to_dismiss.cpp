// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/swipe_to_dismiss.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dadav {

namespace {

// Turns mouse events on a list's viewport into a sideways swipe of one row and asks before letting
// it go. A press is remembered in m_pressed; once the drag is clear, m_row and m_offset say which
// row is out and how far, and paintRow() reads them while painting. A long enough swipe or the
// Delete key leads to ask(), which ends in dismissed() or in the spring back. While m_asking is
// set, no other swipe or question can start.
constexpr int kSpringMs = 180;
constexpr int kStripIcon = 24;

} // namespace

SwipeToDismiss::SwipeToDismiss(QAbstractItemView& view, CanSwipe canSwipe, Confirm confirm)
    : QObject(&view)
    , m_view(&view)
    , m_canSwipe(std::move(canSwipe))
    , m_confirm(std::move(confirm)) {
    // Both are watched because mouse events arrive at the viewport and key events at the view.
    view.viewport()->installEventFilter(this);
    view.installEventFilter(this);
    m_spring = new QVariantAnimation(this);
    m_spring->setDuration(kSpringMs);
    m_spring->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_spring, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOffset(value.toReal()); });
    connect(m_spring, &QVariantAnimation::finished, this, [this] {
        // Repainted first, since repaintRow() finds its rectangle through m_row. An animation
        // stopped midway does not emit finished(), so code that stops the spring may set m_row
        // itself.
        repaintRow();
        m_row = QPersistentModelIndex();
        m_offset = 0;
    });
}

qreal SwipeToDismiss::offset(const QModelIndex& index) const {
    return m_row.isValid() && index == m_row ? m_offset : 0;
}

qreal SwipeToDismiss::towardStart() const {
    return m_view && m_view->layoutDirection() == Qt::RightToLeft ? 1 : -1;
}

void SwipeToDismiss::paintStrip(QPainter& painter, const QRect& strip, Qt::LayoutDirection direction) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(strip), theme::radius::card, theme::radius::card);
    painter.fillPath(shape, theme::color(theme::Role::Error));
    const int inset = theme::spacing::xl;
    const int x = direction == Qt::RightToLeft ? strip.left() + inset : strip.right() - inset - kStripIcon;
    paintIcon(painter, Icon::Delete, QRectF(x, strip.center().y() - kStripIcon / 2.0, kStripIcon, kStripIcon),
              theme::color(theme::Role::Text));
    painter.restore();
}

void SwipeToDismiss::paintRow(QPainter& painter, const QRect& row, const QModelIndex& index,
                              const std::function<void(const QRect&)>& paint) const {
    const qreal shift = offset(index);
    if (shift == 0) {
        paint(row);
        return;
    }
    painter.save();
    painter.setClipRect(row);
    paintStrip(painter, row, m_view ? m_view->layoutDirection() : Qt::LeftToRight);
    painter.restore();
    painter.save();
    // Clipping keeps the shifted row from painting outside its own rectangle.
    painter.setClipRect(row);
    paint(row.translated(static_cast<int>(std::lround(shift)), 0));
    painter.restore();
}

void SwipeToDismiss::setOffset(qreal offset) {
    m_offset = offset;
    repaintRow();
}

void SwipeToDismiss::repaintRow() {
    if (m_view && m_row.isValid())
        m_view->viewport()->update(m_view->visualRect(m_row));
}

void SwipeToDismiss::springBack() {
    m_spring->stop();
    // A row at rest has nothing to animate, so the state is cleared here rather than by the
    // finished handler.
    if (!m_row.isValid() || m_offset == 0) {
        m_row = QPersistentModelIndex();
        m_offset = 0;
        return;
    }
    m_spring->setStartValue(m_offset);
    m_spring->setEndValue(0.0);
    m_spring->start();
}

void SwipeToDismiss::requestDismiss(const QModelIndex& index) {
    if (m_asking || !m_view || !index.isValid() || !m_canSwipe(index))
        return;
    m_spring->stop();
    m_row = QPersistentModelIndex(index);
    // m_row is set before this, so that the repaint covers the row now moved out by its full
    // width.
    setOffset(towardStart() * m_view->visualRect(index).width());
    runDetached(ask(m_row), QStringLiteral("Swipe to dismiss"));
}

// The index is taken by value because the coroutine outlives the call; being persistent, it
// follows its row if others move and turns invalid if the row is removed.
QCoro::Task<void> SwipeToDismiss::ask(QPersistentModelIndex index) {
    // A QCoro task runs at once up to its first suspension, so this is set before the caller gets
    // control back.
    m_asking = true;
    QPointer<SwipeToDismiss> self(this);
    bool yes = false;
    try {
        // Named before it is awaited: GCC 12 may destroy a temporary of a co_await twice.
        QCoro::Task<bool> question = m_confirm(index);
        yes = co_await std::move(question);
    } catch (...) {
        // A question that fails counts as a no, because `yes` is still false.
        logUiError(QStringLiteral("Swipe to dismiss"), std::current_exception());
    }
    // The view may have been destroyed during the wait, and this object with it, so no member is
    // touched before this check.
    if (!self)
        co_return;
    m_asking = false;
    if (yes && index.isValid()) {
        // The state is cleared before the signal, so a slot that removes the row finds no swipe in
        // progress. The signal carries the local index, which the clearing leaves alone.
        repaintRow();
        m_row = QPersistentModelIndex();
        m_offset = 0;
        Q_EMIT dismissed(index);
        co_return;
    }
    springBack();
}

bool SwipeToDismiss::eventFilter(QObject* watched, QEvent* event) {
    if (!m_view)
        return false;
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Delete is consumed only on a row that may be swiped; otherwise the view gets it as
        // usual.
        if (key->key() == Qt::Key_Delete && m_view->currentIndex().isValid() &&
            m_canSwipe(m_view->currentIndex())) {
            requestDismiss(m_view->currentIndex());
            return true;
        }
        return false;
    }
    if (watched != m_view->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressed = QPersistentModelIndex();
        m_dragging = false;
        if (mouse->button() != Qt::LeftButton || m_asking)
            return false;
        const QModelIndex index = m_view->indexAt(mouse->position().toPoint());
        if (index.isValid() && m_canSwipe(index)) {
            m_pressed = QPersistentModelIndex(index);
            m_pressAt = mouse->position().toPoint();
        }
        // The press still goes to the view, so ordinary clicks and selection work.
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed.isValid() || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPoint moved = mouse->position().toPoint() - m_pressAt;
        if (!m_dragging) {
            // With a start distance of 10, a move of (-12, 3) begins a swipe in a left-to-right
            // list. (-12, 20) is mostly vertical and (12, 3) goes the wrong way, so both are left
            // to the view.
            const bool along = std::abs(moved.x()) > QApplication::startDragDistance() &&
                               std::abs(moved.x()) > std::abs(moved.y());
            if (!along || moved.x() * towardStart() <= 0)
                return false;
            m_dragging = true;
            m_spring->stop();
            m_row = m_pressed;
        }
        const qreal width = m_view->visualRect(m_row).width();
        // The first factor makes travel towards the start positive and the second restores its
        // sign. On a row 400 wide, -450 becomes 450, is held to 400 and ends as -400; dragging
        // back past the press point gives 0.
        const qreal shift = std::clamp(moved.x() * towardStart(), 0.0, width);
        setOffset(shift * towardStart());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        m_pressed = QPersistentModelIndex();
        if (!m_dragging)
            return false;
        m_dragging = false;
        const qreal width = m_view->visualRect(m_row).width();
        // For a row 390 wide the limit is 130: an offset of -130 asks, -129 springs back.
        if (std::abs(m_offset) >= width * kThreshold) {
            setOffset(towardStart() * width);
            runDetached(ask(m_row), QStringLiteral("Swipe to dismiss"));
        } else {
            springBack();
        }
        // A swipe is no click on the row.
        return true;
    }
    default:
        return false;
    }
}

} // namespace dadav
