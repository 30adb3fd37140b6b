// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/ui/inbox_list_model.h"

#include "core/theme/theme.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/swipe_to_dismiss.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace dadav {

namespace {

// The size hint, the painting and the menu's hit area all use these measures, so a change here
// moves them together.
constexpr int kPad = theme::spacing::lg;
constexpr int kSquare = 40;
constexpr int kControl = 32;
constexpr int kChevron = 20;
constexpr int kBodyLines = 3;
constexpr int kGap = 10;

// Weight can change the font's metrics, so measuring and painting both get the subject's font here
// with the same unread flag.
QFont subjectFont(bool unread) {
    return theme::uiFont(15, unread ? QFont::Bold : QFont::Medium);
}
QFont subtitleFont() {
    return theme::uiFont(12);
}
QFont bodyFont() {
    return theme::uiFont(13);
}

// Both the size hint and the painting ask this, so a row reserves room for a body exactly when one
// is drawn. An absent and an empty body are treated alike.
bool showsBody(const ActivityItem& item) {
    return item.type == ActivityType::message && item.body && !item.body->isEmpty();
}

// The lines of `text` in `width`, at most `most`, the last cut with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int most) {
    QStringList lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < most) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read, because setting it is what
        // decides where the line breaks.
        line.setLineWidth(width);
        // Only the last allowed line can be cut, and only if text remains after it. With most = 3,
        // a third line that starts at 80 and holds 40 of 150 characters ends at 120, so everything
        // from 80 on is shortened to one line with an ellipsis.
        const bool cut = lines.size() == most - 1 && line.textStart() + line.textLength() < text.size();
        lines.append(cut ? metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width)
                         : text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The text column's width in a tile of `width`.
int textWidth(int width, const ActivityItem& item) {
    const InboxTileActions actions = inboxTileActions(item);
    // Room on the right is kept only for controls the tile has: a message has both and gives up 32
    // + 20 = 52 pixels besides the padding, while a tile without actions gives up the padding
    // alone.
    int right = kPad;
    if (actions.toggleRead || actions.remove)
        right += kControl;
    if (actions.tappable)
        right += kChevron;
    // The floor of 40 keeps the width positive in a very narrow list, where the subtraction could
    // go below zero.
    return std::max(40, width - kPad - kSquare - theme::spacing::md - right);
}

Icon kindIcon(ActivityType type) {
    switch (type) {
    case ActivityType::friendRequest:
        return Icon::PersonAdd;
    case ActivityType::message:
        return Icon::Mail;
    case ActivityType::comparisonInvite:
        return Icon::CompareArrows;
    case ActivityType::maintenance:
        return Icon::ToolCircle;
    }
    // The switch covers each kind; this return serves a value outside the enumerators and gives
    // the function a result on every path.
    return Icon::Mail;
}

} // namespace

// A message can be tapped even without a route, as a staff message has none. Other kinds need a
// route. Painting, text width and mouse handling all take their answer from here, so what is drawn
// and what reacts stay the same.
InboxTileActions inboxTileActions(const ActivityItem& item) {
    const bool message = item.type == ActivityType::message;
    return {.toggleRead = message, .remove = item.deletable(), .tappable = item.route.has_value() || message};
}

// A deletable message has a key form of its own; everything else, a conversation's message
// included, carries its kind's name before the id.
QString inboxRowKey(const ActivityItem& item) {
    if (item.deletable())
        return QStringLiteral("inbox-msg-") + item.id;
    return QStringLiteral("inbox-") + activityTypeName(item.type) + QLatin1Char('-') + item.id;
}

// A reset makes attached views drop their current index and lay out again, so this suits a whole
// new list, while removeItem() keeps the other rows' state.
void InboxListModel::setItems(std::vector<ActivityItem> items) {
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

// Matches on the id alone, whatever the kind, and removes the first hit. An unknown id changes
// nothing and sends no signals.
void InboxListModel::removeItem(const QString& id) {
    const auto found =
        std::find_if(m_items.begin(), m_items.end(), [&](const ActivityItem& item) { return item.id == id; });
    if (found == m_items.end())
        return;
    // The row is worked out before the erase, which invalidates the iterator, and the begin call
    // has to come while the row still exists.
    const int row = int(found - m_items.begin());
    beginRemoveRows({}, row, row);
    m_items.erase(found);
    endRemoveRows();
}

// Compares the same keys that KeyRole returns, row by row, and gives -1 when none matches.
int InboxListModel::rowOfKey(const QString& key) const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (inboxRowKey(m_items[i]) == key)
            return int(i);
    }
    return -1;
}

