// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/knife_card.h"

#include "core/theme/theme.h"
#include "features/collection_screen/ui/knife_grid_model.h"
#include "shared/icons.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace dadav {

namespace {

// Draws an item card and serves it to the grid as a delegate. paintKnifeCard() does layout and
// painting in one pass and answers where the marks with tooltips landed.
// KnifeCardDelegate::paint() reads the model's roles, paints a card once into a pixmap kept in
// m_tiles, copies that to the view and lays hover and focus on top. helpEvent() runs the same
// painting again to find the mark under the pointer, so both follow one layout. The painting
// helpers change pen, brush, font and opacity freely and rely on paintKnifeCard() to save and
// restore the painter.
constexpr qreal kRadius = 16;
constexpr qreal kInset = 14;
constexpr qreal kPillHeight = 20;
const QColor kPanel(0x12, 0x14, 0x1A);
const QColor kCardBackground(0x16, 0x19, 0x22);
// The fourth value is alpha: 0xE0 of 0xFF is about 88%, so a pill lets a little of the picture
// behind it through.
const QColor kNearBlack(0x0B, 0x0C, 0x10, 0xE0);
const QColor kLight(0xE6, 0xE9, 0xEF);
const QColor kCardMuted(0x8A, 0x90, 0x9C);

// The value is read as 0xAARRGGBB. fromRgba() keeps the alpha byte, which the QColor constructor
// taking a QRgb would replace with full opacity.
QColor argb(std::uint32_t value) {
    return QColor::fromRgba(value);
}

// Scales the alpha the colour already has instead of replacing it: at 0.13 an opaque colour ends
// at 0.13 and a half transparent one at 0.065.
QColor alpha(QColor colour, qreal a) {
    colour.setAlphaF(colour.alphaF() * a);
    return colour;
}

struct Fonts {
    QFont brand = theme::monoFont(11, QFont::DemiBold, true);
    QFont badge = theme::monoFont(9, QFont::Bold, true);
    QFont model = theme::uiFont(15, QFont::DemiBold);
    QFont chip = theme::monoFont(11, QFont::DemiBold, true);
    QFont amount = theme::monoFont(16, QFont::Bold, true);
    QFont quantity = theme::monoFont(11, QFont::Bold, true);
};

const Fonts& fonts() {
    // Built on the first call and then shared by all cards. A global would be built before the
    // application object exists, which QFont needs.
    static const Fonts shared;
    return shared;
}

// A pill of `text` at `left`, vertically centred on `centreY`, at most `maxWidth` wide; answers its
// width.
qreal paintPill(QPainter& painter, const QString& text, const QFont& font, QColor textColour, QColor border,
                qreal left, qreal centreY, qreal maxWidth, qreal height = kPillHeight) {
    const QFontMetricsF metrics(font);
    constexpr qreal padding = 8;
    const qreal natural = metrics.horizontalAdvance(text) + 2 * padding;
    // The text is cut, not the pill's height: when maxWidth is the smaller, the elision below fits
    // the text between the two paddings.
    const qreal width = qMin(natural, maxWidth);
    const QRectF pill(left, centreY - height / 2, width, height);
    painter.setPen(QPen(border, 1));
    painter.setBrush(kNearBlack);
    // A 1 point pen straddles the outline, so half a point is taken off each side to keep the
    // border within the pill's own rectangle.
    painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), height / 2, height / 2);
    painter.setFont(font);
    painter.setPen(textColour);
    const QRectF inner = pill.adjusted(padding, 0, -padding, 0);
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text, Qt::ElideRight, inner.width()));
    return width;
}

// The width paintPill() would take for uncut text. The 16 is twice its padding of 8 and must
// follow it: a smaller sum would make paintPill() cut text that was measured to fit.
qreal pillWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text) + 16;
}

