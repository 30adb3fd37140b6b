// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/icons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QString>
#include <QSvgRenderer>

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

// The resource of a Material icon; empty for the painted line icons.
QString materialIconFile(Icon icon) {
    const auto file = [](const char* name) -> QString {
        return QStringLiteral(":/dadav/icons/material/") + QLatin1StringView(name) + QStringLiteral(".svg");
    };
    switch (icon) {
    case Icon::ContentCut:
        return file("content_cut");
    case Icon::EditOutlined:
        return file("edit_outlined");
    case Icon::LocalFireDepartmentOutlined:
        return file("local_fire_department_outlined");
    case Icon::FlashlightOnOutlined:
        return file("flashlight_on_outlined");
    case Icon::MonetizationOnOutlined:
        return file("monetization_on_outlined");
    case Icon::WatchOutlined:
        return file("watch_outlined");
    case Icon::HandymanOutlined:
        return file("handyman_outlined");
    case Icon::AccountBalanceWalletOutlined:
        return file("account_balance_wallet_outlined");
    case Icon::KeyOutlined:
        return file("key_outlined");
    case Icon::ToysOutlined:
        return file("toys_outlined");
    case Icon::ConstructionOutlined:
        return file("construction_outlined");
    case Icon::ExploreOutlined:
        return file("explore_outlined");
    case Icon::MenuBookOutlined:
        return file("menu_book_outlined");
    case Icon::CircleOutlined:
        return file("circle_outlined");
    case Icon::BackpackOutlined:
        return file("backpack_outlined");
    case Icon::CategoryOutlined:
        return file("category_outlined");
    case Icon::People:
        return file("people");
    case Icon::CardGiftcard:
        return file("card_giftcard");
    case Icon::VideoLibrary:
        return file("video_library");
    case Icon::PeopleAlt:
        return file("people_alt");
    case Icon::QueryStats:
        return file("query_stats");
    case Icon::Token:
        return file("token");
    case Icon::MarkEmailRead:
        return file("mark_email_read");
    case Icon::Wallet:
        return file("wallet");
    case Icon::PriceCheck:
        return file("price_check");
    case Icon::Straighten:
        return file("straighten");
    case Icon::CompareArrows:
        return file("compare_arrows");
    case Icon::Image:
        return file("image");
    case Icon::Campaign:
        return file("campaign");
    case Icon::SupportAgent:
        return file("support_agent");
    case Icon::FlagOutlined:
        return file("flag_outlined");
    case Icon::Gavel:
        return file("gavel");
    case Icon::List:
        return file("list");
    case Icon::Email:
        return file("email");
    case Icon::PersonAdd:
        return file("person_add");
    case Icon::Palette:
        return file("palette");
    case Icon::PersonOff:
        return file("person_off");
    case Icon::AutoAwesome:
        return file("auto_awesome");
    case Icon::UploadFile:
        return file("upload_file");
    case Icon::ChevronRight:
    case Icon::OpenInNew:
    case Icon::Close:
    case Icon::ArrowBack:
    case Icon::Refresh:
    case Icon::Check:
    case Icon::Error:
    case Icon::CloudOff:
    case Icon::BrokenImage:
    case Icon::Mail:
    case Icon::Message:
    case Icon::DesktopWindow:
    case Icon::Login:
    case Icon::SystemUpdate:
    case Icon::Clock:
    case Icon::Search:
    case Icon::Link:
        break;
    }
    return QString();
}

// The device pixels per logical pixel the painter draws at, its own scaling included.
qreal physicalScale(const QPainter& painter) {
    const qreal device = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return device * std::sqrt(std::abs(painter.worldTransform().determinant()));
}

// The contact field's icons are drawn a little lighter: they sit beside the field's text.
qreal strokeWidth(Icon icon) {
    return icon == Icon::Mail || icon == Icon::Message ? 1.8 : 2.0;
}

} // namespace

void paintTintedSvg(QPainter& painter, const QString& svg, const QRectF& box,
                    const std::optional<QColor>& tint) {
    if (box.isEmpty())
        return;
    const qreal scale = physicalScale(painter);
    const QSize pixels(static_cast<int>(std::ceil(box.width() * scale)),
                       static_cast<int>(std::ceil(box.height() * scale)));
    const QString key = QStringLiteral("dadav-svg:") + svg + u':' + QString::number(pixels.width()) + u'x' +
                        QString::number(pixels.height()) + u':' +
                        (tint ? QString::number(tint->rgba(), 16) : QStringLiteral("own"));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSvgRenderer renderer(svg);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tint) {
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), *tint);
        }
        p.end();
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, pixmap);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
    if (const QString file = materialIconFile(icon); !file.isEmpty()) {
        paintTintedSvg(painter, file, box, colour);
        return;
    }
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
    case Icon::Search:
        painter.drawEllipse(QRectF(4.5, 4.5, 10.5, 10.5));
        path.moveTo(13.6, 13.6);
        path.lineTo(19.5, 19.5);
        break;
    case Icon::Link:
        painter.drawRoundedRect(QRectF(2.5, 8, 10, 8), 4, 4);
        painter.drawRoundedRect(QRectF(11.5, 8, 10, 8), 4, 4);
        path.moveTo(8.5, 12);
        path.lineTo(15.5, 12);
        break;
    default: // the Material icons, drawn from their files above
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
