// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/ui/thread_view.h"

#include "core/errors/ui_error_log.h"
#include "core/theme/theme.h"
#include "shared/icons.h"
#include "shared/offline_image_sizing.h"

#include <QContextMenuEvent>
#include <QCoroFuture>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace dadav {

namespace {

// These sizes are shared by measuring, painting and hit testing. A bubble's height comes from
// layout() and its contents are drawn from the same rectangles, so a size changed in one place
// alone would make text or cards run out of their row.
constexpr qreal kPadX = 14;
constexpr qreal kPadY = 10;
constexpr qreal kRowGap = 3;
constexpr qreal kSideMargin = theme::spacing::md;
constexpr qreal kRadius = 18;
constexpr qreal kTailRadius = 5;
constexpr qreal kCardGap = 8;
constexpr qreal kThumb = 44;
constexpr qreal kPlaceholder = 180;
// The box of a photo that failed to load, smaller than the 180 square kept free while it is
// loading.
constexpr QSizeF kBroken{120, 80};
// In kilobytes, the unit in which load() states each picture's cost: 65536 KB is 64 MiB of decoded
// pixels.
constexpr int kPictureCacheKb = 64 * 1024;

// The prefix keeps a thumbnail and a full photo of the same address apart, as they are decoded to
// different sizes. The context is part of the key too, so the same address under another context
// is fetched separately.
QString pictureKey(const QString& url, const QString& context, bool thumb) {
    return (thumb ? QStringLiteral("t|") : QStringLiteral("p|")) + context + u'|' + url;
}

// The shown text of a body and the ranges of its links.
struct BodyText {
    QString text;
    QList<QTextLayout::FormatRange> links;
    QStringList addresses;
};

// Whether a text may hold a link at all ("http" in any case, or a labelled link's bracket).
bool mayHoldLinks(const QString& text) {
    return text.contains(QStringLiteral("http"), Qt::CaseInsensitive) || text.contains(u'[');
}

// Text that is not to be linked, or cannot hold a link, is returned as it stands without being
// parsed. Otherwise the spans are joined: "see " followed by a link shown as "shop" gives "see
// shop" with a range at 4 of length 4.
BodyText bodyText(const QString& body, BodyShown shown, const QString& siteHost) {
    if (shown != BodyShown::Linked || !mayHoldLinks(body))
        return {body, {}, {}};
    BodyText out;
    QTextCharFormat link;
    link.setForeground(theme::color(theme::Role::Accent));
    link.setFontUnderline(true);
    for (const LinkSpan& span : linkSpans(body, siteHost)) {
        if (span.address) {
            // The start is the length of the text so far, so the range must be added before the
            // span's text is. links and addresses grow together, and linkAt() uses one index for
            // both.
            out.links.append({static_cast<int>(out.text.size()), static_cast<int>(span.text.size()), link});
            out.addresses << *span.address;
        }
        out.text += span.text;
    }
    return out;
}

// Lays `layout` out in lines of at most `width`; answers the height and the widest line.
std::pair<qreal, qreal> layOut(QTextLayout& layout, qreal width) {
    // Measuring, painting and linkAt() all run this loop. They agree on the line breaks only if
    // they pass the same text, font and width.
    qreal height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The widest line lets a bubble shrink to its text: lines of 180, 210 and 90 give 210,
        // however wide the limit was.
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {height, widest};
}

// Each corner is a quarter curve whose control point is the rectangle's own corner. Two corners of
// 18 need a side of at least 36, which is the smallest width and height that layout() gives a
// bubble.
QPainterPath bubblePath(const QRectF& r, bool own) {
    // Rounded corners, the bottom one on the sender's side tighter.
    const qreal tl = kRadius;
    const qreal tr = kRadius;
    const qreal br = own ? kTailRadius : kRadius;
    const qreal bl = own ? kRadius : kTailRadius;
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    path.lineTo(r.left(), r.top() + tl);
    path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
    return path;
}

// Fills the target completely and crops what sticks out. The image must not be empty, since its
// size is a divisor; load() keeps null images out of the cache.
void paintCover(QPainter& painter, const QImage& image, const QRectF& target, qreal radius) {
    QPainterPath clip;
    clip.addRoundedRect(target, radius, radius);
    painter.save();
    painter.setClipPath(clip);
    const QSizeF source = image.size();
    // The larger factor wins. A 400 by 400 image in a 200 by 100 target gives 0.5 and 0.25, is
    // drawn at 200 by 200 around the centre, and loses 50 at the top and at the bottom to the
    // clip.
    const qreal scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF shown = source * scale;
    const QRectF drawn(target.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    painter.drawImage(drawn, image);
    painter.restore();
}

void paintBrokenMark(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    // Drawn one pixel inside, so that the outer half of the 1.5 wide line stays within the box.
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
    paintIcon(painter, Icon::BrokenImage, QRectF(box.center() - QPointF(14, 14), QSizeF(28, 28)), colour);
    painter.restore();
}

// The fallback of an item card without a picture: a dark square with a tool mark.
void paintItemFallback(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color(theme::Role::Background));
    painter.drawRoundedRect(box, 8, 8);
    // An inset of 11 on each side leaves a 22 wide icon in the 44 wide thumbnail box.
    paintIcon(painter, Icon::HandymanOutlined, box.adjusted(11, 11, -11, -11),
              theme::color(theme::Role::MutedText));
    painter.restore();
}

} // namespace

