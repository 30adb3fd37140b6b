// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/seed_images.h"

#include "devstack/database.h"
#include "devstack/storage_service.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace dadav::devstack {

namespace {

// A dark card with a colour wash and a simple blade outline; the hue comes from the object path.
QByteArray paint(const QString& path) {
    QImage image(480, 320, QImage::Format_RGB32);
    const int hue = static_cast<int>(qHash(path) % 360);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wash(0, 0, 480, 320);
    wash.setColorAt(0, QColor::fromHsv(hue, 160, 90));
    wash.setColorAt(1, QColor(12, 14, 18));
    painter.fillRect(image.rect(), wash);
    QPainterPath blade;
    blade.moveTo(70, 190);
    blade.cubicTo(170, 120, 300, 110, 410, 150);
    blade.lineTo(250, 195);
    blade.closeSubpath();
    painter.fillPath(blade, QColor(210, 220, 228));
    painter.setBrush(QColor::fromHsv((hue + 40) % 360, 200, 200));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(40, 185, 150, 34), 14, 14);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

int paintSeedImages(Database& db, StorageService& storage, const QString& backendUrl) {
    const QString prefix = backendUrl + QStringLiteral("/storage/v1/object/public/knife-covers/");
    Transaction tx(db, Caller{"service_role", Json{{"role", "service_role"}}});
    const DbResult rows =
        tx.exec("select cover_image_url from public.knives where cover_image_url like $1 || '%' "
                "union select storage_path from public.knife_photos where storage_path like $1 || '%'",
                {prefix.toUtf8()});
    if (!rows.ok()) {
        qWarning("seed images: %s", qUtf8Printable(rows.error->message));
        return 0;
    }
    int written = 0;
    for (int r = 0; r < rows.rows.size(); ++r) {
        const QString path = QString::fromUtf8(rows.value(r, 0).value_or(QByteArray())).mid(prefix.size());
        if (!StorageService::validPath(path) || storage.info(QStringLiteral("knife-covers"), path)) {
            continue;
        }
        if (storage.put(QStringLiteral("knife-covers"), path, paint(path), QStringLiteral("image/png"),
                        QStringLiteral("31536000"), path.section(u'/', 0, 0))) {
            ++written;
        }
    }
    return written;
}

} // namespace dadav::devstack
