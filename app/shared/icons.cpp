// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dadav {

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, as line icons are designed.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (icon) {
    case Icon::ChevronRight:
        path.moveTo(9.5, 6);
        path.lineTo(15.5, 12);
        path.lineTo(9.5, 18);
        break;
    case Icon::OpenInNew:
        path.moveTo(11, 5);
        path.lineTo(6, 5);
        path.quadTo(5, 5, 5, 6);
        path.lineTo(5, 18);
        path.quadTo(5, 19, 6, 19);
        path.lineTo(18, 19);
        path.quadTo(19, 19, 19, 18);
        path.lineTo(19, 13);
        path.moveTo(14, 5);
        path.lineTo(19, 5);
        path.lineTo(19, 10);
        path.moveTo(19, 5);
        path.lineTo(11.5, 12.5);
        break;
    case Icon::Close:
        path.moveTo(6.5, 6.5);
        path.lineTo(17.5, 17.5);
        path.moveTo(17.5, 6.5);
        path.lineTo(6.5, 17.5);
        break;
    case Icon::ArrowBack:
        path.moveTo(19, 12);
        path.lineTo(5.5, 12);
        path.moveTo(11.5, 6);
        path.lineTo(5.5, 12);
        path.lineTo(11.5, 18);
        break;
    case Icon::Refresh:
        path.arcMoveTo(QRectF(5, 5, 14, 14), 60);
        path.arcTo(QRectF(5, 5, 14, 14), 60, 300);
        path.moveTo(15.5, 4);
        path.lineTo(15.5, 7.9);
        path.lineTo(11.6, 7.9);
        break;
    case Icon::Check:
        path.moveTo(5.5, 12.5);
        path.lineTo(10, 17);
        path.lineTo(18.5, 7.5);
        break;
    }
    painter.drawPath(path);
    painter.restore();
}

QIcon makeIcon(Icon icon, const QColor& colour, int size) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintIcon(painter, icon, QRectF(0, 0, size, size), colour);
    painter.end();
    QIcon out;
    out.addPixmap(pixmap, QIcon::Normal);
    out.addPixmap(pixmap, QIcon::Active);
    return out;
}

} // namespace dadav
