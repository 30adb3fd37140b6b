// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/tutorials/tutorial_catalog.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace dadav {

class KnifeThumbnails;

// The visible tutorials, in catalogue order. RecordRole hands out the row's index; a thumbnail that
// arrives repaints only its card. A new filter resets the model.
class TutorialCardsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, ThumbnailRole, CategoryRole };

    TutorialCardsModel(KnifeThumbnails& thumbnails, QObject* parent = nullptr);

    void setVideos(std::vector<TutorialVideo> videos, TutorialCatalog::Categories categories);
    [[nodiscard]] const TutorialVideo& video(int row) const { return m_videos.at(std::size_t(row)); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    void thumbnailReady(const QString& url);

    KnifeThumbnails& m_thumbnails;
    std::vector<TutorialVideo> m_videos;
    TutorialCatalog::Categories m_categories;
};

// Paints one card: the 16:9 thumbnail (a dark box without one) with a play badge and the device
// badge, the topic, the title, the description, and the "Watch tutorial" and "YouTube" buttons. A
// click on the picture or "Watch tutorial" plays, on "YouTube" opens the watch page.
class TutorialCardDelegate final : public QStyledItemDelegate {
public:
    enum class Part { None, Play, YouTube };
    static constexpr int kGap = 16;

    TutorialCardDelegate(std::function<void(int row, Part part)> pressed, QObject* parent = nullptr);

    // Where each part lies in a card of `card`.
    [[nodiscard]] static QRect pictureRect(const QRect& card);
    [[nodiscard]] static QRect watchRect(const QRect& card);
    [[nodiscard]] static QRect youtubeRect(const QRect& card);
    // A card's height for its width.
    [[nodiscard]] static int cardHeight(int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    std::function<void(int row, Part part)> m_pressed;
};

} // namespace dadav
