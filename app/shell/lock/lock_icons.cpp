// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/lock_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dadav {

namespace {

// Draws the app lock's two line icons as strokes on a grid of 24 by 24 units. lockIconPixmap()
// prepares a transparent pixmap and calls paintLockIcon(), which maps the grid onto the target
// box, sets the pen and passes on to the chosen icon's function. Those functions rely on that pen
// and scale and set neither.
void paintPadlock(QPainter& painter) {
    painter.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2.2, 2.2);
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7.5);
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 10.5);
    painter.drawPath(shackle);
    painter.drawLine(QPointF(12, 14.5), QPointF(12, 17));
}

// Nested arches over a fingertip's ridges, their legs of different lengths so that the lines read
// as a print, not a target.
void paintFingerprint(QPainter& painter) {
    struct Ridge {
        qreal radius;
        qreal leftLeg;
        qreal rightLeg;
    };
    const Ridge ridges[] = {{3, 7, 4}, {6, 8, 6}, {9, 4, 8}};
    const QPointF centre(12, 12);
    for (const Ridge& ridge : ridges) {
        const qreal r = ridge.radius;
        QPainterPath path;
        // The legs end at 12 + leg - 0.4 r. For radius 3 the left one ends at 12 + 7 - 1.2 = 17.8
        // and the right one at 14.8.
        path.moveTo(centre.x() - r, centre.y() + ridge.leftLeg - r * 0.4);
        path.lineTo(centre.x() - r, centre.y());
        path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 180, -180);
        path.lineTo(centre.x() + r, centre.y() + ridge.rightLeg - r * 0.4);
        painter.drawPath(path);
    }
    painter.drawLine(QPointF(12, 11), QPointF(12, 17));
}

} // namespace

void paintLockIcon(QPainter& painter, LockIcon icon, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The pen is scaled too: its 1.8 units become 3.6 in a box 48 wide and high.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
    case LockIcon::LockOutline:
        paintPadlock(painter);
        break;
    case LockIcon::Fingerprint:
        paintFingerprint(painter);
        break;
    }
    painter.restore();
}

QPixmap lockIconPixmap(LockIcon icon, const QColor& colour, int size, qreal pixelRatio) {
    // Rounded up so that a fractional ratio doesn't cut the edge: 22 at 1.25 gives 27.5, so 28
    // pixels.
    const int physical = static_cast<int>(std::ceil(size * pixelRatio));
    QPixmap pixmap(physical, physical);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintLockIcon(painter, icon, QRectF(0, 0, size, size), colour);
    return pixmap;
}

} // namespace dadav
