// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The grid's column header: clicks sort (through the view), and a data column's header drags onto
// another to move the column. The drag carries the column key and its table's owner token, so that
// a header of another table is refused.

#include <QCoroTask>
#include <QHeaderView>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace dadav {

class Clock;
class CollectionTableController;
class CollectionTableModel;

inline const QString kCollectionColumnMime = QStringLiteral("application/x-dadav-collection-column");
inline const QString kMoveColumnLeft = QStringLiteral("Move column left");
inline const QString kMoveColumnRight = QStringLiteral("Move column right");

class CollectionTableHeader final : public QHeaderView {
    Q_OBJECT
public:
    // `clock` times the edge scrolling of a header drag.
    CollectionTableHeader(CollectionTableController& controller, CollectionTableModel& model, Clock& clock,
                          QWidget* parent);

    // A header drag whose 72-pixel box around the pointer reaches past the grid's left or right edge
    // scrolls the grid by that overreach, once a tick.
    static constexpr int kEdgeBox = 72;
    static constexpr std::chrono::milliseconds kEdgeTick{50};

    // The drag's payload: "<column key>\n<owner token>".
    [[nodiscard]] QByteArray payload(const QString& key) const;
    [[nodiscard]] const std::optional<QString>& hoverColumn() const { return m_hover; }
    [[nodiscard]] bool movable() const;
    // What a header drag shows: the section's label on a raised panel as wide as the column and as
    // high as the header, its shadow around it; `hotSpot` is the panel's top-left corner.
    [[nodiscard]] QPixmap dragImage(int section, QPoint* hotSpot = nullptr) const;

    // The accessibility actions of a section's header: moving its column past the neighbouring
    // visible column, for those who cannot drag. None on a header that cannot move.
    [[nodiscard]] QStringList columnActions(int section) const;
    void runColumnAction(int section, const QString& action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // The sort column's label carries the sort line's arrow instead of the style's indicator, whose
    // direction reads the other way round.
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;

private:
    [[nodiscard]] std::optional<QString> keyAt(const QPoint& position) const;
    [[nodiscard]] std::optional<QString> acceptedKey(const QMimeData* data) const;
    void setHover(std::optional<QString> key);
    // Follows a header drag at `position` (viewport coordinates) with the edge scrolling.
    void trackDrag(const QPoint& position, const QString& dragged);
    void stopDrag();
    QCoro::Task<void> runEdgeScroll(int drag);
    // Scrolls by the overreach past the edges; true when it scrolled.
    bool edgeScroll();

    CollectionTableController& m_controller;
    CollectionTableModel& m_model;
    QString m_owner;
    std::optional<QPoint> m_pressAt;
    std::optional<QString> m_pressKey;
    std::optional<QString> m_hover;
    std::optional<QString> m_dragged;
    Clock& m_clock;
    std::optional<QPoint> m_dragAt;
    int m_drag = 0;
    bool m_edgeTimer = false;
};

} // namespace dadav
