// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/line_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dadav {

namespace {

// The outline of a cloud in a 24 by 24 box.
QPainterPath cloudPath() {
    QPainterPath path;
    path.moveTo(7, 19);
    path.cubicTo(4.2, 19, 2, 16.9, 2, 14.3);
    path.cubicTo(2, 11.9, 3.8, 9.9, 6.1, 9.6);
    path.cubicTo(7, 6.9, 9.4, 5, 12.3, 5);
    path.cubicTo(15.8, 5, 18.6, 7.7, 18.9, 11.1);
    path.cubicTo(21, 11.4, 22.5, 13.1, 22.5, 15.1);
    path.cubicTo(22.5, 17.3, 20.7, 19, 18.5, 19);
    // Closing the path draws the flat base, from x = 18.5 back to x = 7.
    path.closeSubpath();
    return path;
}

// Draws in a 24 by 24 box; the caller sets the scale. An icon without a case in the switch draws
// nothing.
void paintIcon(QPainter& p, LineIcon icon, const QColor& colour) {
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case LineIcon::Error:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        // The dot is filled without an outline, as the 2-unit pen would widen its radius from 1.3
        // to 2.3.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
        break;
    case LineIcon::CloudOff:
        p.drawPath(cloudPath());
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case LineIcon::Refresh: {
        QPainterPath arc;
        // Moving to the start first avoids a stray line from the path's origin to the arc. Qt
        // counts angles anticlockwise from three o'clock, so the sweep runs from 60 to 360 degrees
        // and leaves the gap at the upper right.
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 60);
        arc.arcTo(QRectF(4, 4, 16, 16), 60, 300);
        p.drawPath(arc);
        // The arrow head at the arc's start, pointing along the turn.
        const QPointF tip(12 + 8 * std::cos(M_PI / 3), 12 - 8 * std::sin(M_PI / 3));
        p.drawLine(tip, tip + QPointF(-4.5, -0.8));
        p.drawLine(tip, tip + QPointF(0.8, 4.5));
        break;
    }
    case LineIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case LineIcon::BrokenImage: {
        QPainterPath frame;
        frame.moveTo(4, 13);
        frame.lineTo(4, 4);
        frame.lineTo(20, 4);
        frame.lineTo(20, 11);
        frame.lineTo(16, 14);
        frame.lineTo(12, 11);
        frame.lineTo(8, 14);
        frame.closeSubpath();
        p.drawPath(frame);
        // The second piece's top edge repeats the first one's torn edge 4 units lower, which makes
        // the tear.
        QPainterPath lower;
        lower.moveTo(4, 17);
        lower.lineTo(8, 18);
        lower.lineTo(12, 15);
        lower.lineTo(16, 18);
        lower.lineTo(20, 15);
        lower.lineTo(20, 20);
        lower.lineTo(4, 20);
        lower.closeSubpath();
        p.drawPath(lower);
        break;
    }
    }
}

} // namespace

QPixmap lineIconPixmap(LineIcon icon, const QColor& colour, int size, qreal pixelRatio) {
    // Rounded up so that a fractional ratio does not crop the icon: 15 at 1.5 gives 22.5, hence 23
    // pixels.
    const int physical = static_cast<int>(std::ceil(size * pixelRatio));
    QPixmap pixmap(physical, physical);
    // Set before the painter is created, so that painting uses device-independent units and the
    // scale below depends on `size` alone.
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    paintIcon(p, icon, colour);
    return pixmap;
}

QIcon lineIcon(LineIcon icon, const QColor& colour, const QColor& disabled, int size) {
    QIcon result;
    // Pixmaps at both ratios let QIcon choose the one that suits the screen.
    for (const qreal ratio : {1.0, 2.0}) {
        result.addPixmap(lineIconPixmap(icon, colour, size, ratio), QIcon::Normal);
        result.addPixmap(lineIconPixmap(icon, disabled, size, ratio), QIcon::Disabled);
    }
    return result;
}

} // namespace dadav
