// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>

#include <functional>

class QAbstractItemView;
class QPainter;
class QVariantAnimation;

namespace dadav {

// Swipe a row of a list away: dragged from the end edge towards the start (right to left in a
// left-to-right layout; never the other way), the row slides over a danger strip with a delete icon.
// Let go past a third of its width, the row stays out while `confirm` asks; yes dismisses it
// (dismissed()), no springs it back, as does letting go earlier. Delete on the current row asks the
// same. The row's delegate paints through paintRow(), which draws the strip and shifts the row.
class SwipeToDismiss final : public QObject {
    Q_OBJECT
public:
    using CanSwipe = std::function<bool(const QModelIndex&)>;
    using Confirm = std::function<QCoro::Task<bool>(QPersistentModelIndex)>;

    // The share of the row's width past which a let-go asks.
    static constexpr qreal kThreshold = 1.0 / 3.0;

    SwipeToDismiss(QAbstractItemView& view, CanSwipe canSwipe, Confirm confirm);

    // How far the row is shifted, in pixels: negative towards the left, 0 at rest.
    [[nodiscard]] qreal offset(const QModelIndex& index) const;
    // Whether a swipe or its question holds the row.
    [[nodiscard]] bool isSwiping() const { return m_row.isValid(); }

    // Draws the danger strip under a swiped row and then `paint` with the row's rectangle shifted.
    void paintRow(QPainter& painter, const QRect& row, const QModelIndex& index,
                  const std::function<void(const QRect&)>& paint) const;
    // The strip alone: the danger colour with a delete icon at the end side.
    static void paintStrip(QPainter& painter, const QRect& strip, Qt::LayoutDirection direction);

    // Asks as a completed swipe does (the keyboard's way, and tests').
    void requestDismiss(const QModelIndex& index);

Q_SIGNALS:
    // The member confirmed: the row is to leave the list now.
    void dismissed(const QPersistentModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setOffset(qreal offset);
    void springBack();
    void repaintRow();
    QCoro::Task<void> ask(QPersistentModelIndex index);
    // -1 when the end edge is the right one (left-to-right), +1 otherwise.
    [[nodiscard]] qreal towardStart() const;

    QPointer<QAbstractItemView> m_view;
    CanSwipe m_canSwipe;
    Confirm m_confirm;
    QPersistentModelIndex m_pressed;
    QPoint m_pressAt;
    bool m_dragging = false;
    bool m_asking = false;
    QPersistentModelIndex m_row;
    qreal m_offset = 0;
    QVariantAnimation* m_spring = nullptr;
};

} // namespace dadav