// At most two lines of `text` in `box`, the second cut with an ellipsis.
void paintTwoLines(QPainter& painter, const QString& text, const QFont& font, const QRectF& box) {
    const QFontMetricsF metrics(font);
    // QTextLayout is used here just to find where the first line breaks; the drawing is done by
    // drawText() below with the strings collected in `lines`.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int start = 0;
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        // The second line takes the whole rest of the text, not what the layout would put there,
        // so that the elision sees the overflow and adds the ellipsis. A text that fits on one
        // line leaves through the invalid line above.
        if (n == 1) {
            lines << metrics.elidedText(text.mid(start), Qt::ElideRight, box.width());
            break;
        }
        // The break leaves its space at the end of the first line, which trimmed() removes.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    painter.setFont(font);
    qreal y = box.top();
    for (const QString& line : lines) {
        painter.drawText(QRectF(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                         line);
        y += metrics.height();
    }
}

// Scales the picture to fill the card and centres it, so one dimension may stick out. A 400x300
// picture on a 216x166 frame becomes about 221x166, some 2.7 points too wide on each side. The
// caller's clip path cuts that off. Opacity is set back to 1, not to an earlier value.
void paintCover(QPainter& painter, const QRectF& card, const QImage& image, qreal opacity) {
    const QSizeF size = QSizeF(image.size()).scaled(card.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(card.center().x() - size.width() / 2, card.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter.setOpacity(opacity);
    painter.drawImage(target, image);
    painter.setOpacity(1);
}

} // namespace

KnifeCardMarks paintKnifeCard(QPainter& painter, const QRectF& tile, const KnifeCardContent& card,
                              const QImage& cover, const QImage& doodle, KnifeCardSelection selection) {
    // Both rectangles start empty and are filled in only when their mark is painted, in the
    // coordinates of `tile`.
    KnifeCardMarks marks;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Fonts& f = fonts();
    const QColor accent = argb(card.accent);
    // The selection ring sits in the tile's outer 2 points; the card inside it.
    const QRectF frame = tile.adjusted(2, 2, -2, -2);

    // A soft shadow under the card.
    painter.setPen(Qt::NoPen);
    // Three rounded rectangles, each a point lower and half a point wider per side than the one
    // before. Each has about 10% black, and where all three overlap this adds up to about 28%,
    // which makes the edge fade.
    for (int step = 1; step <= 3; ++step) {
        painter.setBrush(QColor(0, 0, 0, 26));
        painter.drawRoundedRect(frame.translated(0, step + 1).adjusted(-step / 2.0, 0, step / 2.0, 0),
                                kRadius, kRadius);
    }

    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius, kRadius);
    // This inner save holds the clip. It has to end before the border and the selection ring, as
    // the ring lies outside the frame and would be cut away.
    painter.save();
    painter.setClipPath(shape);
    // An opaque base, since the wash over it starts at 13% of the accent and would otherwise show
    // what is behind the card.
    painter.fillRect(frame, kCardBackground);
    QLinearGradient wash(frame.topLeft(), frame.bottomRight());
    wash.setColorAt(0, alpha(accent, 0.13));
    wash.setColorAt(1, kPanel);
    painter.fillRect(frame, wash);
    if (!cover.isNull() || !doodle.isNull()) {
        if (!cover.isNull())
            paintCover(painter, frame, cover, 1);
        else
            paintCover(painter, frame, doodle, 0.55);
        QLinearGradient scrim(frame.topLeft(), frame.bottomLeft());
        // The doodle is already faint at 0.55, so its scrim is weaker too. The top alpha is
        // int(255 * 0.76) = 193 over a cover and 116 over a doodle.
        const qreal strength = cover.isNull() ? 0.6 : 1.0;
        scrim.setColorAt(0, QColor(0, 0, 0, int(255 * 0.76 * strength)));
        scrim.setColorAt(0.5, QColor(0, 0, 0, int(255 * 0.35 * strength)));
        scrim.setColorAt(1, QColor(0, 0, 0, int(255 * 0.95 * strength)));
        painter.fillRect(frame, scrim);
    }
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(argb(card.border), 1));
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    // For a 220x170 tile the frame is 216x166 at (2, 2) and the content 188x138 at (16, 16). The
    // rows then centre on y = 24 at the top, 113 for the chips and 143 at the bottom.
    const QRectF content = frame.adjusted(kInset, kInset, -kInset, -kInset);
    // Top row: dot, brand, favourite badge, pending mark.
    const qreal topCentre = content.top() + 8;
    // The right edge still free in the top row. Each mark is placed against it and then moves it
    // left by its width and a gap; the brand gets what remains.
    qreal right = content.right();
    if (card.pending) {
        marks.pending = QRectF(right - 14, topCentre - 7, 14, 14);
        paintIcon(painter, Icon::Clock, marks.pending, argb(kCardCyan));
        right -= 14 + 5;
    }
    if (card.favorite) {
        const qreal width = pillWidth(kCardFavoriteBadge, f.badge);
        paintPill(painter, kCardFavoriteBadge, f.badge, argb(kCardAmber), alpha(argb(kCardAmber), 0.5),
                  right - width, topCentre, width, 18);
        right -= width + 6;
    }
    // In selection mode the tick box takes the corner; the row starts after it.
    const qreal left = selection.mode ? frame.left() + 10 + 24 + 8 : content.left();
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(QRectF(left, topCentre - 4, 8, 8));
    painter.setFont(f.brand);
    painter.setPen(kLight);
    // The 14 is the dot's 8 and a gap of 6. The marks may leave less than that, hence the floor of
    // zero for the width.
    const QRectF brandBox(left + 14, topCentre - 9, qMax(0.0, right - left - 14), 18);
    painter.drawText(brandBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(f.brand).elidedText(card.brand, Qt::ElideRight, brandBox.width()));

    // The model, up to two lines.
    painter.setPen(kLight);
    paintTwoLines(painter, card.model, f.model,
                  QRectF(content.left(), topCentre + 9 + 6, content.width(), 40));

    // Bottom row: amount and quantity.
    const qreal bottomCentre = content.bottom() - 11;
    painter.setFont(f.amount);
    painter.setPen(kLight);
    const QFontMetricsF amountMetrics(f.amount);
    // Includes the 8 points between amount and pill, which are taken off again when the pill is
    // painted. The pill keeps its natural width and the amount is cut: in a content of 188, a pill
    // of 40 leaves the amount at most 140.
    qreal quantityWidth = card.quantityBadge ? pillWidth(*card.quantityBadge, f.quantity) + 8 : 0;
    const qreal amountWidth =
        qMin(amountMetrics.horizontalAdvance(card.amount), content.width() - quantityWidth);
    painter.drawText(QRectF(content.left(), bottomCentre - 12, amountWidth, 24),
                     Qt::AlignVCenter | Qt::AlignLeft,
                     amountMetrics.elidedText(card.amount, Qt::ElideRight, amountWidth));
    if (card.quantityBadge)
        paintPill(painter, *card.quantityBadge, f.quantity, kLight, argb(kCardNeutralBorder),
                  content.left() + amountWidth + 8, bottomCentre, quantityWidth - 8);

    // Chips row: steel one share, best in show two shares, each cut when both do not fit.
    if (card.hasChips()) {
        const qreal chipsCentre = bottomCentre - 12 - 8 - kPillHeight / 2;
        const QString badge = QStringLiteral("\U0001F3C6 ") + kCardBestInShow;
        const qreal steelNatural = card.steel ? pillWidth(*card.steel, f.chip) : 0;
        const qreal badgeNatural = card.bestInShowTooltip ? pillWidth(badge, f.chip) : 0;
        const qreal gap = card.steel && card.bestInShowTooltip ? 6 : 0;
        qreal steelWidth = steelNatural;
        qreal badgeWidth = badgeNatural;
        // Chips are cut just when they do not fit at their natural widths. With both in 188 points
        // and a gap of 6, a share is 182 / 3, about 60.7. A steel of 120 is cut to that, and the
        // badge may then take up to about 121.3. A short steel of 40 leaves the badge 142. A chip
        // on its own may use the whole width.
        if (steelNatural + badgeNatural + gap > content.width()) {
            const qreal share =
                (content.width() - gap) / ((card.steel ? 1 : 0) + (card.bestInShowTooltip ? 2 : 0));
            steelWidth = qMin(steelNatural, card.bestInShowTooltip ? share : content.width());
            badgeWidth = qMin(badgeNatural, content.width() - gap - steelWidth);
        }
        qreal left = content.left();
        if (card.steel) {
            const QColor steel = argb(card.steelColor);
            left += paintPill(painter, *card.steel, f.chip, steel, alpha(steel, 0.55), left, chipsCentre,
                              steelWidth);
            left += gap;
        }
        if (card.bestInShowTooltip) {
            const qreal width = paintPill(painter, badge, f.chip, argb(kCardAmber),
                                          alpha(argb(kCardAmber), 0.6), left, chipsCentre, badgeWidth);
            // Uses the width paintPill() answered, so the tooltip area matches the pill even when
            // it was cut.
            marks.bestInShow = QRectF(left, chipsCentre - kPillHeight / 2, width, kPillHeight);
        }
    }

    if (selection.mode) {
        painter.setBrush(Qt::NoBrush);
        // An unselected card gets a transparent ring. The 2 point pen, drawn 1 point inside the
        // tile, fills exactly the margin that `frame` leaves free.
        painter.setPen(QPen(selection.selected ? argb(kCardCyan) : QColor(Qt::transparent), 2));
        painter.drawRoundedRect(tile.adjusted(1, 1, -1, -1), kRadius + 2, kRadius + 2);
        // Starts 10 points into the frame and is 24 wide. The top row's start in selection mode
        // adds the same two numbers and a gap of 8, so change them together.
        const QRectF box(frame.left() + 10, topCentre - 12, 24, 24);
        if (selection.selected) {
            painter.setBrush(alpha(argb(kCardCyan), 0.25));
            painter.setPen(QPen(argb(kCardCyan), 1.5));
        } else {
            painter.setBrush(QColor(0, 0, 0, 150));
            painter.setPen(QPen(kCardMuted, 1.5));
        }
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        if (selection.selected)
            paintIcon(painter, Icon::Check, box.adjusted(3, 3, -3, -3), argb(kCardCyan));
    }
    painter.restore();
    return marks;
}

