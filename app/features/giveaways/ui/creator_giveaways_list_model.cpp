// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/creator_giveaways_list_model.h"

#include "core/async/clock.h"
#include "core/theme/theme.h"
#include "features/giveaways/ui/creator_giveaway_style.h"
#include "shared/accessible_buttons.h"
#include "shared/glass_panel.h"

#include <QFontMetrics>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace dadav {

namespace {

namespace style = creator_giveaway_style;

// Flattens one browse result into a single list and draws it: a label, the active cards or an
// empty notice, then a label and the past giveaways if there are any. The model works out texts
// and actions when asked, from the browse data, the entry controller and the clock. The delegate
// takes sizes, painting and hit areas from one shared layout, so the three agree. Painting a card
// asks for its photo through a signal, and the picture comes back through setPicture(), which
// repaints the cards that use it.
constexpr int kRowGap = theme::spacing::md;
constexpr int kPad = theme::spacing::lg;
constexpr int kBylineHeight = 16;
constexpr int kTitleHeight = 26;
constexpr int kPrizeHeight = 38;
constexpr int kLineHeight = 18;
constexpr int kButtonHeight = 36;
constexpr int kStatusHeight = 26;
constexpr int kErrorHeight = 20;
constexpr int kLabelRowHeight = 30;
constexpr int kEmptyHeight = 96;
constexpr int kPastRowHeight = 60;

// Shared by data() and paint(), so the spoken and the drawn notice have the same words.
const QString kHostedEmpty =
    QStringLiteral("No creator giveaways yet. Hosting one on your stream? Post it here and "
                   "your followers get alerted in the app.");

// The vertical places of a card's parts, from its top.
struct CardLayout {
    int photo = 0; // height, 0 without a photo
    int byline = 0;
    int title = 0;
    int prize = -1; // -1 without prize text
    int countdown = 0;
    int label = 0;
    int action = 0;
    int actionHeight = 0;
    // -1 unless the entry state carries an error; the painter tests for this before it reads the
    // error text.
    int error = -1;
    int height = 0;
};

// Walks down the card with `y`, so a part that is left out moves up everything below it: a card
// without prize text is 38 pixels shorter. Valid for card rows. sizeHint(), paint(), actionRect()
// and countdownRect() all use it, so a new part has to be added here first or it will be drawn
// outside the room the row has.
CardLayout cardLayout(const CreatorGiveawaysListModel& model, int row) {
    CardLayout l;
    int y = 0;
    if (model.hasPhoto(row)) {
        l.photo = style::kPhotoHeight;
        y = l.photo + theme::spacing::sm;
    }
    y += kPad;
    l.byline = y;
    y += kBylineHeight + theme::spacing::xs;
    l.title = y;
    y += kTitleHeight;
    if (!model.giveaway(row).prize().isEmpty()) {
        l.prize = y;
        y += kPrizeHeight;
    }
    y += theme::spacing::xs;
    l.countdown = y;
    y += kLineHeight;
    l.label = y;
    y += kLineHeight + theme::spacing::sm;
    l.action = y;
    // A button takes 36 pixels and a status text 26, so the card's height depends on the viewer's
    // action.
    l.actionHeight = creatorGiveawayActionIsButton(model.action(row)) ? kButtonHeight : kStatusHeight;
    y += l.actionHeight;
    if (model.entryState(row).error) {
        l.error = y + theme::spacing::xs;
        y = l.error + kErrorHeight;
    }
    // The gap below the card is not included; sizeHint() adds it and cardBox() takes it off again.
    l.height = y + kPad;
    return l;
}

// Turns a row's rectangle into the visible card by removing the gap at its bottom.
QRect cardBox(const QRect& rect) {
    return rect.adjusted(0, 0, 0, -kRowGap);
}

// Being disabled wins over hovering. The painter's pen, brush and font are left changed, so the
// caller has to save and restore them.
void paintFilledButton(QPainter& painter, const QRect& box, const QString& text, bool enabled, bool hovered) {
    QColor fill = theme::color(theme::Role::Accent);
    if (!enabled)
        fill = theme::color(theme::Role::Accent, 0.35);
    else if (hovered)
        fill = fill.lighter(110);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(box), theme::radius::button, theme::radius::button);
    painter.setPen(theme::color(theme::Role::Background));
    painter.setFont(theme::uiFont(14, QFont::Bold));
    painter.drawText(box, Qt::AlignCenter, text);
}

