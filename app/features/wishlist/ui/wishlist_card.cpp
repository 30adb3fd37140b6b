// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_card.h"

#include "core/media/member_media.h"
#include "core/theme/theme.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/item_pages/knife_detail.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "features/wishlist/wishlist_card_text.h"
#include "shared/category_icon.h"
#include "shared/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace dadav {

namespace {

// Turns wishlist items into painted cards for a grid. The model settles in setItems() which cover
// each item may show, and asks the thumbnail store for the picture when a view reads the cover
// role. When the store reports a picture, coverReady() marks the rows that use its address as
// changed. The delegate takes its data through the model's roles and draws from top to bottom,
// each text block starting where the one above ended.
const QColor kCardFill(0x16, 0x19, 0x22);
const QColor kCardLine(0x27, 0x2C, 0x38);
const QColor kTitle(0xE6, 0xE9, 0xEF);

// Up to `lines` lines of `text` in `box`, the last cut with an ellipsis; answers the height used.
int paintWrapped(QPainter& painter, const QString& text, const QRectF& box, int lines) {
    // Measuring and drawing both use the painter's current font, so the caller must set it first.
    const QFontMetricsF metrics(painter.font());
    QTextLayout layout(text, painter.font());
    layout.beginLayout();
    QStringList shown;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        // The pieces are kept as strings rather than drawn by the layout, because the last one may
        // have to be replaced by a shortened text.
        shown << text.mid(line.textStart(), line.textLength());
        // The last permitted line takes all the remaining text before it is cut. With two lines
        // and 50 characters, if the second line covers 20 to 39, then 40 < 50 and everything from
        // 20 on is shortened to the width.
        if (i == lines - 1 && line.textStart() + line.textLength() < text.size())
            shown.last() = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width());
    }
    layout.endLayout();
    const qreal height = metrics.height();
    for (int i = 0; i < shown.size(); ++i)
        painter.drawText(QRectF(box.left(), box.top() + i * height, box.width(), height),
                         Qt::AlignLeft | Qt::AlignVCenter, shown[i].trimmed());
    // Rounded up so that the next block does not overlap: two lines of 16.4 make 32.8 and answer
    // 33.
    return int(std::ceil(shown.size() * height));
}

} // namespace

WishlistCoverChoice wishlistCoverChoice(const WishlistItem& item, bool shareSafeOnly,
                                        const QUrl& backendOrigin) {
    const bool present = item.coverImageUrl && !item.coverImageUrl->isEmpty();
    if (shareSafeOnly) {
        if (isShareSafeImageUrl(item.coverImageUrl, backendOrigin))
            return {item.coverImageUrl, false};
        // Locked means that a cover exists but may not be shown here. An item with no cover is not
        // locked and gets the category icon instead.
        return {std::nullopt, present};
    }
    return {present ? item.coverImageUrl : std::nullopt, false};
}

void paintWishlistCover(QPainter& painter, const QRectF& box, const QString& category, bool locked,
                        const QImage& picture) {
    painter.save();
    // A null picture falls through to the placeholder below.
    if (!picture.isNull()) {
        // Covering the box, centred.
        const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // The part of the picture to draw, in its own pixels. A 400x200 picture for a 200x150 box
        // scales to 300x150; the 100 too many is split between both sides, so the source starts at
        // 50 * 400 / 300 = 66.7 and is 266.7 wide and the full 200 high.
        const QRectF source((scaled.width() - box.width()) / 2 * picture.width() / scaled.width(),
                            (scaled.height() - box.height()) / 2 * picture.height() / scaled.height(),
                            box.width() * picture.width() / scaled.width(),
                            box.height() * picture.height() / scaled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, picture, source);
        painter.restore();
        return;
    }
    QLinearGradient dark(box.topLeft(), box.bottomLeft());
    dark.setColorAt(0, QColor(0x1E, 0x22, 0x2C));
    dark.setColorAt(1, QColor(0x10, 0x12, 0x18));
    painter.fillRect(box, dark);
    const qreal mark = 28;
    if (locked) {
        // Lifting the icon by 10 centres it together with its caption: the icon runs from 24 above
        // the middle to 4 below, and the caption from 8 to 24 below.
        const QRectF icon(box.center().x() - mark / 2, box.center().y() - mark / 2 - 10, mark, mark);
        paintIcon(painter, Icon::LockOutline, icon, kWishlistGrey);
        painter.setFont(theme::uiFont(11));
        painter.setPen(kWishlistGrey);
        painter.drawText(QRectF(box.left(), icon.bottom() + 4, box.width(), 16), Qt::AlignCenter,
                         QStringLiteral("Private photo"));
    } else {
        paintCategoryIcon(painter, category,
                          QRectF(box.center().x() - mark / 2, box.center().y() - mark / 2, mark, mark),
                          kWishlistGrey);
    }
    painter.restore();
}

WishlistCardModel::WishlistCardModel(KnifeThumbnails& thumbnails, bool shareSafeOnly, QUrl backendOrigin,
                                     QObject* parent)
    : QAbstractListModel(parent)
    , m_thumbnails(thumbnails)
    , m_shareSafeOnly(shareSafeOnly)
    , m_origin(std::move(backendOrigin)) {
    // The model keeps only a reference to the store and calls it from data(), so the store must be
    // there for as long as views read the model.
    connect(&m_thumbnails, &KnifeThumbnails::coverReady, this, &WishlistCardModel::coverReady);
}

