// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/ui/maintenance_ui_common.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dadav {

// Reads optional display text from JSON rows and draws the maintenance marks as line shapes,
// either straight onto a caller's painter or into an icon. The icon route prepares a transparent
// pixmap and passes it to the same drawing function, so both routes give the same shapes. Drawing
// happens between a save and a restore, which keeps the caller's pen, brush and transform intact.
std::optional<QString> maintenanceText(const Json& row, std::string_view key) {
    if (!row.is_object())
        return std::nullopt;
    const auto it = row.find(key);
    // Testing the type first keeps get<std::string>() from throwing on a null or a number; an
    // empty string still counts as text.
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

void paintMaintenanceMark(QPainter& painter, MaintenanceMark mark, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid like the app's line icons.
    painter.translate(box.topLeft());
    // Width and height scale separately, so a box that is not square stretches the mark. The pen
    // scales too: in a 48 by 48 box the 2-unit stroke becomes 4 wide.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (mark) {
    case MaintenanceMark::Notes:
        painter.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        painter.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        painter.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        painter.drawLine(QPointF(8.5, 16), QPointF(12.5, 16));
        break;
    case MaintenanceMark::Plus:
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case MaintenanceMark::Calendar:
        painter.drawRoundedRect(QRectF(4, 5.5, 16, 14.5), 2, 2);
        painter.drawLine(QPointF(4, 10), QPointF(20, 10));
        painter.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
        painter.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
        break;
    case MaintenanceMark::Alarm:
        painter.drawEllipse(QPointF(12, 13), 7, 7);
        painter.drawLine(QPointF(12, 9.5), QPointF(12, 13));
        painter.drawLine(QPointF(12, 13), QPointF(14.5, 15));
        painter.drawLine(QPointF(4, 6), QPointF(7, 3.5));
        painter.drawLine(QPointF(20, 6), QPointF(17, 3.5));
        break;
    }
    painter.restore();
}

QIcon maintenanceMarkIcon(MaintenanceMark mark, const QColor& colour, int size) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels: size 24 at ratio 2 gives 48 by 48. With the ratio set
    // before painting, the painter still works in 0 to 24 coordinates.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMaintenanceMark(painter, mark, QRectF(0, 0, size, size), colour);
    // Painting ends here so that the icon takes a pixmap with no painter active on it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace dadav