// The cache is bounded by the cost of its pictures, not by their number. A picture that was
// dropped is fetched again when a row next asks for it.
ThreadPictures::ThreadPictures(Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_images(kPictureCacheKb) {}

ThreadPictures::Picture ThreadPictures::photo(const QString& url) {
    return lookup(url, QString(), false);
}

ThreadPictures::Picture ThreadPictures::thumbnail(const QString& url, const QString& context) {
    return lookup(url, context, true);
}

// Answers at once from what is known and starts a fetch at most once per key while one is running.
// Delegates call this from measuring and painting, many times for the same picture, so it must not
// wait. The caller learns of the result through ready() and then asks again.
ThreadPictures::Picture ThreadPictures::lookup(const QString& url, const QString& context, bool thumb) {
    const QString key = pictureKey(url, context, thumb);
    // The image is handed out as a QImage, which shares its pixels by reference count, so a later
    // eviction does not take them away from whoever is painting.
    if (const QImage* image = m_images.object(key))
        return {State::Ready, *image};
    // A key that failed is not fetched again while it is in m_failed; otherwise every repaint
    // would start another request.
    if (m_failed.contains(key) || !m_fetch || url.isEmpty())
        return {State::Failed, {}};
    if (!m_loading.contains(key)) {
        // Marked before load() is called, because the coroutine may run to its end right away, for
        // instance when the fetch throws. Marked afterwards, the key would stay in m_loading and
        // the picture would never be asked for again.
        m_loading.insert(key);
        (void)load(key, url, context, thumb);
    }
    return {State::Loading, {}};
}

// Fetches the bytes, decodes them on a worker thread, then files the result under its key and
// announces it. The parameters are taken by value because the coroutine outlives the caller's
// references.
QCoro::Task<void> ThreadPictures::load(QString key, QString url, QString context, bool thumb) {
    // The object may be destroyed while the coroutine is suspended, so no member may be touched
    // after an await until this has been checked.
    QPointer<ThreadPictures> self(this);
    const ImageBounding bounding =
        thumb ? ImageBounding{.kind = ImageBounding::Kind::Cover,
                              .box = QSize(kThumbDecodeEdge, kThumbDecodeEdge)}
              : ImageBounding{.kind = ImageBounding::Kind::Width, .box = QSize(kPhotoDecodeWidth, 0)};
    QImage image;
    try {
        auto fetching = m_fetch(url, context);
        const QByteArray bytes = co_await std::move(fetching);
        // Captures copies and not `this`, so the worker thread shares no state with the object.
        auto decode = [bytes, bounding] { return decodeBounded(bytes, bounding); };
        QFuture<QImage> decoded = QtConcurrent::run(decode);
        image = co_await decoded;
    } catch (const std::exception& e) {
        // A failure is logged and leaves the image null, so fetch errors and undecodable bytes end
        // on the same path below.
        logUiError(QStringLiteral("Conversation picture failed"), QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Removed on success and on failure alike, before ready() is sent, so a slot that asks again
    // gets the final state.
    m_loading.remove(key);
    if (image.isNull())
        m_failed.insert(key);
    else
        m_images.insert(key, new QImage(image),
                        std::max<int>(1, static_cast<int>(image.sizeInBytes() / 1024)));
    // Carries the address alone, without context or size, so each row showing that address is
    // refreshed whichever variant arrived.
    Q_EMIT ready(url);
}

ThreadModel::ThreadModel(QObject* parent)
    : QAbstractListModel(parent) {}

// Rebuilds all rows and the index from picture address to row. Pointers given out through RowRole
// point into m_rows and are invalid after this call; views fetch them anew after the reset.
void ThreadModel::setThread(const std::vector<Message>& messages, const QString& memberId) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(messages.size());
    m_rowsOfPicture.clear();
    for (const Message& message : messages) {
        ThreadRow row{.message = message, .card = messageCard(message.attachment)};
        row.body = bubbleBody(row.card, message.body);
        // Without a member id no row counts as own, even if a message has an empty sender.
        row.own = !memberId.isEmpty() && message.senderId == memberId;
        const int index = static_cast<int>(m_rows.size());
        // Link cards are left out because they show no picture. An address may stand for several
        // rows, and pictureReady() reaches each of them.
        if (row.card.kind == AttachmentKind::Image)
            m_rowsOfPicture.insert(row.card.url, index);
        else if (row.card.kind == AttachmentKind::Item && row.card.image)
            m_rowsOfPicture.insert(*row.card.image, index);
        m_rows.push_back(std::move(row));
    }
    endResetModel();
}

// Tells the views that each row showing this picture has changed. That matters for more than the
// pixels: a photo's height goes from the placeholder's 180 to its real one.
void ThreadModel::pictureReady(const QString& url) {
    for (const int row : m_rowsOfPicture.values(url)) {
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
    }
}

int ThreadModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

namespace {

// What a bubble says: its shown text, then what its card holds (a photo alone has no text).
QString threadRowSpoken(const ThreadRow& r) {
    QStringList parts;
    if (r.body != BodyShown::Hidden && !r.message.body.trimmed().isEmpty())
        parts << r.message.body.trimmed();
    switch (r.card.kind) {
    case AttachmentKind::Image:
        parts << QStringLiteral("Photo");
        break;
    case AttachmentKind::Item:
    case AttachmentKind::Link:
        // A card without a title is named by its kind, so a screen reader still has something to
        // say. A message "Look" with such an item is spoken as "Look, Shared item".
        parts << r.card.title.value_or(r.card.kind == AttachmentKind::Item ? QStringLiteral("Shared item")
                                                                           : QStringLiteral("Link"));
        break;
    case AttachmentKind::None:
        break;
    }
    if (parts.isEmpty())
        parts << QStringLiteral("Message");
    return parts.join(QStringLiteral(", "));
}

} // namespace

QVariant ThreadModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ThreadRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.message.body;
    case Qt::AccessibleTextRole:
        return threadRowSpoken(r);
    case RowRole:
        // A pointer spares copying the whole row for each measure and paint. It is valid until the
        // next setThread(), so it should be fetched anew and not kept.
        return QVariant::fromValue(static_cast<const void*>(&r));
    case OwnRole:
        return r.own;
    case MessageIdRole:
        return r.message.id;
    default:
        return {};
    }
}