// Measures with the same font paintFilledButton() draws with; change both together or the label no
// longer fits its box.
int buttonWidth(const QString& text) {
    return QFontMetrics(theme::uiFont(14, QFont::Bold)).horizontalAdvance(text) + 2 * kPad + 8;
}

} // namespace

// The controller is used in place, not copied, and must outlive the model, which reads entry
// states from it at each call.
CreatorGiveawaysListModel::CreatorGiveawaysListModel(CreatorGiveawayEntryController& entry, Clock& clock,
                                                     QObject* parent)
    : QAbstractListModel(parent)
    , m_entry(entry)
    , m_clock(clock) {
    connect(&m_entry, &CreatorGiveawayEntryController::stateChanged, this,
            &CreatorGiveawaysListModel::entryChanged);
}

// Swaps in a whole new result inside a model reset, so views drop their old indexes. The card rows
// and the start of the past rows are worked out once here. Pictures and the record of requested
// addresses are kept, so a refresh does not ask for the same photo again.
void CreatorGiveawaysListModel::setBrowse(CreatorGiveawayBrowse browse) {
    beginResetModel();
    m_browse = std::move(browse);
    m_cardRow.clear();
    m_cardRow.reserve(static_cast<qsizetype>(m_browse.active.size()));
    // Row 0 is the label, so the first active giveaway sits on row 1.
    for (std::size_t i = 0; i < m_browse.active.size(); ++i)
        m_cardRow.insert(m_browse.active[i].id(), static_cast<int>(i) + 1);
    const int activeRows = m_browse.active.empty() ? 1 : static_cast<int>(m_browse.active.size());
    // Two active and three past giveaways give 1 + 2 + 1 = 4: label 0, cards 1 and 2, past label
    // 3, past rows 4 to 6. With no active ones the notice still takes a row, and the past rows
    // start at 3. Without past giveaways this is -1.
    m_pastStart = m_browse.past.empty() ? -1 : 1 + activeRows + 1;
    endResetModel();
}

// Has to count the same way as setBrowse(). Two active and three past giveaways make 1 + 2 + 4 = 7
// rows; an empty result still has 2, the label and the notice.
int CreatorGiveawaysListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    const int activeRows = m_browse.active.empty() ? 1 : static_cast<int>(m_browse.active.size());
    const int pastRows = m_browse.past.empty() ? 0 : 1 + static_cast<int>(m_browse.past.size());
    return 1 + activeRows + pastRows;
}

// The order of the tests matters, since each rules out the rows above it. Expects a row below
// rowCount(): anything past the cards that is not the past label is reported as a past row.
CreatorGiveawaysListModel::RowKind CreatorGiveawaysListModel::kind(int row) const {
    if (row == 0)
        return RowKind::ActiveLabel;
    const int active = static_cast<int>(m_browse.active.size());
    if (active == 0 && row == 1)
        return RowKind::Empty;
    if (row <= active)
        return RowKind::Card;
    return row == m_pastStart - 1 ? RowKind::PastLabel : RowKind::Past;
}

// For card and past rows only; labels and the notice have no giveaway behind them. The reference
// points into the current browse result and does not survive the next setBrowse().
const CreatorGiveaway& CreatorGiveawaysListModel::giveaway(int row) const {
    if (kind(row) == RowKind::Past)
        return m_browse.past.at(static_cast<std::size_t>(row - m_pastStart));
    return m_browse.active.at(static_cast<std::size_t>(row - 1));
}

// Built afresh on each call with the current time, so a card whose draw time passes changes its
// action without new data. An id missing from the counts is shown with 0 entries.
CreatorGiveawayCardView CreatorGiveawaysListModel::cardView(int row) const {
    const CreatorGiveaway& g = giveaway(row);
    const QString id = g.id();
    return creatorGiveawayCardView(g, m_browse.counts.value(id, 0), m_browse.myEntries.contains(id),
                                   m_browse.viewerId, m_clock.nowUtc());
}

// Gives cardLayout() the action without building the whole view. It uses the same entry, viewer
// and clock inputs as cardView(), which has to stay so for the reserved height to suit what is
// painted.
CreatorGiveawayAction CreatorGiveawaysListModel::action(int row) const {
    const CreatorGiveaway& g = giveaway(row);
    return creatorGiveawayAction(g, m_browse.myEntries.contains(g.id()), m_browse.viewerId, m_clock.nowUtc());
}

CreatorGiveawayPastRow CreatorGiveawaysListModel::pastRow(int row) const {
    return creatorGiveawayPastRow(giveaway(row), m_browse.counts);
}