// A valid parent is a row, and rows have no children in this flat list.
int InboxListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant InboxListModel::data(const QModelIndex& index, int role) const {
    // The check also covers the row's range, so item() is only called with a row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ActivityItem& row = item(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.subject;
    // The unread state is otherwise shown only by weight, colour and a dot, so it is put into
    // words for screen readers.
    case Qt::AccessibleTextRole:
        return QString((row.unread ? QStringLiteral("Unread: ") : QString()) + row.subject +
                       QStringLiteral(", ") + row.subtitle);
    case KeyRole:
        return inboxRowKey(row);
    default:
        return {};
    }
}

InboxTileDelegate::InboxTileDelegate(const SwipeToDismiss* swipe, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_swipe(swipe) {}

// The gap between tiles is part of the row's own height, which sizeHint() adds and this takes off
// again at the bottom.
QRect InboxTileDelegate::tileRect(const QRect& row) {
    return row.adjusted(0, 0, 0, -kGap);
}

// Painting and hit testing share this square. The chevron's 20 pixels are always left free, so the
// button does not depend on whether the tile has one. In a tile 600 wide from x 0, right() is 599,
// so the square starts at 547 less the padding.
QRect InboxTileDelegate::menuRect(const QRect& tile) {
    return {tile.right() - kPad - kChevron - kControl, tile.center().y() - kControl / 2, kControl, kControl};
}

QSize InboxTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The delegate reads whole items and not roles, so it works only directly on an
    // InboxListModel; with a proxy in between the size is empty and nothing is painted.
    const auto* model = qobject_cast<const InboxListModel*>(index.model());
    if (!model)
        return {};
    const ActivityItem& item = model->item(index.row());
    // Without a width in the option the text is wrapped as if the row were 600 wide.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    int text = QFontMetrics(subjectFont(item.unread)).height() + theme::spacing::xxs +
               QFontMetrics(subtitleFont()).height();
    if (showsBody(item)) {
        // The lines are wrapped with the same font, width and limit as in paintTile(). If the two
        // differed, the body would overrun the tile or leave blank space.
        const int lines =
            int(wrappedLines(*item.body, bodyFont(), textWidth(width, item), kBodyLines).size());
        text += theme::spacing::xs + lines * QFontMetrics(bodyFont()).height();
    }
    // The square sets the least height: text shorter than 40 still gives 40 plus both paddings and
    // the gap.
    return {width, std::max(kSquare, text) + 2 * kPad + kGap};
}

void InboxTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const InboxListModel*>(index.model());
    if (!model)
        return;
    const ActivityItem& item = model->item(index.row());
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    // The tile's rectangle is a parameter so that the swipe helper can be handed the drawing and
    // decide itself where it goes. Without a helper the tile is drawn in its normal place.
    const auto paintOne = [&](const QRect& tile) { paintTile(*painter, tile, item, focused); };
    if (m_swipe)
        m_swipe->paintRow(*painter, tileRect(option.rect), index, paintOne);
    else
        paintOne(tileRect(option.rect));
}