// Members are initialised in the order the class declares them, so m_font has to be declared
// before m_metrics, which is built from it.
ThreadDelegate::ThreadDelegate(ThreadPictures& pictures, QString siteHost, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_pictures(pictures)
    , m_siteHost(std::move(siteHost))
    , m_font(theme::uiFont(15))
    , m_cardFont(theme::uiFont(13))
    , m_cardStrong(theme::uiFont(14, QFont::DemiBold))
    , m_metrics(m_font) {}

// Gives the size of a row's text for a width, remembered per message id. One entry is kept per
// message, so another width measures again and replaces it. A hidden body has no size and layout()
// then gives it no rectangle.
ThreadDelegate::Measured ThreadDelegate::measure(const ThreadRow& row, qreal width) const {
    if (row.body == BodyShown::Hidden)
        return {};
    // layout() passes a floored width less the padding, or 40, so the value is whole and the cast
    // loses nothing.
    const int key = static_cast<int>(width);
    const auto found = m_measured.constFind(row.message.id);
    if (found != m_measured.constEnd() && found->widthKey == key)
        return *found;
    Measured measured{.widthKey = key};
    const QString& text = row.message.body;
    // Most messages are one short line: measured without laying them out.
    const bool plainLine = !text.contains(u'\n') && (row.body != BodyShown::Linked || !mayHoldLinks(text));
    // Text that needs a real layout gets a width just past the limit, which sends it to the branch
    // below. At a limit of 272, a plain line of 120 is done at once, while one of 300 is laid out
    // and wrapped.
    const qreal natural = plainLine ? m_metrics.horizontalAdvance(text) : width + 1;
    if (natural <= width) {
        measured.height = m_metrics.lineSpacing();
        measured.width = natural;
    } else {
        // Measures the text as shown, not the raw body: a labelled link is shorter on screen than
        // it is in the message.
        QTextLayout layout(bodyText(text, row.body, m_siteHost).text, m_font);
        std::tie(measured.height, measured.width) = layOut(layout, width);
    }
    m_measured.insert(row.message.id, measured);
    return measured;
}

// The height a card takes at this width. For photos it depends on the loading state, and asking
// for it starts the fetch, so measuring a row is enough to get its picture loading.
qreal ThreadDelegate::cardHeight(const ThreadRow& row, qreal width) const {
    switch (row.card.kind) {
    case AttachmentKind::None:
        return 0;
    case AttachmentKind::Image: {
        const ThreadPictures::Picture picture = m_pictures.photo(row.card.url);
        // Keeps the photo's proportions up to a limit: 800 by 600 at a width of 272 gives 204.
        // Above kPhotoMaxHeight the box is cut and paintCover() crops the photo to fit.
        if (picture.state == ThreadPictures::State::Ready && picture.image.width() > 0)
            return std::min(kPhotoMaxHeight, width * picture.image.height() / picture.image.width());
        return picture.state == ThreadPictures::State::Failed ? kBroken.height() : kPlaceholder;
    }
    case AttachmentKind::Item:
        return kThumb + 2 * kCardGap;
    case AttachmentKind::Link: {
        const QFontMetricsF metrics(m_cardFont);
        const QStringList lines = linkCardLines(row.card);
        qreal height = 2 * kCardGap + lines.size() * metrics.lineSpacing();
        // paint() repeats this test on the title with the same font and width. The two must stay
        // in step, or the lines below a long title would leave the card.
        if (row.card.title && !row.card.title->isEmpty() &&
            QFontMetricsF(m_cardStrong).horizontalAdvance(*row.card.title) > width - 2 * kCardGap)
            height += metrics.lineSpacing(); // a title on two lines
        return height;
    }
    }
    return 0;
}

// The one source of a row's geometry: sizeHint() takes the height, paint() and linkAt() the
// rectangles. With a bubble limit of 300 the content may be 272 wide. A text of 100 by 18 then
// gives a bubble of 128 by 38 and a row of 44.
BubbleLayout ThreadDelegate::layout(const ThreadRow& row, const QRect& rect) const {
    const qreal viewWidth = rect.width();
    const qreal maxBubble = std::floor(viewWidth * kMaxWidthShare);
    // The floor of 40 keeps the width usable for wrapping when the view is very narrow or not yet
    // sized.
    const qreal content = std::max<qreal>(40, maxBubble - 2 * kPadX);
    BubbleLayout out;
    const qreal card = cardHeight(row, content);
    qreal cardWidth = 0;
    if (row.card.kind == AttachmentKind::Image) {
        const ThreadPictures::Picture picture = m_pictures.photo(row.card.url);
        cardWidth = picture.state == ThreadPictures::State::Ready    ? content
                    : picture.state == ThreadPictures::State::Failed ? std::min(content, kBroken.width())
                                                                     : std::min(content, kPlaceholder);
    } else if (row.card.kind != AttachmentKind::None) {
        cardWidth = content;
    }
    const Measured measured = measure(row, content);
    const qreal body = measured.height;
    const qreal bodyW = measured.width;
    const qreal innerWidth = std::max({cardWidth, bodyW, qreal(8)});
    // The gap counts only when there is both a card and a text to separate.
    const qreal innerHeight = card + (card > 0 && body > 0 ? kCardGap : 0) + body;
    const qreal bubbleWidth = innerWidth + 2 * kPadX;
    const qreal bubbleHeight = std::max(innerHeight + 2 * kPadY, qreal(36));
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1 for
    // own bubbles, which sit against the right margin.
    const qreal x = row.own ? rect.right() + 1 - kSideMargin - bubbleWidth : rect.left() + kSideMargin;
    out.bubble = QRectF(x, rect.top() + kRowGap, bubbleWidth, bubbleHeight);
    const QPointF inner = out.bubble.topLeft() + QPointF(kPadX, kPadY);
    if (card > 0) {
        out.card = QRectF(inner, QSizeF(cardWidth, card));
        if (row.card.kind == AttachmentKind::Image)
            out.picture = out.card;
        else if (row.card.kind == AttachmentKind::Item)
            out.picture = QRectF(out.card.topLeft() + QPointF(kCardGap, kCardGap), QSizeF(kThumb, kThumb));
    }
    // As wide as the full content, not as the shrunken bubble, so that paint() and linkAt() break
    // the lines exactly where measure() did.
    if (body > 0)
        out.body = QRectF(inner + QPointF(0, card > 0 ? card + kCardGap : 0), QSizeF(content, body));
    out.height = bubbleHeight + 2 * kRowGap;
    return out;
}

QSize ThreadDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* row = static_cast<const ThreadRow*>(index.data(ThreadModel::RowRole).value<const void*>());
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Rows are measured at the viewport's width, as option.rect need not hold the row's final
    // place yet while sizes are being asked for. It serves only when no view is given.
    const int width = view ? view->viewport()->width() : option.rect.width();
    if (!row)
        return {width, 0};
    // Rounded up, so that a fraction of a pixel does not cut off the bottom of the row.
    return {width, static_cast<int>(std::ceil(layout(*row, QRect(0, 0, width, 0)).height))};
}

void ThreadDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const auto* row = static_cast<const ThreadRow*>(index.data(ThreadModel::RowRole).value<const void*>());
    if (!row)
        return;
    const BubbleLayout l = layout(*row, option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor fill = row->own ? theme::color(theme::Role::Accent) : theme::color(theme::Role::Field);
    const QColor ink = row->own ? theme::color(theme::Role::Background) : theme::color(theme::Role::Text);
    const QColor muted = row->own ? theme::withAlpha(ink, 0.7) : theme::color(theme::Role::MutedText);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPath(bubblePath(l.bubble, row->own));

    const MessageCard& card = row->card;
    if (card.kind == AttachmentKind::Image) {
        const ThreadPictures::Picture picture = m_pictures.photo(card.url);
        if (picture.state == ThreadPictures::State::Ready) {
            paintCover(*painter, picture.image, l.picture, 12);
        } else if (picture.state == ThreadPictures::State::Failed) {
            paintBrokenMark(*painter, l.picture, muted);
        } else {
            painter->setBrush(theme::withAlpha(ink, 0.08));
            painter->drawRoundedRect(l.picture, 12, 12);
            painter->setPen(QPen(muted, 3, Qt::SolidLine, Qt::RoundCap));
            // Qt counts angles in sixteenths of a degree, from three o'clock and counterclockwise,
            // so this is a three-quarter ring starting at the top. It stands still until the
            // picture arrives and the row is repainted.
            painter->drawArc(QRectF(l.picture.center() - QPointF(12, 12), QSizeF(24, 24)), 90 * 16, 270 * 16);
        }
    } else if (card.kind == AttachmentKind::Item || card.kind == AttachmentKind::Link) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::withAlpha(row->own ? ink : theme::color(theme::Role::Background), 0.12));
        painter->drawRoundedRect(l.card, 12, 12);
        if (card.kind == AttachmentKind::Item) {
            // The item's in-app path goes along as the context of the fetch and is part of the
            // cache key; it is empty when no path can be made from the token.
            const std::optional<QString> context = inAppPath(QStringLiteral("/k/"), card.token);
            const ThreadPictures::Picture thumb =
                card.image ? m_pictures.thumbnail(*card.image, context.value_or(QString()))
                           : ThreadPictures::Picture{ThreadPictures::State::Failed, {}};
            if (thumb.state == ThreadPictures::State::Ready)
                paintCover(*painter, thumb.image, l.picture, 8);
            else
                paintItemFallback(*painter, l.picture);
            // The text starts one gap right of the thumbnail and ends one gap before the card's
            // edge. In a card 272 wide the thumbnail spans 8 to 52 and the text 60 to 264.
            const QRectF text(l.picture.right() + kCardGap, l.card.top() + kCardGap,
                              l.card.right() - l.picture.right() - 2 * kCardGap, kThumb);
            painter->setPen(ink);
            painter->setFont(m_cardStrong);
            const QFontMetricsF strong(m_cardStrong);
            // Cut to roughly two lines' worth before wrapping: 204 wide gives 400. The 8 allows
            // for room lost where a line breaks.
            const QString title =
                strong.elidedText(itemCardTitle(card), Qt::ElideRight, text.width() * 2 - 8);
            const QRectF titleBox(
                text.topLeft(),
                QSizeF(text.width(), text.height() - QFontMetricsF(m_cardFont).lineSpacing()));
            painter->drawText(titleBox, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
            painter->setFont(m_cardFont);
            painter->setPen(row->own ? ink : theme::color(theme::Role::Accent));
            painter->drawText(QRectF(text.left(), text.bottom() - QFontMetricsF(m_cardFont).lineSpacing(),
                                     text.width(), QFontMetricsF(m_cardFont).lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter, kItemCardAction);
        } else {
            const QStringList lines = linkCardLines(card);
            const QFontMetricsF metrics(m_cardFont);
            const qreal width = l.card.width() - 2 * kCardGap;
            qreal y = l.card.top() + kCardGap;
            for (int i = 0; i < lines.size(); ++i) {
                // Relies on linkCardLines() putting the title second when there is one, and the
                // action last.
                const bool isTitle = i == 1 && card.title && !card.title->isEmpty();
                const bool isAction = i == lines.size() - 1;
                painter->setFont(isTitle ? m_cardStrong : m_cardFont);
                // An own bubble is filled with the accent colour, so an accent action would vanish
                // on it and takes the ink colour instead.
                painter->setPen(isAction ? (row->own ? ink : theme::color(theme::Role::Accent))
                                         : (isTitle ? ink : muted));
                qreal height = metrics.lineSpacing();
                // The same condition under which cardHeight() added a line, so the following lines
                // move down by exactly the room reserved.
                if (isTitle && QFontMetricsF(m_cardStrong).horizontalAdvance(lines[i]) > width)
                    height *= 2;
                const QString text = isTitle ? lines[i] : metrics.elidedText(lines[i], Qt::ElideRight, width);
                painter->drawText(QRectF(l.card.left() + kCardGap, y, width, height),
                                  Qt::AlignLeft | Qt::AlignTop | (isTitle ? Qt::TextWordWrap : 0), text);
                y += height;
            }
        }
    }
    if (!l.body.isNull()) {
        const BodyText body = bodyText(row->message.body, row->body, m_siteHost);
        QTextLayout layout(body.text, m_font);
        QList<QTextLayout::FormatRange> formats = body.links;
        if (row->own) {
            // Links come in the accent colour, which is also the fill of an own bubble. They take
            // the ink colour there and stay recognisable by their underline.
            for (QTextLayout::FormatRange& range : formats)
                range.format.setForeground(ink);
        }
        layout.setFormats(formats);
        (void)layOut(layout, l.body.width());
        painter->setPen(ink);
        layout.draw(painter, l.body.topLeft());
    }
    painter->restore();
}