// Read live from the controller by giveaway id, so a busy or failed entry needs no copy in the
// browse result.
CreatorGiveawayEntryState CreatorGiveawaysListModel::entryState(int row) const {
    return m_entry.state(giveaway(row).id());
}

// An empty address counts as no photo, so no room is kept for it. paint() relies on this check
// when it dereferences the address.
bool CreatorGiveawaysListModel::hasPhoto(int row) const {
    const std::optional<QString> photo = giveaway(row).imageUrl();
    return photo && !photo->isEmpty();
}

QVariant CreatorGiveawaysListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const RowKind k = kind(row);
    // Labels and the empty notice have no id and answer with an invalid value.
    if (role == IdRole)
        return k == RowKind::Card || k == RowKind::Past ? QVariant(giveaway(row).id()) : QVariant();
    // Derived from the display text, so the spoken row follows any change to the words below.
    if (role == Qt::AccessibleTextRole)
        return accessibleWords(data(index, Qt::DisplayRole).toString());
    if (role != Qt::DisplayRole)
        return {};
    // The parts a row has, without the empty ones.
    const auto joined = [](QStringList parts) {
        // In Qt a null string equals an empty one, so this drops both kinds and leaves no stray
        // commas.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    };
    switch (k) {
    case RowKind::ActiveLabel:
        return QStringLiteral("Active");
    case RowKind::PastLabel:
        return QStringLiteral("Past");
    case RowKind::Empty:
        return kHostedEmpty;
    case RowKind::Card: {
        const CreatorGiveawayCardView view = cardView(row);
        const CreatorGiveaway& g = giveaway(row);
        // The countdown is taken at the moment of the call, so the row's text changes with the
        // clock.
        return joined({view.byline, view.title, creatorGiveawayCountdownLine(g.drawsAt(), m_clock.nowUtc()),
                       view.label, view.actionText});
    }
    case RowKind::Past: {
        const CreatorGiveawayPastRow past = pastRow(row);
        return joined({past.title, past.byline, past.outcome, past.entries.value_or(QString())});
    }
    }
    return {};
}

// Returns a null image until setPicture() has delivered one, so callers have to cope with having
// nothing to draw. Though const, it may emit a request, since painting is what reveals which
// photos are needed.
QImage CreatorGiveawaysListModel::picture(const QString& url) const {
    const auto found = m_pictures.constFind(url);
    if (found != m_pictures.constEnd())
        return *found;
    if (!m_asked.contains(url)) {
        // Marked before the signal goes out, so repaints while the photo loads do not request it
        // again, nor does a slot that calls back in here at once.
        m_asked.insert(url);
        Q_EMIT pictureWanted(url);
    }
    return {};
}

// Stores the image even if no card uses the address at the moment. Several cards may share one
// address, so the loop does not stop at the first match. Past rows show no photo and are not
// notified.
void CreatorGiveawaysListModel::setPicture(const QString& url, const QImage& picture) {
    m_pictures.insert(url, picture);
    for (int row = 1; row <= static_cast<int>(m_browse.active.size()); ++row) {
        if (m_browse.active[static_cast<std::size_t>(row - 1)].imageUrl() == url)
            Q_EMIT dataChanged(index(row), index(row));
    }
}

// Chooses between a plain repaint and a new layout. Going busy leaves the height alone and needs
// just dataChanged(). A first refusal adds the error line, so the view must measure its rows
// again. One error replacing another keeps the height and is repainted. Ids that are not among the
// active cards are ignored.
void CreatorGiveawaysListModel::entryChanged(const QString& id) {
    const auto found = m_cardRow.constFind(id);
    if (found == m_cardRow.constEnd())
        return;
    const bool error = m_entry.state(id).error.has_value();
    // An id not seen before reads as false, so a first change without an error counts as no change
    // in height.
    if (error != m_hasError.value(id)) {
        // The error line changes the card's height.
        m_hasError.insert(id, error);
        // No row moves or changes its identity; the pair of signals is sent to make the view ask
        // for size hints again.
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
        return;
    }
    Q_EMIT dataChanged(index(*found), index(*found));
}