void InboxTileDelegate::paintTile(QPainter& painter, const QRect& tile, const ActivityItem& item,
                                  bool focused) const {
    // Pen, brush, font and render hint all change below, and the view uses the same painter for
    // the next rows, so the state is saved here and restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = theme::color(item.type == ActivityType::maintenance ? theme::Role::SecondAccent
                                                                              : theme::Role::Accent);
    paintGlassCard(painter, tile, theme::radius::card,
                   focused ? theme::color(theme::Role::Accent, 0.7) : theme::color(theme::Role::Line));

    // The kind's square; an unread row takes the accent and a glowing dot.
    const QRectF square(tile.left() + kPad, tile.top() + kPad, kSquare, kSquare);
    QPainterPath squarePath;
    // The half pixel inset puts the one pixel outline on pixel centres, which keeps its straight
    // edges sharp with antialiasing on.
    squarePath.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(squarePath,
                     item.unread ? theme::withAlpha(accent, 0.14) : theme::color(theme::Role::Field));
    painter.setPen(QPen(item.unread ? theme::withAlpha(accent, 0.8) : theme::color(theme::Role::Line), 1));
    painter.drawPath(squarePath);
    // Nine pixels off each side of the 40 pixel square leave 22 for the icon.
    paintIcon(painter, kindIcon(item.type), square.adjusted(9, 9, -9, -9),
              item.unread ? accent : theme::color(theme::Role::MutedText));
    if (item.unread) {
        const QPointF dot = square.topRight() + QPointF(-2, 2);
        const QColor cyan = theme::color(theme::Role::Accent);
        // The gradient's radius equals the ellipse's, so the glow has faded to nothing at its
        // edge. The solid dot is drawn after it to lie on top.
        QRadialGradient glow(dot, 8);
        glow.setColorAt(0, theme::withAlpha(cyan, 0.55));
        glow.setColorAt(1, theme::withAlpha(cyan, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(dot, 8, 8);
        painter.setBrush(cyan);
        painter.drawEllipse(dot, 4, 4);
    }

    // The text column.
    const int left = int(square.right()) + theme::spacing::md;
    // From here y moves by the same heights and spacings that sizeHint() adds up, so a change to
    // one has to be made in the other.
    const int width = textWidth(tile.width(), item);
    int y = tile.top() + kPad;
    const QFont subject = subjectFont(item.unread);
    const QFontMetrics subjectMetrics(subject);
    painter.setFont(subject);
    painter.setPen(item.unread ? theme::color(theme::Role::Text) : theme::color(theme::Role::Text, 0.72));
    painter.drawText(QRect(left, y, width, subjectMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subjectMetrics.elidedText(item.subject, Qt::ElideRight, width));
    y += subjectMetrics.height() + theme::spacing::xxs;
    const QFontMetrics subtitleMetrics(subtitleFont());
    painter.setFont(subtitleFont());
    painter.setPen(item.type == ActivityType::maintenance ? theme::color(theme::Role::SecondAccent)
                                                          : theme::color(theme::Role::MutedText));
    painter.drawText(QRect(left, y, width, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(item.subtitle, Qt::ElideRight, width));
    y += subtitleMetrics.height();
    if (showsBody(item)) {
        y += theme::spacing::xs;
        const QFontMetrics bodyMetrics(bodyFont());
        painter.setFont(bodyFont());
        painter.setPen(theme::color(theme::Role::Text, 0.8));
        for (const QString& line : wrappedLines(*item.body, bodyFont(), width, kBodyLines)) {
            painter.drawText(QRect(left, y, width, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             line);
            y += bodyMetrics.height();
        }
    }

    // The menu icon appears under the same condition that mouseReleaseEvent() tests before it asks
    // for a menu.
    const InboxTileActions actions = inboxTileActions(item);
    if (actions.toggleRead || actions.remove)
        paintIcon(painter, Icon::MoreVert, QRectF(menuRect(tile)).adjusted(6, 6, -6, -6),
                  theme::color(theme::Role::MutedText));
    if (actions.tappable) {
        const QRectF chevron(tile.right() - kPad - kChevron + 2, tile.center().y() - 9, 18, 18);
        paintIcon(painter, Icon::ChevronRight, chevron, theme::color(theme::Role::MutedText));
    }
    painter.restore();
}

InboxListView::InboxListView(QWidget* parent)
    : QListView(parent) {
    setObjectName(QStringLiteral("inboxList"));
    setAccessibleName(QStringLiteral("Alerts and messages"));
    setFrameShape(QFrame::NoFrame);
    // Rows cannot be selected, but the view still keeps a current index, and the keyboard handling
    // works on that.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Line wrapping and so row heights depend on the width, which is why the rows are laid out
    // again on a resize and are not assumed to be of one size.
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setSpacing(0);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
}

void InboxListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The event's position is in viewport coordinates, as indexAt() and visualRect() expect.
    // Beside any row the index is invalid and its model null, so the check below ends the
    // handling.
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto* model = qobject_cast<const InboxListModel*>(index.model());
    if (!model)
        return;
    const InboxTileActions actions = inboxTileActions(model->item(index.row()));
    // The menu square lies inside the tile, so it is tested first and returns; otherwise one click
    // would open the menu and the item as well.
    if ((actions.toggleRead || actions.remove) &&
        InboxTileDelegate::menuRect(InboxTileDelegate::tileRect(visualRect(index)))
            .contains(event->position().toPoint())) {
        Q_EMIT menuRequested(index.row(), event->globalPosition().toPoint());
        return;
    }
    if (actions.tappable)
        Q_EMIT tapped(index.row());
}

// Return and Enter act on the current row as a tap, and the Menu key or Shift+F10 asks for its
// menu. Handled keys do not reach the base class; without a current row everything does.
void InboxListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex index = currentIndex();
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT tapped(index.row());
        return;
    }
    if (index.isValid() && (event->key() == Qt::Key_Menu ||
                            (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
        // A key press has no pointer position, so the menu is placed at the middle of the row,
        // turned from viewport into screen coordinates.
        Q_EMIT menuRequested(index.row(), viewport()->mapToGlobal(visualRect(index).center()));
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace dadav
