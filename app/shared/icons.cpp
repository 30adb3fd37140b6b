// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/icons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QString>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <cstddef>

namespace dadav {

namespace {

// Turns an Icon into pixels: iconFile finds its resource path in a table indexed by the enum
// value, and paintTintedSvg renders, tints and caches the SVG at the painter's physical size.
// paintIcon joins the two, iconPixmap runs it on a fresh pixmap, and makeIcon wraps that pixmap
// for buttons. The lookup does not search or check its index, so static assertions tie the table
// to the enum. Rendered pixmaps are shared through the application-wide QPixmapCache.
struct IconFile {
    Icon icon;
    const char* name; // below assets/icons, without ".svg"
};

// In the order of the enum, so that an icon's file is at its index.
constexpr auto kIconFiles = std::to_array<IconFile>({
    {Icon::ChevronRight, "line/chevron_right"},
    {Icon::OpenInNew, "line/open_in_new"},
    {Icon::Close, "line/close"},
    {Icon::ArrowBack, "line/arrow_back"},
    {Icon::Refresh, "line/refresh"},
    {Icon::Check, "line/check"},
    {Icon::Error, "line/error"},
    {Icon::CloudOff, "line/cloud_off"},
    {Icon::BrokenImage, "line/broken_image"},
    {Icon::Mail, "line/mail"},
    {Icon::Message, "line/message"},
    {Icon::DesktopWindow, "line/desktop_window"},
    {Icon::Login, "line/login"},
    {Icon::SystemUpdate, "line/system_update"},
    {Icon::Clock, "line/clock"},
    {Icon::Search, "line/search"},
    {Icon::Link, "line/link"},
    {Icon::ContentCut, "material/content_cut"},
    {Icon::EditOutlined, "material/edit_outlined"},
    {Icon::LocalFireDepartmentOutlined, "material/local_fire_department_outlined"},
    {Icon::FlashlightOnOutlined, "material/flashlight_on_outlined"},
    {Icon::MonetizationOnOutlined, "material/monetization_on_outlined"},
    {Icon::WatchOutlined, "material/watch_outlined"},
    {Icon::HandymanOutlined, "material/handyman_outlined"},
    {Icon::AccountBalanceWalletOutlined, "material/account_balance_wallet_outlined"},
    {Icon::KeyOutlined, "material/key_outlined"},
    {Icon::ToysOutlined, "material/toys_outlined"},
    {Icon::ConstructionOutlined, "material/construction_outlined"},
    {Icon::ExploreOutlined, "material/explore_outlined"},
    {Icon::MenuBookOutlined, "material/menu_book_outlined"},
    {Icon::CircleOutlined, "material/circle_outlined"},
    {Icon::BackpackOutlined, "material/backpack_outlined"},
    {Icon::CategoryOutlined, "material/category_outlined"},
    {Icon::People, "material/people"},
    {Icon::CardGiftcard, "material/card_giftcard"},
    {Icon::VideoLibrary, "material/video_library"},
    {Icon::PeopleAlt, "material/people_alt"},
    {Icon::QueryStats, "material/query_stats"},
    {Icon::Token, "material/token"},
    {Icon::MarkEmailRead, "material/mark_email_read"},
    {Icon::Wallet, "material/wallet"},
    {Icon::PriceCheck, "material/price_check"},
    {Icon::Straighten, "material/straighten"},
    {Icon::CompareArrows, "material/compare_arrows"},
    {Icon::Image, "material/image"},
    {Icon::Campaign, "material/campaign"},
    {Icon::SupportAgent, "material/support_agent"},
    {Icon::FlagOutlined, "material/flag_outlined"},
    {Icon::Gavel, "material/gavel"},
    {Icon::List, "material/list"},
    {Icon::Email, "material/email"},
    {Icon::PersonAdd, "material/person_add"},
    {Icon::Palette, "material/palette"},
    {Icon::PersonOff, "material/person_off"},
    {Icon::AutoAwesome, "material/auto_awesome"},
    {Icon::UploadFile, "material/upload_file"},
    {Icon::LockOutline, "line/lock_outline"},
    {Icon::Fingerprint, "line/fingerprint"},
    {Icon::Camera, "line/camera"},
    {Icon::Hourglass, "line/hourglass"},
    {Icon::Delete, "line/delete"},
    {Icon::Bell, "line/bell"},
    {Icon::MoreVert, "line/more_vert"},
    {Icon::ToolCircle, "line/tool_circle"},
    {Icon::Storefront, "line/storefront"},
    {Icon::Add, "line/add"},
    {Icon::PersonSearch, "line/person_search"},
    {Icon::Bolt, "line/bolt"},
    {Icon::PlayCircle, "line/play_circle"},
    {Icon::ManageSearch, "line/manage_search"},
    {Icon::Leaderboard, "line/leaderboard"},
    {Icon::Trophy, "line/trophy"},
    {Icon::ShowChart, "line/show_chart"},
    {Icon::Event, "line/event"},
    {Icon::Casino, "line/casino"},
    {Icon::ViewColumn, "line/view_column"},
    {Icon::PhotoLibrary, "line/photo_library"},
    {Icon::AddAPhoto, "line/add_a_photo"},
    {Icon::Public, "line/public"},
    {Icon::Notes, "line/notes"},
    {Icon::Inventory, "line/inventory"},
    {Icon::QrScanner, "line/qr_scanner"},
    {Icon::Keyboard, "line/keyboard"},
});

// Runs at compile time. With the rows of Close and ArrowBack swapped, index 2 would hold the value
// 3 and the build would stop.
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < kIconFiles.size(); ++i)
        if (static_cast<std::size_t>(kIconFiles[i].icon) != i)
            return false;
    return true;
}
static_assert(inEnumOrder(), "kIconFiles follows the order of Icon");
// Catches rows missing at the end, which the order check cannot see. It has to name the last
// enumerator, so it changes when an icon is added after Keyboard.
static_assert(static_cast<std::size_t>(Icon::Keyboard) + 1 == kIconFiles.size(), "every icon has its file");