// Heights include the gap below a row, which cardBox() removes when painting. The cast needs the
// view to hold this model directly: a proxy model in between would break it.
QSize CreatorGiveawayCardDelegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const auto& model = static_cast<const CreatorGiveawaysListModel&>(*index.model());
    const int row = index.row();
    switch (model.kind(row)) {
    case CreatorGiveawaysListModel::RowKind::ActiveLabel:
    case CreatorGiveawaysListModel::RowKind::PastLabel:
        return {option.rect.width(), kLabelRowHeight};
    case CreatorGiveawaysListModel::RowKind::Empty:
        return {option.rect.width(), kEmptyHeight + kRowGap};
    case CreatorGiveawaysListModel::RowKind::Past:
        // The past rows touch each other to form one panel, so only the last one carries a gap.
        return {option.rect.width(), kPastRowHeight + (model.lastPast(row) ? kRowGap : 0)};
    case CreatorGiveawaysListModel::RowKind::Card:
        return {option.rect.width(), cardLayout(model, row).height + kRowGap};
    }
    return {};
}

// Takes the full row rectangle, gap included, as paint() and editorEvent() both have it. The
// result is empty for other rows and for cards with a status text; an empty rectangle contains no
// point, so a click there falls through to opening the row.
QRect CreatorGiveawayCardDelegate::actionRect(const CreatorGiveawaysListModel& model, int row,
                                              const QRect& rect) {
    if (model.kind(row) != CreatorGiveawaysListModel::RowKind::Card)
        return {};
    const CardLayout l = cardLayout(model, row);
    const CreatorGiveawayCardView view = model.cardView(row);
    if (!view.actionIsButton())
        return {};
    const QRect box = cardBox(rect);
    // A long label cannot push the button past the card's padding in a narrow list.
    const int width = std::min(buttonWidth(view.actionText), box.width() - 2 * kPad);
    return {box.left() + kPad, box.top() + l.action, width, kButtonHeight};
}

// Must cover the same strip paint() draws the countdown in, or a tick would leave old digits
// behind.
QRect CreatorGiveawayCardDelegate::countdownRect(const CreatorGiveawaysListModel& model, int row,
                                                 const QRect& rect) {
    if (model.kind(row) != CreatorGiveawaysListModel::RowKind::Card)
        return {};
    const QRect box = cardBox(rect);
    return {box.left() + kPad, box.top() + cardLayout(model, row).countdown, box.width() - 2 * kPad,
            kLineHeight};
}

// Collects what a clock tick has to repaint, so the photos and texts of visible cards are not
// redrawn each time. Labels, the notice and past rows do not depend on the clock and are skipped.
QRegion CreatorGiveawayCardDelegate::countdownRegion(const QListView& list,
                                                     const CreatorGiveawaysListModel& model) {
    QRegion region;
    const QRect view = list.viewport()->rect();
    const Timestamp now = model.clock().nowUtc();
    // Starts at the first visible row. An empty spot gives an invalid index and so an empty
    // region; stepping past the last row ends the loop the same way.
    for (QModelIndex at = list.indexAt(view.topLeft() + QPoint(1, 1)); at.isValid();
         at = model.index(at.row() + 1)) {
        const QRect rect = list.visualRect(at);
        if (rect.top() > view.bottom())
            break;
        const int row = at.row();
        if (model.kind(row) != CreatorGiveawaysListModel::RowKind::Card)
            continue;
        const Timestamp draws = model.giveaway(row).drawsAt();
        // When the draw time passes, the action changes as well as the countdown, so the whole row
        // is repainted. The two-second window allows for ticks that miss the exact moment: for a
        // draw at 12:00:00, ticks at :00 and :01 repaint the row, while one at :02 is back to the
        // countdown strip.
        const bool closing = draws <= now && draws > now - std::chrono::seconds(2);
        region += closing ? rect : countdownRect(model, row, rect);
    }
    return region;
}

