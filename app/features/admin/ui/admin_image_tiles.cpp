// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_image_tiles.h"

#include "core/theme/theme.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace dadav {

namespace {

constexpr QRgb kPrimaryGreen = 0x4CD97B;

} // namespace

AdminImageTilesModel::AdminImageTilesModel(KnifeThumbnails& thumbnails, QObject* parent)
    : QAbstractListModel(parent)
    , m_thumbnails(thumbnails) {
    connect(&thumbnails, &KnifeThumbnails::coverReady, this, &AdminImageTilesModel::thumbnailReady);
}

void AdminImageTilesModel::setImages(std::vector<AdminImage> images) {
    beginResetModel();
    m_images = std::move(images);
    endResetModel();
}

void AdminImageTilesModel::setBusy(const QSet<QString>& busy) {
    const QSet<QString> before = m_busy;
    m_busy = busy;
    for (int row = 0; row < rowCount(); ++row) {
        const QString& id = m_images[std::size_t(row)].id();
        if (before.contains(id) != m_busy.contains(id))
            Q_EMIT dataChanged(index(row), index(row), {BusyRole});
    }
}

int AdminImageTilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_images.size());
}

QVariant AdminImageTilesModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AdminImage& image = m_images[std::size_t(index.row())];
    switch (role) {
    case RecordRole:
        return index.row();
    case ThumbnailRole:
        return m_thumbnails.cover(image.imageUrl());
    case PrimaryRole:
        return image.isPrimary();
    case BusyRole:
        return m_busy.contains(image.id());
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return image.productTitle();
    default:
        return {};
    }
}

void AdminImageTilesModel::thumbnailReady(const QString& url) {
    for (int row = 0; row < rowCount(); ++row)
        if (m_images[std::size_t(row)].imageUrl() == url)
            Q_EMIT dataChanged(index(row), index(row), {ThumbnailRole});
}

void AdminImageTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(option.rect).adjusted(0.5, 0.5, -0.5 - m_gap, -0.5 - m_gap);
    QPainterPath clip;
    clip.addRoundedRect(tile, kRadius, kRadius);
    painter->setClipPath(clip);
    painter->fillRect(tile, theme::color(theme::Role::Surface));
    const QImage thumbnail = index.data(AdminImageTilesModel::ThumbnailRole).value<QImage>();
    if (!thumbnail.isNull()) {
        // Cropped to fill the square from the picture's middle.
        const QSizeF scaled = QSizeF(thumbnail.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(tile.center().x() - scaled.width() / 2, tile.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter->drawImage(target, thumbnail);
    } else {
        const qreal mark = std::min(tile.width(), tile.height()) / 4;
        paintIcon(*painter, Icon::BrokenImage,
                  QRectF(tile.center().x() - mark / 2, tile.center().y() - mark / 2, mark, mark),
                  theme::color(theme::Role::MutedText));
    }
    if (index.data(AdminImageTilesModel::PrimaryRole).toBool()) {
        const QRectF badge(tile.right() - 30, tile.top() + 6, 24, 24);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(kPrimaryGreen));
        painter->drawEllipse(badge);
        painter->setPen(theme::color(theme::Role::Background));
        painter->setFont(theme::uiFont(12, QFont::Bold));
        painter->drawText(badge, Qt::AlignCenter, QStringLiteral("\u2605"));
    }
    if (index.data(AdminImageTilesModel::BusyRole).toBool()) {
        painter->fillRect(tile, QColor(0, 0, 0, 150));
        painter->setPen(QPen(theme::color(theme::Role::Accent), 3, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        const QRectF ring(tile.center().x() - 12, tile.center().y() - 12, 24, 24);
        painter->drawArc(ring, 90 * 16, -270 * 16);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setClipping(false);
        painter->setPen(QPen(theme::color(theme::Role::Accent), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(tile.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }
    painter->restore();
}

QSize AdminImageTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return option.decorationSize;
}

} // namespace dadav