namespace {
// Kilobytes of painted cards kept: several screens of a wide window.
constexpr int kTileCacheKb = 64 * 1024;
} // namespace

// The limit is a sum of costs in kilobytes, not a count of tiles. A 220x170 tile costs 146 at
// ratio 1 and 584 at ratio 2, so about 448 or 112 of them fit before QCache drops the least
// recently used.
KnifeCardDelegate::KnifeCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_tiles(kTileCacheKb) {}

void KnifeCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto item = index.data(KnifeGridModel::KnifeRole).value<KnifeRef>();
    const auto cover = index.data(KnifeGridModel::CoverRole).value<QImage>();
    const auto doodle = index.data(KnifeGridModel::DoodleRole).value<QImage>();
    const bool pending = index.data(KnifeGridModel::PendingRole).toBool();
    const KnifeCardSelection selection{.mode = index.data(KnifeGridModel::SelectionModeRole).toBool(),
                                       .selected = index.data(KnifeGridModel::SelectedRole).toBool()};
    // Part of the key as well as of the pixmap's size: a window moved to a screen with another
    // ratio needs its own sharp tiles.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Records are immutable: a changed item is a new record, hence a new key.
    const QString key = QStringLiteral("%1|%2x%3@%4|%5%6%7|%8|%9")
                            .arg(quintptr(item.get()))
                            .arg(option.rect.width())
                            .arg(option.rect.height())
                            .arg(ratio)
                            .arg(int(pending))
                            .arg(int(selection.mode))
                            .arg(int(selection.selected))
                            .arg(cover.cacheKey())
                            .arg(doodle.cacheKey());
    const QPixmap* tile = m_tiles.object(key);
    if (!tile) {
        // The content is fetched on a miss, and further down for a hovered card; a plain cached
        // tile does without it.
        const auto card = index.data(KnifeGridModel::ContentRole).value<KnifeCardContent>();
        // The pixmap is allocated in device pixels, then told its ratio, so that paintKnifeCard()
        // can work in the same logical points as option.rect.
        auto* painted = new QPixmap(option.rect.size() * ratio);
        painted->setDevicePixelRatio(ratio);
        painted->fill(Qt::transparent);
        QPainter tilePainter(painted);
        paintKnifeCard(tilePainter, QRectF(QPointF(0, 0), QSizeF(option.rect.size())), card, cover, doodle,
                       selection);
        // Painting has to end while the pixmap is still ours: insert() hands its ownership to the
        // cache.
        tilePainter.end();
        tile = painted;
        // The cost is width * height * 4 bytes in kilobytes, multiplied in 64 bits so that it
        // cannot overflow an int. At least 1 is charged, so that tiny tiles count too.
        m_tiles.insert(key, painted, qMax(1, int(qint64(painted->width()) * painted->height() * 4 / 1024)));
    }
    painter->drawPixmap(option.rect.topLeft(), *tile);
    // Hover and focus go over the copied tile and are not in the key, so moving the pointer or the
    // focus does not repaint a card's picture.
    if (option.state & QStyle::State_MouseOver) {
        const auto card = index.data(KnifeGridModel::ContentRole).value<KnifeCardContent>();
        // The hover highlight: the accent at 6%.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(alpha(argb(card.accent), 0.06));
        // The same inset of 2 as the card's frame, so the highlight leaves the selection ring's
        // margin alone.
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), kRadius, kRadius);
        painter->restore();
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(theme::color(theme::Role::Accent, 0.6), 1, Qt::DashLine));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), kRadius + 2,
                                 kRadius + 2);
        painter->restore();
    }
}