// Draws one row in the rectangle sizeHint() asked for. The save and restore around the switch
// matter because the cases change font, pen, brush and clip and do not put them back themselves.
void CreatorGiveawayCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const auto& model = static_cast<const CreatorGiveawaysListModel&>(*index.model());
    const int row = index.row();
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (model.kind(row)) {
    case CreatorGiveawaysListModel::RowKind::ActiveLabel:
    case CreatorGiveawaysListModel::RowKind::PastLabel: {
        painter->setFont(theme::spaced(theme::monoFont(11, QFont::DemiBold), 2));
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(rect.adjusted(theme::spacing::xs, 0, 0, -theme::spacing::xs),
                          Qt::AlignLeft | Qt::AlignBottom, index.data().toString().toUpper());
        break;
    }
    case CreatorGiveawaysListModel::RowKind::Empty: {
        const QRect box = cardBox(rect);
        paintGlassCard(*painter, box);
        painter->setFont(theme::uiFont(14));
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(box.adjusted(kPad, kPad, -kPad, -kPad), Qt::AlignCenter | Qt::TextWordWrap,
                          kHostedEmpty);
        break;
    }
    case CreatorGiveawaysListModel::RowKind::Past: {
        // The past rows make one panel: the first rounds its top, the last its bottom.
        const bool first = model.firstPast(row);
        const bool last = model.lastPast(row);
        const QRect box = last ? cardBox(rect) : rect;
        const int radius = theme::radius::card;
        QPainterPath shape;
        // The shape reaches one radius beyond the box on each side that should stay square, and
        // the clip below cuts off those rounded corners. A middle row extends both ways; a sole
        // past row is both first and last and keeps all four corners round.
        shape.addRoundedRect(QRectF(box).adjusted(0, first ? 0 : -radius, 0, last ? 0 : radius), radius,
                             radius);
        painter->setClipRect(box);
        painter->setPen(theme::color(theme::Role::Line));
        painter->setBrush(theme::color(theme::Role::Surface, 0.85));
        painter->drawPath(shape);
        // The divider sits at the top of each row but the first, so none appears above or below
        // the panel.
        if (!first)
            painter->drawLine(box.topLeft() + QPoint(kPad, 0), box.topRight() - QPoint(kPad, 0));
        painter->setClipping(false);
        const CreatorGiveawayPastRow past = model.pastRow(row);
        // The 60-pixel row less 10 above and below leaves 40: a 20-pixel line, 2 pixels between,
        // and an 18-pixel line.
        const QRect inner = box.adjusted(kPad, 10, -kPad, -10);
        const int half = inner.width() / 2;
        const QFont bold = theme::uiFont(14, QFont::Bold);
        const QFont small = theme::monoFont(11);
        painter->setFont(bold);
        painter->setPen(theme::color(theme::Role::Text));
        painter->drawText(QRect(inner.left(), inner.top(), half, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(past.title, Qt::ElideRight, half));
        painter->setFont(small);
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(QRect(inner.left(), inner.top() + 22, half, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(past.byline, Qt::ElideRight, half));
        // Takes what the left half leaves, so an odd width loses no pixel: 401 splits into 200 and
        // 201.
        const QRect right(inner.left() + half, inner.top(), inner.width() - half, inner.height());
        painter->setPen(theme::color(theme::Role::Text));
        // Cut at the start, unlike the title, so a long outcome keeps its end. The small font set
        // for the byline is still active here and matches the one used to measure.
        painter->drawText(QRect(right.left(), right.top(), right.width(), 20),
                          Qt::AlignRight | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(past.outcome, Qt::ElideLeft, right.width()));
        if (past.entries) {
            painter->setPen(theme::color(theme::Role::MutedText));
            painter->drawText(QRect(right.left(), right.top() + 22, right.width(), 18),
                              Qt::AlignRight | Qt::AlignVCenter, *past.entries);
        }
        break;
    }
    case CreatorGiveawaysListModel::RowKind::Card: {
        const CreatorGiveaway& g = model.giveaway(row);
        const CreatorGiveawayCardView view = model.cardView(row);
        const CreatorGiveawayEntryState state = model.entryState(row);
        const CardLayout l = cardLayout(model, row);
        const QRect box = cardBox(rect);
        paintGlassCard(*painter, box);
        if (l.photo > 0) {
            const QRectF photo(box.left() + 1, box.top() + 1, box.width() - 2, l.photo);
            QPainterPath shape;
            const qreal r = theme::radius::card;
            // Stretched down by one radius, so that inside the photo's rectangle the top corners
            // are round and the bottom edge is straight.
            shape.addRoundedRect(photo.adjusted(0, 0, 0, r), r, r);
            painter->setClipRect(photo);
            painter->fillPath(shape, style::photoGround());
            // The address is known to be set, since a photo height above 0 comes from hasPhoto().
            // The first paint triggers the request; until the image arrives just the dark ground
            // shows.
            const QImage picture = model.picture(*g.imageUrl());
            if (!picture.isNull()) {
                // The picture needs the rounded shape as its clip, or its top corners would stick
                // out of the card.
                painter->setClipPath(shape.intersected([&] {
                    QPainterPath clip;
                    clip.addRect(photo);
                    return clip;
                }()));
                // Fits the whole picture without cropping and centres it. A 400 by 400 picture in
                // a space of 500 by 230 becomes 230 by 230, with 135 pixels of ground on either
                // side.
                const QSizeF fitted = QSizeF(picture.size()).scaled(photo.size(), Qt::KeepAspectRatio);
                painter->drawImage(
                    QRectF(photo.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                    picture);
            }
            // The text below lies outside the photo and would be cut away if the clip stayed on.
            painter->setClipping(false);
        }
        const int x = box.left() + kPad;
        const int width = box.width() - 2 * kPad;
        // Turns an offset from cardLayout() into a rectangle in the list, inside the card's side
        // padding.
        const auto line = [&](int top, int height) { return QRect(x, box.top() + top, width, height); };
        const QFont byline = style::bylineFont();
        painter->setFont(byline);
        painter->setPen(theme::color(theme::Role::SecondAccent));
        painter->drawText(line(l.byline, kBylineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(byline).elidedText(view.byline, Qt::ElideRight, width));
        const QFont title = style::titleFont();
        painter->setFont(title);
        painter->setPen(theme::color(theme::Role::Text));
        painter->drawText(line(l.title, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(title).elidedText(view.title, Qt::ElideRight, width));
        if (l.prize >= 0) {
            const QFont prize = style::prizeFont();
            painter->setFont(prize);
            painter->setPen(theme::color(theme::Role::MutedText));
            painter->drawText(line(l.prize, kPrizeHeight), Qt::AlignLeft | Qt::AlignTop,
                              style::twoLines(view.prize, prize, width));
        }
        painter->setFont(style::countdownFont());
        painter->setPen(theme::color(theme::Role::Accent));
        painter->drawText(line(l.countdown, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          creatorGiveawayCountdownLine(g.drawsAt(), model.clock().nowUtc()));
        const QFont label = style::labelFont();
        painter->setFont(label);
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(line(l.label, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(label).elidedText(view.label, Qt::ElideRight, width));
        if (view.actionIsButton()) {
            // Busy matters for in-app entry alone; a button that opens a link keeps its label and
            // stays lit.
            const bool entering = view.action == CreatorGiveawayAction::Enter && state.busy;
            const QRect button = actionRect(model, row, rect);
            // The mouse-over flag covers the whole row, so the pointer's position is tested
            // against the button as well.
            const bool hovered = (option.state & QStyle::State_MouseOver) && option.widget &&
                                 button.contains(option.widget->mapFromGlobal(QCursor::pos()));
            paintFilledButton(*painter, button, entering ? QStringLiteral("Entering…") : view.actionText,
                              !entering, hovered);
        } else {
            painter->setFont(style::statusFont());
            painter->setPen(view.action == CreatorGiveawayAction::Closed
                                ? theme::color(theme::Role::MutedText)
                                : theme::color(theme::Role::Accent));
            painter->drawText(line(l.action, kStatusHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              view.actionText);
        }
        // The layout was computed from the same entry state during this call, so a place for the
        // line means there is an error to read.
        if (l.error >= 0) {
            painter->setFont(label);
            painter->setPen(theme::color(theme::Role::Error));
            painter->drawText(line(l.error, kErrorHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(label).elidedText(*state.error, Qt::ElideRight, width));
        }
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(theme::color(theme::Role::Accent, 0.6), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), theme::radius::card,
                                     theme::radius::card);
        }
        break;
    }
    }
    painter->restore();
}

// Turns mouse and key events into actionClicked() or rowOpened() and does none of the work itself.
// Labels and the empty notice let their events pass on unhandled.
bool CreatorGiveawayCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                              const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto& list = static_cast<const CreatorGiveawaysListModel&>(*model);
    const int row = index.row();
    const auto kind = list.kind(row);
    if (kind != CreatorGiveawaysListModel::RowKind::Card && kind != CreatorGiveawaysListModel::RowKind::Past)
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint at = mouse->position().toPoint();
        // The gap below a card belongs to its row but not to the card, so a click there does
        // nothing. Past rows skip this test.
        if (!cardBox(option.rect).contains(at) && kind == CreatorGiveawaysListModel::RowKind::Card)
            return false;
        // A past row has no action rectangle, so a click on it ends up in rowOpened().
        if (actionRect(list, row, option.rect).contains(at))
            Q_EMIT actionClicked(row);
        else
            Q_EMIT rowOpened(row);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Space presses a card's button; Enter opens the page through the view's activation.
        if (key->key() == Qt::Key_Space && kind == CreatorGiveawaysListModel::RowKind::Card) {
            // Unlike a click, this is not tied to a visible button: the signal also goes out for a
            // card that shows a status text.
            Q_EMIT actionClicked(row);
            return true;
        }
    }
    return false;
}

} // namespace dadav
