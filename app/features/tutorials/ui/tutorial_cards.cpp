// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/ui/tutorial_cards.h"

#include "core/theme/theme.h"
#include "features/tutorials/tutorial_hosts.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace dadav {

namespace {

// Presents the videos as cards in a list view. The model holds the videos with their category
// labels and asks `KnifeThumbnails` for pictures, announcing a changed row when one becomes ready.
// The delegate paints the card and its buttons itself, and turns a mouse release or a key into a
// call of `m_pressed` with the row and the part. Painting and hit testing use the same rectangle
// functions, so a change to the layout moves both together.
constexpr int kCardPadding = 14;
// The height between the picture and the buttons. The three texts drawn in `paint` have to fit in
// it.
constexpr int kTextBlock = 132;
constexpr int kButtonHeight = 34;

// This string is both what the model asks for and what `thumbnailReady` compares with, so both
// sides have to build it here.
QString thumbnailOf(const TutorialVideo& video) {
    return tutorialThumbnailAddress(video.videoId()).toString();
}

// The cell less the gap between cards.
QRect cardOf(const QRect& cell) {
    // The gap comes off the right and bottom edges, so a card keeps its cell's top left corner.
    // Clicks in the gap hit no part of the card.
    return cell.adjusted(0, 0, -TutorialCardDelegate::kGap, -TutorialCardDelegate::kGap);
}

} // namespace

// `thumbnails` is held by reference and has to outlive the model.
TutorialCardsModel::TutorialCardsModel(KnifeThumbnails& thumbnails, QObject* parent)
    : QAbstractListModel(parent)
    , m_thumbnails(thumbnails) {
    connect(&thumbnails, &KnifeThumbnails::coverReady, this, &TutorialCardsModel::thumbnailReady);
}

void TutorialCardsModel::setVideos(std::vector<TutorialVideo> videos,
                                   TutorialCatalog::Categories categories) {
    // Both lists change inside one reset, so a view does not see new videos with old labels.
    beginResetModel();
    m_videos = std::move(videos);
    m_categories = std::move(categories);
    endResetModel();
}

int TutorialCardsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: an item has no children, and a valid parent therefore has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_videos.size());
}

QVariant TutorialCardsModel::data(const QModelIndex& index, int role) const {
    // Rejects an index of another model or a row out of range before it is used to index the
    // vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TutorialVideo& video = m_videos[std::size_t(index.row())];
    switch (role) {
    case RecordRole:
        return index.row();
    case Qt::DisplayRole:
        return video.title();
    case Qt::AccessibleTextRole:
        return QString(QStringLiteral("Play ") + video.title() + QStringLiteral(" (") +
                       video.platformLabel() + u')');
    case ThumbnailRole:
        // The image may be null while the picture is not there; `paint` then leaves the dark
        // ground, and `thumbnailReady` brings the repaint.
        return m_thumbnails.cover(thumbnailOf(video));
    case CategoryRole:
        // A category missing from the list gives an empty text, and the card's category line stays
        // blank.
        for (const auto& [id, label] : m_categories)
            if (id == video.category())
                return label;
        return QString();
    default:
        return {};
    }
}

void TutorialCardsModel::thumbnailReady(const QString& url) {
    // The scan goes on after a match, so each row with this picture is repainted. An address that
    // matches no row does nothing.
    for (int row = 0; row < rowCount(); ++row)
        if (thumbnailOf(m_videos[std::size_t(row)]) == url)
            Q_EMIT dataChanged(index(row), index(row), {ThumbnailRole});
}

TutorialCardDelegate::TutorialCardDelegate(std::function<void(int row, Part part)> pressed, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_pressed(std::move(pressed)) {}

QRect TutorialCardDelegate::pictureRect(const QRect& card) {
    // A 16:9 picture in whole pixels, with the product taken before the division: 300 wide gives
    // 2700 / 16 = 168. `cardHeight` has to use the same formula.
    return QRect(card.left(), card.top(), card.width(), card.width() * 9 / 16);
}

QRect TutorialCardDelegate::watchRect(const QRect& card) {
    // `bottom()` is the last row inside the rectangle, hence the + 1. For a card 369 high at top 0
    // it is 368, so the button starts at 321 and leaves 14 rows free below it.
    const int top = card.bottom() - kCardPadding - kButtonHeight + 1;
    return QRect(card.left() + kCardPadding, top, 170, kButtonHeight);
}

QRect TutorialCardDelegate::youtubeRect(const QRect& card) {
    const QRect watch = watchRect(card);
    // Both buttons have fixed widths. From the card's left edge this one covers 193 to 312, so a
    // card needs 327 pixels to keep the padding on the right.
    return QRect(watch.right() + 10, watch.top(), 120, kButtonHeight);
}

int TutorialCardDelegate::cardHeight(int width) {
    // The height of the card without the gap. A width of 336 gives 189 + 132 + 34 + 14 = 369.
    return width * 9 / 16 + kTextBlock + kButtonHeight + kCardPadding;
}

QSize TutorialCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The view has to put the cell's size into `decorationSize`; nothing is measured here.
    return option.decorationSize;
}

void TutorialCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The video is read straight from the model, so a view on a proxy model would show empty
    // cells.
    const auto* model = qobject_cast<const TutorialCardsModel*>(index.model());
    if (!model)
        return;
    const TutorialVideo& video = model->video(index.row());
    const QRect card = cardOf(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), theme::radius::card, theme::radius::card);
    painter->fillPath(shape, theme::color(theme::Role::Surface));
    painter->setPen(QPen(theme::color(theme::Role::Line), 1));
    painter->drawPath(shape);

    // The picture, its corners following the card's top ones.
    const QRect picture = pictureRect(card);
    // A second save limits the clip to the picture. Without the matching restore the texts and
    // buttons would be clipped too.
    painter->save();
    painter->setClipPath(shape);
    painter->fillRect(picture, QColor(0x05, 0x07, 0x0A));
    const QImage thumbnail = index.data(TutorialCardsModel::ThumbnailRole).value<QImage>();
    if (!thumbnail.isNull()) {
        // Scales the image to cover the area: 480 x 360 on 336 x 189 becomes 336 x 252, and the 63
        // extra rows are split between top and bottom.
        const QSizeF scaled = QSizeF(thumbnail.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        // Intersecting keeps the rounded corners; replacing the clip would lose them.
        painter->setClipRect(picture, Qt::IntersectClip);
        painter->drawImage(QRectF(picture.center().x() - scaled.width() / 2,
                                  picture.center().y() - scaled.height() / 2, scaled.width(),
                                  scaled.height()),
                           thumbnail);
    }
    painter->restore();
    const QPointF centre = QRectF(picture).center();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 150));
    painter->drawEllipse(centre, 26, 26);
    painter->setBrush(theme::color(theme::Role::Accent));
    QPolygonF triangle;
    // The triangle reaches further right than left, so that its weight sits near the middle of the
    // disc.
    triangle << QPointF(centre.x() - 8, centre.y() - 12) << QPointF(centre.x() + 13, centre.y())
             << QPointF(centre.x() - 8, centre.y() + 12);
    painter->drawPolygon(triangle);
    // Set before the badge is measured, because `fontMetrics()` follows the painter's current
    // font.
    painter->setFont(theme::monoFont(11, QFont::DemiBold));
    const QString device = video.platformLabel();
    const QRectF badge(picture.left() + 10, picture.top() + 10,
                       painter->fontMetrics().horizontalAdvance(device) + 16, 22);
    painter->setBrush(QColor(0, 0, 0, 170));
    painter->drawRoundedRect(badge, theme::radius::chip, theme::radius::chip);
    painter->setPen(theme::color(theme::Role::Text));
    painter->drawText(badge, Qt::AlignCenter, device);

    // The texts.
    const int left = card.left() + kCardPadding;
    const int width = card.width() - 2 * kCardPadding;
    // The texts are placed downwards from the picture, each step of `y` being the line's height
    // plus 4. The last one ends 104 rows or less into the space of `kTextBlock`.
    int y = picture.bottom() + 12;
    painter->setPen(theme::color(theme::Role::SecondAccent));
    painter->setFont(theme::monoFont(11, QFont::DemiBold));
    painter->drawText(QRect(left, y, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(TutorialCardsModel::CategoryRole).toString().toUpper());
    y += 20;
    painter->setPen(theme::color(theme::Role::Text));
    painter->setFont(theme::uiFont(16, QFont::Bold));
    // The title stays on one line and ends in an ellipsis when too long, while the description
    // below wraps within its 44 pixels.
    painter->drawText(QRect(left, y, width, 24), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(video.title(), Qt::ElideRight, width));
    y += 28;
    painter->setPen(theme::color(theme::Role::MutedText));
    painter->setFont(theme::uiFont(13));
    painter->drawText(QRect(left, y, width, 44), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      video.description());

    // The two buttons.
    const QRect watch = watchRect(card);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme::color(theme::Role::Accent));
    painter->drawRoundedRect(watch, theme::radius::button, theme::radius::button);
    painter->setPen(theme::color(theme::Role::Background));
    painter->setFont(theme::uiFont(13, QFont::DemiBold));
    painter->drawText(watch, Qt::AlignCenter, QStringLiteral("\u25B6  Watch tutorial"));
    const QRect youtube = youtubeRect(card);
    painter->setPen(QPen(theme::color(theme::Role::Accent), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(youtube, theme::radius::button, theme::radius::button);
    painter->setPen(theme::color(theme::Role::Accent));
    // The label is centred in a rectangle 18 pixels narrower, which leaves the right side for the
    // icon.
    painter->drawText(youtube.adjusted(0, 0, -18, 0), Qt::AlignCenter, QStringLiteral("YouTube"));
    paintIcon(*painter, Icon::OpenInNew, QRectF(youtube.right() - 28, youtube.center().y() - 7, 14, 14),
              theme::color(theme::Role::Accent));
    // Drawn last so that the ring lies over the picture's edges as well.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(theme::color(theme::Role::Accent), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape);
    }
    painter->restore();
}

bool TutorialCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    // Return, Enter and Space all start the video in the app. Other keys return false and stay
    // with the view, which needs them for moving around.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            m_pressed(index.row(), Part::Play);
            return true;
        }
        return false;
    }
    // Acting on the release alone gives one call per click, since the press and the release both
    // arrive here.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const QRect card = cardOf(option.rect);
    // Tested with the card's rectangle and not the cell's, as in `paint`.
    if (youtubeRect(card).contains(at)) {
        m_pressed(index.row(), Part::YouTube);
        return true;
    }
    // The picture and the watch button do the same thing. A release elsewhere on the card is left
    // to the view.
    if (pictureRect(card).contains(at) || watchRect(card).contains(at)) {
        m_pressed(index.row(), Part::Play);
        return true;
    }
    return false;
}

} // namespace dadav
