// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/admin/admin_records.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

#include <vector>

namespace dadav {

class KnifeThumbnails;

// The image review's approved photos in the server's order. RecordRole hands out the row's index;
// a thumbnail that arrives repaints only its tiles, a busy change only its tile.
class AdminImageTilesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, ThumbnailRole, PrimaryRole, BusyRole };

    AdminImageTilesModel(KnifeThumbnails& thumbnails, QObject* parent = nullptr);

    void setImages(std::vector<AdminImage> images);
    [[nodiscard]] const AdminImage& image(int row) const { return m_images.at(std::size_t(row)); }
    void setBusy(const QSet<QString>& busy);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    void thumbnailReady(const QString& url);

    KnifeThumbnails& m_thumbnails;
    std::vector<AdminImage> m_images;
    QSet<QString> m_busy;
};

// Paints one square tile: the thumbnail cropped to fill with rounded corners (a broken-picture mark
// without one), the green star of the primary photo, and a dark cover with a busy ring. Each grid
// cell keeps `gap` free at its right and bottom; a tile is the view's icon size.
class AdminImageTileDelegate final : public QStyledItemDelegate {
public:
    explicit AdminImageTileDelegate(int gap, QObject* parent = nullptr)
        : QStyledItemDelegate(parent)
        , m_gap(gap) {}
    static constexpr int kRadius = 12;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_gap = 0;
};

} // namespace dadav
