// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/ui/conversation_list_model.h"

#include "core/theme/theme.h"
#include "features/messages/ui/thread_view.h"
#include "shared/glass_panel.h"
#include "shared/swipe_to_dismiss.h"
#include "util/format.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace dadav {

namespace {

// Shows conversations as a list of cards. The model holds the rows, the delegate paints them, and
// the view turns a left click or Enter into opened with the row number. The delegate takes the
// Conversation straight from the model instead of through roles, so it paints only when the view's
// model is a ConversationListModel, not a proxy around one. Avatars come from ThreadPictures, with
// the member's initial drawn until a picture is ready; avatarReady then has the rows concerned
// repainted.
constexpr int kPad = 14;
constexpr int kGap = 10;
constexpr int kDot = 9;
constexpr int kDateColumn = 84;

// Serves both measuring and painting, so a name is shortened for the weight it is drawn in: bold
// takes more room than medium.
QFont nameFont(bool unread) {
    return theme::uiFont(15, unread ? QFont::Bold : QFont::Medium);
}
QFont lastFont() {
    return theme::uiFont(13);
}
QFont dateFont() {
    return theme::monoFont(11, QFont::Normal, true);
}

} // namespace

// An empty title counts as none. Without a title a group is always "Group", whatever its peerName
// holds.
QString conversationShownName(const Conversation& conversation) {
    if (conversation.title && !conversation.title->isEmpty())
        return *conversation.title;
    return conversation.isGroup ? QStringLiteral("Group") : conversation.peerName;
}

// The reset makes the view drop its indexes and current row, so the keyboard position does not
// survive a reload.
void ConversationListModel::setConversations(std::vector<Conversation> conversations) {
    beginResetModel();
    m_rows = std::move(conversations);
    endResetModel();
}

// Removes one row without a reset, so the view keeps its place. An unknown id changes nothing,
// which makes a second removal harmless.
void ConversationListModel::removeConversation(const QString& id) {
    const int row = rowOf(id);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

// Returns -1 for an unknown id; callers must check before using it as a row.
int ConversationListModel::rowOf(const QString& id) const {
    const auto found =
        std::find_if(m_rows.begin(), m_rows.end(), [&](const Conversation& c) { return c.id == id; });
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

void ConversationListModel::avatarReady(const QString& url) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // A row without an avatar never matches. The loop goes on after a hit because several
        // conversations can share one address.
        if (m_rows[i].peerAvatarUrl == url) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, {AvatarRole});
        }
    }
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes and those of another model, so the row lookup below stays in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Conversation& row = conversation(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return conversationShownName(row);
    case Qt::AccessibleTextRole:
        // Read aloud as one sentence, such as "Unread: Bob, bob 5", since the colours and the dot
        // say nothing to a screen reader.
        return QString((row.unread ? QStringLiteral("Unread: ") : QString()) + conversationShownName(row) +
                       QStringLiteral(", ") + row.lastBody.value_or(QStringLiteral("No messages yet")));
    case KeyRole:
        return QString(QStringLiteral("conversation-") + row.id);
    case AvatarRole:
        return row.peerAvatarUrl ? QVariant(*row.peerAvatarUrl) : QVariant();
    default:
        return {};
    }
}

// Either pointer may be null: rows are then painted without swiping, or with initials in place of
// pictures.
ConversationRowDelegate::ConversationRowDelegate(const SwipeToDismiss* swipe, ThreadPictures* avatars,
                                                 QObject* parent)
    : QStyledItemDelegate(parent)
    , m_swipe(swipe)
    , m_avatars(avatars) {}

// The gap between cards is part of each row, cut off at the bottom here and added back in
// sizeHint.
QRect ConversationRowDelegate::panelRect(const QRect& row) {
    return row.adjusted(0, 0, 0, -kGap);
}

QSize ConversationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height is kAvatar plus 28 of padding plus the gap of 10, the same for every row, as the
    // view's uniform item sizes require. The card keeps kAvatar + 28, which leaves 14 above and
    // below the avatar.
    return {std::max(option.rect.width(), 200), kAvatar + 2 * kPad + kGap};
}

void ConversationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    if (!model)
        return;
    const Conversation& conversation = model->conversation(index.row());
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    // The card's rectangle is a parameter, so the swipe helper can decide where the card is drawn.
    const auto paintOne = [&](const QRect& panel) { paintRow(*painter, panel, conversation, focused); };
    if (m_swipe)
        m_swipe->paintRow(*painter, panelRect(option.rect), index, paintOne);
    else
        paintOne(panelRect(option.rect));
}

