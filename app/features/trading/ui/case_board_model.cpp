// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/case_board_model.h"

#include "core/theme/palette_helpers.h"
#include "core/theme/theme.h"
#include "features/trading/ui/case_ui_parts.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "util/format.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

namespace dadav {

namespace {

// Holds listings and wants as one flat list and paints each entry as a tile, without a widget per
// entry. setEntries() fills the model; the delegate then fetches the CaseEntry by row and draws a
// glass card with the listing or the want on top. Covers are requested during painting and may not
// be there yet; when one arrives, coverReady() marks its rows changed and they are painted again.
// Tooltips find their spots through deleteMark() and viewsLine(), which must agree with what is
// painted.
constexpr int kInset = 10;
constexpr int kTextBlock = 172; // the listing tile's lines below its cover

// An empty string stands for a want as well as for a listing without a picture. The role, the
// image lookup and coverReady() all go through here, so they agree on which url belongs to a row.
QString coverOf(const CaseEntry& entry) {
    return entry.listing ? entry.listing->coverImageUrl().value_or(QString()) : QString();
}

// `text` in at most `lines` lines of `width`, the last cut with an ellipsis; answers the height used.
int drawLines(QPainter& painter, const QString& text, const QFont& font, const QRect& box, int lines) {
    const QFontMetrics metrics(font);
    // No pen is set here: the text takes the painter's current colour, so callers choose it first.
    painter.setFont(font);
    // The layout only finds the wrap points; the lines are drawn by hand so that the last one can
    // be cut.
    QTextLayout layout(text, font);
    layout.beginLayout();
    int y = 0;
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no break until it is given a width, so textLength() is read only after
        // this.
        line.setLineWidth(box.width());
        const QString part = text.mid(line.textStart(), line.textLength()).trimmed();
        // True only on the last permitted line, and only if text remains. With two lines and a
        // text of 90 characters that wraps at 30 and 58, the second line ends at 58, before 90,
        // and is cut.
        const bool last = n == lines - 1 && line.textStart() + line.textLength() < text.size();
        // Elides from this line's start to the end of the whole text, since the line's own part
        // fits and would get no ellipsis. simplified() turns line breaks into spaces to keep it on
        // one line.
        const QString shown =
            last ? metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, box.width())
                 : part;
        painter.drawText(QRect(box.left(), box.top() + y, box.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += metrics.height();
    }
    layout.endLayout();
    return y;
}

// Leaves its font and colour set on the painter, so a later drawLines() needs its own setPen() to
// get another colour.
void drawLine(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
              const QRect& box, Qt::Alignment align = Qt::AlignLeft) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, align | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// A quadratic curve goes only halfway to its control point, so the outline stays inside the box
// although the control points lie outside. In the footer's 8 high box the upper one is 1.6 above
// the top, and the lid peaks 1.2 below it.
void drawEye(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath eye;
    eye.moveTo(box.left(), box.center().y());
    eye.quadTo(box.center().x(), box.top() - box.height() * 0.2, box.right(), box.center().y());
    eye.quadTo(box.center().x(), box.bottom() + box.height() * 0.2, box.left(), box.center().y());
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(eye);
    painter.setBrush(colour);
    painter.drawEllipse(box.center(), box.height() * 0.22, box.height() * 0.22);
    painter.restore();
}

// The member line with the comment count at its right end, then the views line.
void drawFooter(QPainter& painter, const QRect& inner, int bottom, const QString& member,
                std::int64_t comments, std::int64_t views) {
    const QColor muted = theme::color(theme::Role::MutedText);
    const QFont small = theme::uiFont(12);
    // Both rows are measured up from the bottom, so the footer stays put whatever was drawn above.
    // The 38 is two rows of 18 with a gap of 2.
    const QRect viewsRow(inner.left(), bottom - 18, inner.width(), 18);
    const QRect memberRow(inner.left(), bottom - 38, inner.width(), 18);
    // Stays 0 without comments, which gives the member's name nearly the full row.
    int countWidth = 0;
    if (comments >= 1) {
        const QString number = QString::number(comments);
        // The 20 holds the 14 wide icon and 4 before the number, with 2 to spare so that the
        // number is not elided.
        countWidth = QFontMetrics(small).horizontalAdvance(number) + 20;
        // right() is the last pixel inside a QRect, hence the + 1 to line up both right edges.
        const QRect count(memberRow.right() - countWidth + 1, memberRow.top(), countWidth,
                          memberRow.height());
        paintIcon(painter, Icon::Message, QRectF(count.left(), count.top() + 2, 14, 14), muted);
        drawLine(painter, number, small, muted, count.adjusted(18, 0, 0, 0));
    }
    drawLine(painter, member, small, muted, memberRow.adjusted(0, 0, -countWidth - 4, 0));
    drawEye(painter, QRectF(viewsRow.left(), viewsRow.top() + 5, 14, 8), muted);
    drawLine(painter, caseViewsText(views), small, muted, viewsRow.adjusted(20, 0, 0, 0));
}

// Works downwards, moving y past the lines that exist, while the footer hangs from the bottom; the
// note gets what is left between them.
void paintListing(QPainter& painter, const QRect& tile, const CaseListing& listing, const QImage& cover) {
    // A tile 372 high leaves 200 for the cover. qMax stops a tile shorter than the text block from
    // giving a negative height.
    const QRect imageArea(tile.left() + 1, tile.top() + 1, tile.width() - 2,
                          qMax(0, tile.height() - kTextBlock));
    // The clip rounds the picture's corners to the card's radius and must be gone before the text
    // is drawn, which restore() sees to.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(tile), CaseTileDelegate::kRadius, CaseTileDelegate::kRadius);
    painter.setClipPath(clip);
    painter.fillRect(imageArea, QColor(0x0B, 0x0D, 0x12));
    if (!cover.isNull()) {
        // Fitted whole and centred on the dark ground: a member's photo is never cut.
        const QSize fitted = cover.size().scaled(imageArea.size(), Qt::KeepAspectRatio);
        // Half the spare space goes on each side: a 400 by 200 photo in a 200 by 200 area is
        // scaled to 200 by 100 and starts 50 down.
        const QRect target(imageArea.left() + (imageArea.width() - fitted.width()) / 2,
                           imageArea.top() + (imageArea.height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, cover);
    }
    painter.restore();

    const QRect inner(tile.left() + kInset, imageArea.bottom() + kInset, tile.width() - 2 * kInset,
                      tile.bottom() - imageArea.bottom() - 2 * kInset);
    const QColor text = theme::color(theme::Role::Text);
    const QColor muted = theme::color(theme::Role::MutedText);
    int y = inner.top();
    drawLine(painter, listing.brand(), theme::uiFont(12), muted, QRect(inner.left(), y, inner.width(), 16));
    y += 16;
    drawLine(painter, listing.model(), theme::uiFont(15, QFont::Bold), text,
             QRect(inner.left(), y, inner.width(), 20));
    y += 20;
    // Without a variant the lines below move up by 16, which goes to the note.
    if (const auto variant = listing.variant()) {
        drawLine(painter, *variant, theme::uiFont(12), text, QRect(inner.left(), y, inner.width(), 16));
        y += 16;
    }
    const QRect askRow(inner.left(), y + 2, inner.width(), 18);
    QString price;
    if (listing.askPrice())
        price =
            money(listing.askPrice(), listing.askCurrency(), currencyFractionDigits(listing.askCurrency()));
    const QFont mono = theme::monoFont(11, QFont::Bold);
    // Measured in the font the price is drawn in, so that a long label is cut instead of running
    // into the price. A price 60 wide leaves the label the row less 66.
    const int priceWidth =
        price.isEmpty() ? 0 : QFontMetrics(theme::uiFont(14, QFont::DemiBold)).horizontalAdvance(price);
    drawLine(painter, caseTileAskLabel(listing.askKind()), mono, theme::color(theme::Role::Accent),
             askRow.adjusted(0, 0, -priceWidth - 6, 0));
    if (!price.isEmpty())
        drawLine(painter, price, theme::uiFont(14, QFont::DemiBold), text, askRow, Qt::AlignRight);
    y = askRow.bottom() + 3;
    if (const auto note = listing.askNote(); note && !note->trimmed().isEmpty()) {
        painter.setPen(muted);
        // Ends just above the member row, which starts 37 above inner.bottom(). Where the tile is
        // at least as high as the text block this gives 52, or 36 with a variant, so the note gets
        // two lines either way.
        const int room = inner.bottom() - 40 - y;
        drawLines(painter, *note, theme::uiFont(12), QRect(inner.left(), y, inner.width(), room),
                  room >= 32 ? 2 : 1);
    }
    drawFooter(painter, inner, inner.bottom() + 1, caseMemberLabel(listing.handle(), listing.displayName()),
               listing.commentCount(), listing.viewCount());
}

void paintWant(QPainter& painter, const QRect& tile, const CaseWant& want, bool own) {
    const QFont titleFont = theme::uiFont(15, QFont::Bold);
    // Four title lines are reserved even for a short title, so the part below starts at the same
    // height on each want.
    const int titleHeight = QFontMetrics(titleFont).height() * 4;
    const QRect upper(tile.left(), tile.top(), tile.width(), 12 + 18 + 6 + titleHeight + 12);
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(tile), CaseTileDelegate::kRadius, CaseTileDelegate::kRadius);
    painter.setClipPath(clip);
    painter.fillRect(upper, theme::PaletteHelpers::accentWash(kCaseAmber));
    painter.restore();
    const QColor text = theme::color(theme::Role::Text);
    const QColor muted = theme::color(theme::Role::MutedText);
    const QRect head(upper.left() + 12, upper.top() + 12, upper.width() - 24, 18);
    drawLine(painter, QStringLiteral("ISO"), theme::monoFont(11, QFont::Bold), kCaseAmber, head);
    // The icon is 18 by 18, inset by 4 in the 26 wide square; the tooltip answers to the whole
    // square.
    if (own)
        paintIcon(painter, Icon::Close, QRectF(CaseTileDelegate::deleteMark(tile).adjusted(4, 4, -4, -4)),
                  theme::color(theme::Role::Error));
    painter.setPen(text);
    // Starts 36 below the top, the 12 + 18 + 6 counted into upper. head.bottom() is the last pixel
    // row, so adding 7 leaves a gap of 6.
    drawLines(painter, want.title(), titleFont,
              QRect(head.left(), head.bottom() + 7, head.width(), titleHeight), 4);

    const QRect inner(tile.left() + kInset, upper.bottom() + kInset, tile.width() - 2 * kInset,
                      tile.bottom() - upper.bottom() - 2 * kInset);
    int y = inner.top();
    const QString names = caseJoinedNames(want.brand(), want.model());
    if (!names.isEmpty()) {
        drawLine(painter, names, theme::uiFont(13), text, QRect(inner.left(), y, inner.width(), 18));
        y += 18;
    }
    const QRect row(inner.left(), y + 2, inner.width(), 18);
    QString budget;
    if (want.budget())
        budget = money(want.budget(), want.currency(), currencyFractionDigits(want.currency()));
    drawLine(painter, QStringLiteral("IN SEARCH OF"), theme::monoFont(11, QFont::Bold), kCaseAmber, row);
    if (!budget.isEmpty())
        drawLine(painter, budget, theme::uiFont(14, QFont::DemiBold), text, row, Qt::AlignRight);
    y = row.bottom() + 3;
    if (const auto body = want.body(); body && !body->trimmed().isEmpty()) {
        painter.setPen(muted);
        const int room = inner.bottom() - 40 - y;
        // The upper part grows with the font, so little may be left here: below 16 the body is
        // dropped, from 16 it gets one line and from 32 two.
        if (room >= 16)
            drawLines(painter, *body, theme::uiFont(12), QRect(inner.left(), y, inner.width(), room),
                      room >= 32 ? 2 : 1);
    }
    drawFooter(painter, inner, inner.bottom() + 1, caseMemberLabel(want.handle(), want.displayName()),
               want.commentCount(), want.viewCount());
}

} // namespace

CaseBoardModel::CaseBoardModel(KnifeThumbnails& thumbnails, QObject* parent)
    : QAbstractListModel(parent)
    , m_thumbnails(thumbnails) {
    // The thumbnails are held by reference and not owned, so they must outlive the model's use of
    // them.
    connect(&thumbnails, &KnifeThumbnails::coverReady, this, &CaseBoardModel::coverReady);
}

// A full reset: indexes that views hold from before are no longer valid. The move happens between
// the two calls so that views learn of the change before and after it.
void CaseBoardModel::setEntries(std::vector<CaseEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

// The viewer affects only the delete mark, so the rows are repainted without a reset, and not at
// all when the member is the same.
void CaseBoardModel::setViewer(std::optional<QString> viewer) {
    if (viewer == m_viewer)
        return;
    m_viewer = std::move(viewer);
    // On an empty list index(rowCount() - 1) would be invalid, so no signal is sent.
    if (!m_entries.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// False for listings and while nobody is signed in. Painting and the tooltip both ask here, so the
// mark and its tooltip appear together.
bool CaseBoardModel::ownWant(int row) const {
    const CaseEntry& e = entry(row);
    return e.want && m_viewer && e.want->userId() == *m_viewer;
}

// A null image is a normal answer: paintListing() then leaves the dark ground showing.
QImage CaseBoardModel::cover(int row) const {
    const QString url = coverOf(entry(row));
    return url.isEmpty() ? QImage() : m_thumbnails.cover(url);
}

// A flat list has no children, so a valid parent gets 0.
int CaseBoardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CaseBoardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CaseEntry& e = entry(index.row());
    switch (role) {
    // Gives the row number, with which entry() finds the record.
    case RecordRole:
        return index.row();
    case IdRole:
        return e.id();
    case IsWantRole:
        return e.isWant();
    case CoverRole:
        return coverOf(e);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (e.want)
            return QString(QStringLiteral("ISO: ") + e.want->title());
        // Reached only without a want, and relies on the entry then holding a listing, as paint()
        // does the other way round.
        return QString(e.listing->brand() + u' ' + e.listing->model());
    default:
        return {};
    }
}

// Goes through all rows without stopping at the first match, so entries that share a picture are
// all repainted.
void CaseBoardModel::coverReady(const QString& url) {
    for (int row = 0; row < rowCount(); ++row)
        if (coverOf(entry(row)) == url)
            Q_EMIT dataChanged(index(row), index(row), {CoverRole});
}

// Keeps 12 free at the right edge: with tile.right() at 239 the square covers 201 to 226.
QRect CaseTileDelegate::deleteMark(const QRect& tile) {
    return {tile.right() - 12 - 26, tile.top() + 8, 26, 26};
}

// Must match the views row that drawFooter() works out for itself from inner.bottom() + 1, which
// equals tile.bottom() - kInset. With tile.bottom() at 299 both start at 271; a change to one
// needs the same change in the other.
QRect CaseTileDelegate::viewsLine(const QRect& tile) {
    return {tile.left() + kInset, tile.bottom() - kInset - 18, tile.width() - 2 * kInset, 18};
}

void CaseTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The cast is unchecked, so the view must use CaseBoardModel directly, not through a proxy
    // model.
    const auto* model = static_cast<const CaseBoardModel*>(index.model());
    const CaseEntry& e = model->entry(index.row());
    // The drawing helpers leave fonts, pens and hints set; this pair keeps them from reaching the
    // next tile.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool focused = option.state & QStyle::State_HasFocus;
    // The half pixel keeps the outline within the tile, and its colour is what shows keyboard
    // focus.
    paintGlassCard(*painter, QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), kRadius,
                   focused ? theme::color(theme::Role::Accent) : theme::color(theme::Role::Line));
    if (e.listing)
        paintListing(*painter, option.rect, *e.listing, model->cover(index.row()));
    else
        paintWant(*painter, option.rect, *e.want, model->ownWant(index.row()));
    painter->restore();
}

QSize CaseTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Hands back the size it was offered, so the view decides how large tiles are.
    return option.rect.size();
}

bool CaseTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && event->type() == QEvent::ToolTip) {
        const auto* model = static_cast<const CaseBoardModel*>(index.model());
        // Tested for the viewer's own wants only, as no other tile shows the mark. Anywhere
        // outside the two spots the base class asks for the tooltip role, which data() answers
        // with nothing.
        if (model->ownWant(index.row()) && deleteMark(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Delete ISO"), view);
            return true;
        }
        if (viewsLine(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), kCaseViewsTooltip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace dadav
