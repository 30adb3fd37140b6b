// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A wanted item's card and cover, painted: the grid's model (one row per item, covers arriving one
// at a time and repainting only their card) and its delegate, and the grid itself, a card view
// whose header scrolls with the cards.

#include "data/wishlist_item.h"

#include <QAbstractListModel>
#include <QColor>
#include <QImage>
#include <QMultiHash>
#include <QStyledItemDelegate>
#include <QUrl>

#include <optional>
#include <vector>

class QPainter;

namespace dadav {

class KnifeGridView;
class KnifeThumbnails;

// The state colours the wishlist's screens paint with: the member's side, and neutral.
inline const QColor kWishlistCyan{0x00, 0xE5, 0xFF};
inline const QColor kWishlistGrey{0x8A, 0x90, 0x9C};

// What a cover box shows: the picture at `url`, or the placeholder, locked when a photo exists that
// may not be shown here.
struct WishlistCoverChoice {
    std::optional<QString> url;
    bool locked = false;
    friend bool operator==(const WishlistCoverChoice&, const WishlistCoverChoice&) = default;
};
// With `shareSafeOnly`, only an address the share-safe image rule accepts (`backendOrigin`'s own
// storage, not a mirrored copy).
[[nodiscard]] WishlistCoverChoice wishlistCoverChoice(const WishlistItem& item, bool shareSafeOnly,
                                                      const QUrl& backendOrigin);

// The cover in `box`: `picture` covering it, centred, or the dark placeholder with the category's
// mark (or, locked, a lock over "Private photo").
void paintWishlistCover(QPainter& painter, const QRectF& box, const QString& category, bool locked,
                        const QImage& picture);

class WishlistCardModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ItemRole = Qt::UserRole + 1, // WishlistItem
        IdRole,
        ListIdRole,
        TitleRole,
        VariantRole,
        PriceRole,      // "$1,235", empty without a price
        PriceLabelRole, // "target" or "retail"
        CoverRole,      // QImage, null while it loads or without one
        LockedRole,
        CategoryRole,
    };

    WishlistCardModel(KnifeThumbnails& thumbnails, bool shareSafeOnly, QUrl backendOrigin,
                      QObject* parent = nullptr);

    // The same ids in the same order only refresh the cards; another list resets the model.
    void setItems(std::vector<WishlistItem> items);
    [[nodiscard]] const std::vector<WishlistItem>& items() const { return m_items; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    void coverReady(const QString& url);

    KnifeThumbnails& m_thumbnails;
    bool m_shareSafeOnly = false;
    QUrl m_origin;
    std::vector<WishlistItem> m_items;
    std::vector<WishlistCoverChoice> m_covers;
    QMultiHash<QString, int> m_rowsOfCover;
};

class WishlistCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Cards at most 220 points wide, the cover 4:3 over the title, variant and price.
inline constexpr int kWishlistCardMaxWidth = 220;
inline constexpr int kWishlistCardHeight = 250;

// The card grid (key `key`) over `model`, with the wishlist card's shape and delegate.
[[nodiscard]] KnifeGridView* wishlistCardGrid(const QString& key, WishlistCardModel* model, QWidget* parent);

} // namespace dadav

Q_DECLARE_METATYPE(dadav::WishlistItem)