void ConversationRowDelegate::paintRow(QPainter& painter, const QRect& panel,
                                       const Conversation& conversation, bool focused) const {
    // The painter is shared by all rows, so its state is put back at the end of this method.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = theme::color(theme::Role::Accent);
    const bool unread = conversation.unread;
    paintGlassCard(painter, panel, theme::radius::card,
                   focused  ? theme::withAlpha(accent, 0.8)
                   : unread ? theme::withAlpha(accent, 0.45)
                            : theme::color(theme::Role::Line));

    // The avatar in its ring.
    const QRectF avatar(panel.left() + kPad, panel.top() + kPad, kAvatar, kAvatar);
    const QString name = conversationShownName(conversation);
    QImage picture;
    if (m_avatars && conversation.peerAvatarUrl && !conversation.peerAvatarUrl->isEmpty()) {
        const ThreadPictures::Picture found = m_avatars->thumbnail(*conversation.peerAvatarUrl, QString());
        if (found.state == ThreadPictures::State::Ready)
            picture = found.image;
    }
    QPainterPath circle;
    circle.addEllipse(avatar.adjusted(2, 2, -2, -2));
    if (!picture.isNull()) {
        painter.save();
        painter.setClipPath(circle);
        // The picture covers the whole square and is centred in it: one of 200 by 100 becomes
        // twice as wide as the avatar, and the circle cuts off the sides.
        const QSizeF scaled = QSizeF(picture.size()).scaled(avatar.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(avatar.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled),
                          picture);
        // Ends the clip, which would otherwise cut off the ring and all the text drawn after it.
        painter.restore();
    } else {
        painter.fillPath(circle, theme::color(theme::Role::Field));
        painter.setFont(theme::uiFont(18, QFont::Bold));
        painter.setPen(unread ? accent : theme::color(theme::Role::Text, 0.8));
        painter.drawText(avatar, Qt::AlignCenter, nameInitial(name));
    }
    if (unread) {
        QLinearGradient ring(avatar.topLeft(), avatar.bottomRight());
        ring.setColorAt(0, accent);
        ring.setColorAt(1, theme::color(theme::Role::SecondAccent));
        painter.setPen(QPen(QBrush(ring), 2));
    } else {
        painter.setPen(QPen(theme::color(theme::Role::Line), 1));
    }
    painter.setBrush(Qt::NoBrush);
    // Inset by 1 so that the 2 pixel ring stays inside the avatar's square. It is drawn last and
    // covers the picture's edge.
    painter.drawEllipse(avatar.adjusted(1, 1, -1, -1));

    // Name and last message, then the date column.
    const int left = int(avatar.right()) + theme::spacing::md;
    // Keeps the text clear of the date column. For a card 400 wide starting at 0, right() is 399,
    // and 399 - 14 - 84 leaves 301, less the small spacing.
    const int right = panel.right() - kPad - kDateColumn - theme::spacing::sm;
    // On a very narrow card the difference can be negative; 40 keeps a usable width for shortening
    // the text.
    const int width = std::max(40, right - left);
    const QFontMetrics nameMetrics(nameFont(unread));
    const QFontMetrics lastMetrics(lastFont());
    // Centres the two lines as one block, with the 2 pixels between them counted in.
    const int top = panel.top() + (panel.height() - nameMetrics.height() - lastMetrics.height() - 2) / 2;
    painter.setFont(nameFont(unread));
    painter.setPen(unread ? theme::color(theme::Role::Text) : theme::color(theme::Role::Text, 0.72));
    painter.drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(name, Qt::ElideRight, width));
    // Line breaks and runs of spaces become single spaces, so a message of several lines fits on
    // one. An empty body reads the same as no message.
    const QString last = conversation.lastBody && !conversation.lastBody->isEmpty()
                             ? conversation.lastBody->simplified()
                             : QStringLiteral("No messages yet");
    painter.setFont(lastFont());
    painter.setPen(unread ? theme::color(theme::Role::Text, 0.86) : theme::color(theme::Role::MutedText));
    painter.drawText(QRect(left, top + nameMetrics.height() + 2, width, lastMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, lastMetrics.elidedText(last, Qt::ElideRight, width));

    // As high as the name line, so the date sits level with the name.
    const QRect dateBox(panel.right() - kPad - kDateColumn, top, kDateColumn, nameMetrics.height());
    painter.setFont(dateFont());
    painter.setPen(unread ? accent : theme::color(theme::Role::MutedText));
    painter.drawText(dateBox, Qt::AlignRight | Qt::AlignVCenter, shortDate(conversation.lastMessageAt));
    if (unread) {
        // The centre lies half a dot in from the column's right edge, so the solid dot ends at
        // that edge and starts 6 below the date. The glow has twice its radius and reaches 4.5
        // further out.
        const QPointF dot(dateBox.right() - kDot / 2.0, dateBox.bottom() + 6 + kDot / 2.0);
        QRadialGradient glow(dot, kDot);
        glow.setColorAt(0, theme::withAlpha(accent, 0.5));
        glow.setColorAt(1, theme::withAlpha(accent, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(dot, kDot, kDot);
        painter.setBrush(accent);
        painter.drawEllipse(dot, kDot / 2.0, kDot / 2.0);
    }
    painter.restore();
}

ConversationListView::ConversationListView(QWidget* parent)
    : QListView(parent) {
    // The object name is how other code can find this list among its parent's children.
    setObjectName(QStringLiteral("messagesList"));
    setAccessibleName(QStringLiteral("Conversations"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Every row is as tall as the next: ten thousand conversations lay out at once.
    setUniformItemSizes(true);
    // Together with the style sheet this leaves the list unpainted between cards, so whatever lies
    // behind it shows through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
}

void ConversationListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes its own handling first, so its mouse state is settled before opened
    // lets a listener change the page or the model.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // A release below the last row has no index and opens nothing.
    if (index.isValid())
        Q_EMIT opened(index.row());
}

void ConversationListView::keyPressEvent(QKeyEvent* event) {
    // With a current row, Enter is used up here and does not reach the base class. Without one it
    // goes on to QListView like the arrow keys, which move the current row.
    if (currentIndex().isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT opened(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace dadav