void WishlistCardModel::setItems(std::vector<WishlistItem> items) {
    // The same ids in the same order count as an update in place, which lets a view keep its
    // scroll position and current card; anything else is a reset. The sizes are compared first
    // because this form of std::equal would otherwise read past the end of m_items.
    const bool sameRows =
        items.size() == m_items.size() &&
        std::equal(items.begin(), items.end(), m_items.begin(),
                   [](const WishlistItem& a, const WishlistItem& b) { return a.id == b.id; });
    if (!sameRows)
        beginResetModel();
    m_items = std::move(items);
    // m_covers runs parallel to m_items, and data() uses one row number for both, so the two are
    // always replaced together.
    m_covers.clear();
    m_rowsOfCover.clear();
    for (int row = 0; row < int(m_items.size()); ++row) {
        m_covers.push_back(wishlistCoverChoice(m_items[std::size_t(row)], m_shareSafeOnly, m_origin));
        if (m_covers.back().url)
            m_rowsOfCover.insert(*m_covers.back().url, row);
    }
    if (!sameRows)
        endResetModel();
    else if (!m_items.empty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
}

int WishlistCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant WishlistCardModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WishlistItem& item = m_items[std::size_t(index.row())];
    const WishlistCoverChoice& cover = m_covers[std::size_t(index.row())];
    const auto price = wishlistCardPrice(item);
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(item);
    case IdRole:
        return item.id.value_or(QString());
    case ListIdRole:
        return item.listId.value_or(QString());
    case Qt::DisplayRole:
    case TitleRole:
        return wishlistCardTitle(item);
    case VariantRole:
        return item.variant.value_or(QString());
    case PriceRole:
        // An empty string stands for no price, and the delegate then leaves out the price line.
        return price ? QStringLiteral("$") + wishlistWholeDollars(price->amount) : QString();
    case PriceLabelRole:
        return price ? price->label : QString();
    case CoverRole:
        // A null image makes the delegate draw the placeholder; this role is announced as changed
        // once the store reports the picture.
        return cover.url ? m_thumbnails.cover(*cover.url) : QImage();
    case LockedRole:
        return cover.locked;
    case CategoryRole:
        return item.category;
    case Qt::AccessibleTextRole: {
        // Parts that are absent leave no stray commas. Title "A", variant "B" and an amount
        // printed as 120 with label "C" read "A, B, $120 C".
        QString text = wishlistCardTitle(item);
        if (item.variant && !item.variant->isEmpty())
            text += QStringLiteral(", ") + *item.variant;
        if (price)
            text += QStringLiteral(", $") + wishlistWholeDollars(price->amount) + u' ' + price->label;
        return text;
    }
    default:
        return {};
    }
}

void WishlistCardModel::coverReady(const QString& url) {
    for (const int row : m_rowsOfCover.values(url)) {
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at, {CoverRole});
    }
}

void WishlistCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    painter->fillPath(shape, kCardFill);
    // This inner save limits the clip to the cover. If the clip stayed on, it would cut away the
    // outer half of the outline, which lies beyond the path.
    painter->save();
    painter->setClipPath(shape);
    // The cover's height follows from the width at 4:3: a card 200 wide gets a cover 150 high, and
    // the text has what is left.
    const QRectF cover(card.left(), card.top(), card.width(), card.width() * 3 / 4);
    paintWishlistCover(*painter, cover, index.data(WishlistCardModel::CategoryRole).toString(),
                       index.data(WishlistCardModel::LockedRole).toBool(),
                       index.data(WishlistCardModel::CoverRole).value<QImage>());
    painter->restore();
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    painter->setPen(QPen(focused ? kWishlistCyan : kCardLine, focused ? 2 : 1));
    painter->drawPath(shape);

    // The 14 is the gap of 8 under the cover plus 6 kept free at the bottom.
    const QRectF text =
        QRectF(card.left() + 10, cover.bottom() + 8, card.width() - 20, card.bottom() - cover.bottom() - 14);
    painter->setPen(kTitle);
    painter->setFont(theme::uiFont(14, QFont::DemiBold));
    // `y` carries the bottom of the last block drawn, so a one-line title or a missing variant
    // moves the price up.
    qreal y =
        text.top() + paintWrapped(*painter, index.data(WishlistCardModel::TitleRole).toString(), text, 2);
    const QString variant = index.data(WishlistCardModel::VariantRole).toString();
    if (!variant.isEmpty()) {
        painter->setFont(theme::uiFont(12));
        painter->setPen(kWishlistGrey);
        const QFontMetricsF metrics(painter->font());
        painter->drawText(QRectF(text.left(), y + 2, text.width(), metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(variant, Qt::ElideRight, text.width()));
        y += 2 + metrics.height();
    }
    const QString price = index.data(WishlistCardModel::PriceRole).toString();
    if (!price.isEmpty()) {
        const QFont bold = theme::monoFont(14, QFont::Bold, true);
        const QFontMetricsF metrics(bold);
        const QRectF line(text.left(), y + 4, text.width(), metrics.height());
        painter->setFont(bold);
        painter->setPen(kWishlistCyan);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, price);
        painter->setFont(theme::uiFont(11));
        painter->setPen(kWishlistGrey);
        // The label shares the price's line box, shifted by the price's width in the bold font
        // plus 6: a price 48 wide puts the label 54 from the left.
        painter->drawText(line.adjusted(metrics.horizontalAdvance(price) + 6, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(WishlistCardModel::PriceLabelRole).toString());
    }
    painter->restore();
}

KnifeGridView* wishlistCardGrid(const QString& key, WishlistCardModel* model, QWidget* parent) {
    auto* grid = new KnifeGridView(parent);
    grid->setObjectName(key);
    grid->setTileSize(kWishlistCardMaxWidth, kWishlistCardHeight);
    grid->setModel(model);
    // Qt's item views do not take ownership of a delegate or a model. The delegate gets the grid
    // as parent for that reason, while the model stays with whoever made it.
    grid->setItemDelegate(new WishlistCardDelegate(grid));
    return grid;
}

} // namespace dadav