// Rebuilds the text layout as paint() draws it and looks for the character under the point. `rect`
// must be the row's rectangle, in the same coordinates as `point`. Plain text, gaps and points
// outside the body give no address.
std::optional<QString> ThreadDelegate::linkAt(const ThreadRow& row, const QRect& rect, QPointF point) const {
    if (row.body != BodyShown::Linked)
        return std::nullopt;
    const BubbleLayout l = layout(row, rect);
    if (!l.body.contains(point))
        return std::nullopt;
    const BodyText body = bodyText(row.message.body, row.body, m_siteHost);
    QTextLayout layout(body.text, m_font);
    (void)layOut(layout, l.body.width());
    const QPointF local = point - l.body.topLeft();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (local.y() < line.y() || local.y() > line.y() + line.height())
            continue;
        // CursorOnCharacter names the character under the point rather than the nearest gap
        // between two, so the right half of a link's last letter still belongs to the link.
        const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (int k = 0; k < body.links.size(); ++k) {
            const QTextLayout::FormatRange& range = body.links[k];
            // The end is exclusive: a link at 4 of length 4 covers the characters 4 to 7.
            if (at >= range.start && at < range.start + range.length)
                return body.addresses[k];
        }
    }
    return std::nullopt;
}

ThreadView::ThreadView(QWidget* parent)
    : QListView(parent)
    , m_hold(new QTimer(this)) {
    // Rows may be taller than the view, so scrolling goes by pixels and not from row to row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Bubble widths follow the viewport, so a resize has to lay the rows out again.
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setUniformItemSizes(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    verticalScrollBar()->setSingleStep(24);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kLongPressMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        // The index is persistent and turns invalid when the model is reset, so a hold that
        // outlasts a reload is dropped instead of hitting another message. The timer has stopped
        // by now, so the release that follows sends no tap.
        if (m_pressed.isValid())
            Q_EMIT longPressed(m_pressed);
        m_pressed = QPersistentModelIndex();
    });
}