bool KnifeCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Other kinds of help, and places without a card, go to the base class.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto card = index.data(KnifeGridModel::ContentRole).value<KnifeCardContent>();
    // Where the marks are, from the very painting (into a throwaway picture).
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    // The tile is option.rect itself, so the marks come out in the same coordinates as the event's
    // position. Null pictures will do, and `selected` may be left out, since neither moves a mark.
    // The mode matters to the layout of the top row and is passed on.
    const KnifeCardMarks marks =
        paintKnifeCard(painter, option.rect, card, QImage(), QImage(),
                       KnifeCardSelection{.mode = index.data(KnifeGridModel::SelectionModeRole).toBool()});
    painter.end();
    QString text;
    if (marks.pending.adjusted(-4, -4, 4, 4).contains(event->pos()))
        text = kCardPendingTooltip;
    else if (card.bestInShowTooltip && marks.bestInShow.contains(event->pos()))
        text = *card.bestInShowTooltip;
    if (text.isEmpty()) {
        // Takes down a tooltip left from another mark. The event still counts as handled.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view->viewport());
    return true;
}

// For views that ask the delegate. KnifeGridView gets its tile size from setTileSize() or
// setColumnLayout() and passes it in option.rect.
QSize KnifeCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {220, 170};
}

} // namespace dadav
