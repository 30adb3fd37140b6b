// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/status_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dadav {

namespace {

// Draws the status icons as shapes on a 24 by 24 grid. paintStatusIcon() maps that grid onto the
// target box through the painter's transform, so shapes and pen widths stay in grid units at any
// size. statusIconPixmap() runs the same drawing into a transparent pixmap.
QPainterPath cloud() {
    QPainterPath path;
    path.moveTo(7, 19);
    path.cubicTo(4.2, 19, 2, 16.9, 2, 14.3);
    path.cubicTo(2, 11.9, 3.8, 9.9, 6.1, 9.6);
    path.cubicTo(7, 6.9, 9.4, 5, 12.3, 5);
    path.cubicTo(15.8, 5, 18.6, 7.7, 18.9, 11.1);
    path.cubicTo(21, 11.4, 22.5, 13.1, 22.5, 15.1);
    path.cubicTo(22.5, 17.3, 20.7, 19, 18.5, 19);
    path.closeSubpath();
    return path;
}

// Two closed outlines whose facing zigzags lie 4 units apart at each corner, such as 14 and 18 at
// x = 8, so the 2-unit stroke leaves the tear open.
QPainterPath tornFrame() {
    QPainterPath path;
    path.moveTo(4, 13);
    path.lineTo(4, 4);
    path.lineTo(20, 4);
    path.lineTo(20, 11);
    path.lineTo(16, 14);
    path.lineTo(12, 11);
    path.lineTo(8, 14);
    path.closeSubpath();
    path.moveTo(4, 17);
    path.lineTo(8, 18);
    path.lineTo(12, 15);
    path.lineTo(16, 18);
    path.lineTo(20, 15);
    path.lineTo(20, 20);
    path.lineTo(4, 20);
    path.closeSubpath();
    return path;
}

} // namespace

void paintStatusIcon(QPainter& painter, StatusIcon icon, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // A 48-pixel box scales by 2, which makes the pen 4 pixels wide; a box that is not square
    // stretches the icon.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
    case StatusIcon::Error:
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        // Without a pen the dot keeps its radius of 1.3; the outline would add another unit.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
        break;
    case StatusIcon::CloudOff:
        painter.drawPath(cloud());
        painter.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case StatusIcon::BrokenImage:
        painter.drawPath(tornFrame());
        break;
    }
    painter.restore();
}

QPixmap statusIconPixmap(StatusIcon icon, const QColor& colour, int size, qreal pixelRatio) {
    // Rounded up so that no part is cut: 18 at a ratio of 1.25 is 22.5, which gives 23.
    const int physical = static_cast<int>(std::ceil(size * pixelRatio));
    QPixmap pixmap(physical, physical);
    // Set before the painter opens, so that the painter works in logical pixels and the box can be
    // given as `size`.
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintStatusIcon(painter, icon, QRectF(0, 0, size, size), colour);
    return pixmap;
}

} // namespace dadav