// Expects one of the enumerators, because the value is used directly as the index: ArrowBack is 3
// and picks "line/arrow_back".
QString iconFile(Icon icon) {
    return QStringLiteral(":/dadav/icons/") +
           QLatin1StringView(kIconFiles[static_cast<std::size_t>(icon)].name) + QStringLiteral(".svg");
}

// The device pixels per logical pixel the painter draws at, its own scaling included.
qreal physicalScale(const QPainter& painter) {
    const qreal device = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The root of the determinant is the mean scale of both axes, and a rotation leaves it at 1. A
    // painter scaled by 2 on a device of ratio 1.5 gives 3.
    return device * std::sqrt(std::abs(painter.worldTransform().determinant()));
}

} // namespace

void paintTintedSvg(QPainter& painter, const QString& svg, const QRectF& box,
                    const std::optional<QColor>& tint) {
    // An empty box has no pixels to render, and its size would make a null image below.
    if (box.isEmpty())
        return;
    const qreal scale = physicalScale(painter);
    // Rounded up so that the rendering is not smaller than its place on the device: 16 logical
    // pixels at 1.3 are 20.8, rendered as 21.
    const QSize pixels(static_cast<int>(std::ceil(box.width() * scale)),
                       static_cast<int>(std::ceil(box.height() * scale)));
    // Everything that changes the pixels belongs in the key. Sizes are physical, so 16 at ratio
    // 1.5 and 24 at ratio 1 share one entry. "own" cannot clash with a tint, which is written in
    // hexadecimal.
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
            // SourceIn keeps the alpha already drawn and replaces the colour; with the default
            // mode the fill would cover the whole square.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), *tint);
        }
        // The painter has to let go of the image before it is moved into the pixmap.
        p.end();
        pixmap = QPixmap::fromImage(std::move(image));
        // The local pixmap is drawn below whether or not the cache keeps its copy.
        QPixmapCache::insert(key, pixmap);
    }
    painter.save();
    // Rounding up can leave the pixmap slightly larger than the box's device pixels, 21 against
    // 20.8, so drawing may resample it. The save and restore around this keep the hint from the
    // caller's painter.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(box, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour) {
    paintTintedSvg(painter, iconFile(icon), box, colour);
}

QPixmap iconPixmap(Icon icon, const QColor& colour, int size, qreal pixelRatio) {
    const int physical = static_cast<int>(std::ceil(size * pixelRatio));
    QPixmap pixmap(physical, physical);
    // Set before the painter opens, so that it works in logical pixels and physicalScale sees the
    // ratio. At size 24 and ratio 2 the pixmap is 48 across, the box is 24, and the SVG is
    // rendered at 48.
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintIcon(painter, icon, QRectF(0, 0, size, size), colour);
    return pixmap;
}

QIcon makeIcon(Icon icon, const QColor& colour, int size) {
    // The application's ratio is the highest among its screens, so the icon is sharp on the
    // densest one.
    const QPixmap pixmap = iconPixmap(icon, colour, size, qApp ? qApp->devicePixelRatio() : 1.0);
    QIcon out;
    out.addPixmap(pixmap, QIcon::Normal);
    out.addPixmap(pixmap, QIcon::Active);
    return out;
}

} // namespace dadav
