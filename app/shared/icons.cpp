// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dadav {

namespace {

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

// The contact field's icons are drawn a little lighter: they sit beside the field's text.
qreal strokeWidth(Icon icon) {
    return icon == Icon::Mail || icon == Icon::Message ? 1.8 : 2.0;
}

} // namespace

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, as line icons are designed.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(colour, strokeWidth(icon), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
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
    // Separate strokes, not one path, where the parts overlap: their antialiased edges add up.
    case Icon::Error:
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
        break;
    case Icon::CloudOff:
        painter.drawPath(cloud());
        painter.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Icon::BrokenImage:
        path = tornFrame();
        break;
    case Icon::Mail:
        painter.drawRoundedRect(QRectF(3.5, 5.5, 17, 13), 2, 2);
        path.moveTo(4, 7);
        path.lineTo(12, 13);
        path.lineTo(20, 7);
        break;
    case Icon::Message: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3.5, 4.5, 17, 12), 3, 3);
        painter.drawPath(bubble);
        path.moveTo(8, 16.5);
        path.lineTo(7, 20);
        path.lineTo(11.5, 16.5);
        break;
    }
    case Icon::DesktopWindow:
        painter.drawRoundedRect(QRectF(3, 4, 18, 13), 2, 2);
        path.moveTo(3.5, 8);
        path.lineTo(20.5, 8);
        path.moveTo(9, 20.5);
        path.lineTo(15, 20.5);
        path.moveTo(12, 17);
        path.lineTo(12, 20.5);
        break;
    case Icon::Login:
        path.moveTo(13, 4);
        path.lineTo(18, 4);
        path.quadTo(20, 4, 20, 6);
        path.lineTo(20, 18);
        path.quadTo(20, 20, 18, 20);
        path.lineTo(13, 20);
        path.moveTo(4, 12);
        path.lineTo(15, 12);
        path.moveTo(11, 8);
        path.lineTo(15, 12);
        path.lineTo(11, 16);
        break;
    case Icon::SystemUpdate:
        path.moveTo(12, 3.5);
        path.lineTo(12, 14);
        path.moveTo(7.5, 9.5);
        path.lineTo(12, 14);
        path.lineTo(16.5, 9.5);
        path.moveTo(4, 14.5);
        path.lineTo(4, 18);
        path.quadTo(4, 20, 6, 20);
        path.lineTo(18, 20);
        path.quadTo(20, 20, 20, 18);
        path.lineTo(20, 14.5);
        break;
    case Icon::Clock:
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        path.moveTo(12, 7);
        path.lineTo(12, 12);
        path.lineTo(15.5, 14);
        break;
    }
    painter.drawPath(path);
    painter.restore();
}

QPixmap iconPixmap(Icon icon, const QColor& colour, int size, qreal pixelRatio) {
    const int physical = static_cast<int>(std::ceil(size * pixelRatio));
    QPixmap pixmap(physical, physical);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintIcon(painter, icon, QRectF(0, 0, size, size), colour);
    return pixmap;
}

QIcon makeIcon(Icon icon, const QColor& colour, int size) {
    const QPixmap pixmap = iconPixmap(icon, colour, size, qApp ? qApp->devicePixelRatio() : 1.0);
    QIcon out;
    out.addPixmap(pixmap, QIcon::Normal);
    out.addPixmap(pixmap, QIcon::Active);
    return out;
}

} // namespace dadav