// Asks for a jump once the next frame is done; viewportEvent() carries it out. The update makes
// sure a paint comes even if nothing else changed, and for a hidden view the request waits until
// it is painted.
void ThreadView::jumpToEndAfterPaint() {
    m_jumpPending = true;
    viewport()->update();
}

// Turns presses into either tapped or longPressed. The running hold timer is the state: a release
// while it runs is a tap, its expiry is a long press, and moving away ends both. Mouse events
// still go on to QListView.
bool ThreadView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressAt = mouse->position().toPoint();
            m_pressed = indexAt(m_pressAt);
            if (m_pressed.isValid())
                m_hold->start();
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Small movements of a finger or hand are allowed: 5 and 3 add up to 8 and keep the press,
        // 5 and 4 cancel it, as that is taken for a drag.
        if (m_hold->isActive() && (mouse->position().toPoint() - m_pressAt).manhattanLength() > 8) {
            m_hold->stop();
            m_pressed = QPersistentModelIndex();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_hold->isActive()) {
            m_hold->stop();
            // Sends the point of the press, not of the release, in viewport coordinates, which is
            // what linkAt() needs together with the row's visual rectangle.
            if (m_pressed.isValid())
                Q_EMIT tapped(m_pressed, m_pressAt);
        }
        m_pressed = QPersistentModelIndex();
        break;
    case QEvent::ContextMenu: {
        const QModelIndex at = indexAt(static_cast<QContextMenuEvent*>(event)->pos());
        if (at.isValid()) {
            // A right click or the menu key acts like a long press. Returning true ends the event
            // here, while one outside any row goes on to QListView.
            Q_EMIT longPressed(at);
            return true;
        }
        break;
    }
    default:
        break;
    }
    // The base class paints first, so the check below runs after the rows were drawn.
    const bool handled = QListView::viewportEvent(event);
    if (event->type() == QEvent::Paint && m_jumpPending) {
        // Cleared before the scroll is queued, since scrolling causes another paint that would
        // otherwise queue the next jump and hold the view at the end.
        m_jumpPending = false;
        // After the frame that showed the new rows: the layout is known, so the end is too.
        QTimer::singleShot(0, this, [this] { scrollToBottom(); });
    }
    return handled;
}

} // namespace dadav
