// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/friends_model.h"

#include "core/theme/theme.h"
#include "features/social/ui/social_avatar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace dadav {

namespace {

// Flattens the three groups of friendships into one list with caption rows, and paints those rows.
// setSections() rebuilds the rows and setBusy() marks a friendship whose change is under way; the
// delegate then reads both through the model's roles. The buttons are not widgets but rectangles
// worked out by firstButton() and secondButton(), used alike for painting and for tooltips, so a
// change of layout belongs in those two functions.
constexpr int kCancelWidth = 104;

// Empty for a caption and for a friend without a handle. paint() and the accessible text both
// treat an empty subtitle as "show the name alone".
QString friendSubtitle(FriendRowKind kind, const Friend& entry) {
    switch (kind) {
    case FriendRowKind::Request:
        return QStringLiteral("Wants to connect");
    case FriendRowKind::Friend:
        return entry.handle ? u'@' + *entry.handle : QString();
    case FriendRowKind::Pending:
        return QStringLiteral("Request sent");
    case FriendRowKind::Header:
        break;
    }
    return {};
}

// The card is smaller than its row: the strips left free above and below form the gap between
// neighbouring cards.
QRect tileCard(const QRect& rect) {
    return rect.adjusted(0, theme::spacing::xs, 0, -theme::spacing::xs);
}

} // namespace

FriendsModel::FriendsModel(QObject* parent)
    : QAbstractListModel(parent) {}

void FriendsModel::setSections(const FriendSections& sections) {
    beginResetModel();
    m_rows.clear();
    QSet<QString> listed;
    // An empty group adds nothing, not even its caption, so a caption is always followed by at
    // least one entry.
    const auto add = [&](const QString& caption, FriendRowKind kind, const std::vector<Friend>& entries) {
        if (entries.empty())
            return;
        m_rows.push_back(Row{.kind = FriendRowKind::Header, .caption = caption});
        for (const Friend& entry : entries) {
            m_rows.push_back(Row{.kind = kind, .entry = entry});
            listed.insert(entry.id);
        }
    };
    add(QStringLiteral("REQUESTS"), FriendRowKind::Request, sections.requests);
    add(QStringLiteral("FRIENDS"), FriendRowKind::Friend, sections.friends);
    add(QStringLiteral("PENDING"), FriendRowKind::Pending, sections.pending);
    // Forgets busy marks of friendships that are gone but keeps those still listed, so a refresh
    // in the middle of a change does not clear them. With f1 and f2 busy and a new list of f2 and
    // f3, only f2 stays busy. Done before endResetModel(), because views read the rows again from
    // then on.
    m_busy.intersect(listed);
    endResetModel();
}

// The mark is stored even when no row has the id; there is just nothing to repaint then. Such a
// mark lasts until it is removed here or until setSections() finds the id unlisted.
void FriendsModel::setBusy(const QString& friendshipId, bool busy) {
    if (busy)
        m_busy.insert(friendshipId);
    else
        m_busy.remove(friendshipId);
    const int row = rowOf(friendshipId);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {BusyRole});
}

int FriendsModel::rowOf(const QString& friendshipId) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Captions are passed over by kind, since their `entry` is only a default Friend.
        if (m_rows[i].kind != FriendRowKind::Header && m_rows[i].entry.id == friendshipId)
            return int(i);
    }
    return -1;
}

int FriendsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent must report none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FriendsModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes, those of another model and rows out of range, which keeps the
    // access to m_rows below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    const bool header = row.kind == FriendRowKind::Header;
    switch (role) {
    case KindRole:
        return int(row.kind);
    case Qt::DisplayRole:
    case NameRole:
        return header ? row.caption : row.entry.name();
    case SubtitleRole:
        return friendSubtitle(row.kind, row.entry);
    case IdRole:
        return header ? QString() : row.entry.id;
    case BusyRole:
        return !header && m_busy.contains(row.entry.id);
    case TappableRole:
        // Requests, pending entries and captions are never tappable, nor is a friend who has no
        // handle.
        return row.kind == FriendRowKind::Friend && row.entry.handle.has_value();
    case Qt::AccessibleTextRole: {
        const QString subtitle = friendSubtitle(row.kind, row.entry);
        // Reads for example "Ann, Wants to connect", so that a screen reader speaks both painted
        // lines.
        return header               ? row.caption
               : subtitle.isEmpty() ? row.entry.name()
                                    : row.entry.name() + u", " + subtitle;
    }
    default:
        return {};
    }
}

FriendsDelegate::FriendsDelegate(AvatarPictures& avatars, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_avatars(avatars) {}

// The left of the two square buttons. It starts two button widths and an `md` from the card's
// right edge, while the right one starts one width and an `sm` from it, so the gap between them is
// `md` minus `sm`.
QRect FriendsDelegate::firstButton(const QRect& rect) {
    const QRect card = tileCard(rect);
    return {card.right() - 2 * kButton - theme::spacing::md, card.center().y() - kButton / 2, kButton,
            kButton};
}

// A pending row has a single wide button for its "Cancel" text in place of the two squares, so the
// kind has to be the one of the row being measured.
QRect FriendsDelegate::secondButton(const QRect& rect, FriendRowKind kind) {
    const QRect card = tileCard(rect);
    if (kind == FriendRowKind::Pending)
        return {card.right() - kCancelWidth - theme::spacing::sm, card.center().y() - kButton / 2,
                kCancelWidth, kButton};
    return {card.right() - kButton - theme::spacing::sm, card.center().y() - kButton / 2, kButton, kButton};
}

QSize FriendsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto kind = FriendRowKind(index.data(FriendsModel::KindRole).toInt());
    // The extra `sm` on a tile makes room for the strips that tileCard() takes off again.
    return {option.rect.width(),
            kind == FriendRowKind::Header ? kHeaderHeight : kTileHeight + theme::spacing::sm};
}

void FriendsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto kind = FriendRowKind(index.data(FriendsModel::KindRole).toInt());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (kind == FriendRowKind::Header) {
        painter->setPen(theme::color(theme::Role::Accent));
        painter->setFont(theme::spaced(theme::monoFont(11, QFont::DemiBold), 2.0));
        painter->drawText(option.rect.adjusted(theme::spacing::xs, theme::spacing::md, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(FriendsModel::NameRole).toString());
        // This branch leaves early and needs its own restore() to match the save() above.
        painter->restore();
        return;
    }
    const QRect card = tileCard(option.rect);
    paintGlassCard(*painter, card);
    const QRectF avatar(card.left() + theme::spacing::md, card.center().y() - kAvatar / 2.0, kAvatar,
                        kAvatar);
    // The whole Friend is taken from the model, not from roles, so the delegate has to be set on a
    // view that shows a FriendsModel directly.
    const auto* model = qobject_cast<const FriendsModel*>(index.model());
    const Friend& entry = model->friendAt(index.row());
    if (kind == FriendRowKind::Pending) {
        paintIcon(*painter, Icon::Hourglass, avatar.adjusted(8, 8, -8, -8),
                  theme::color(theme::Role::MutedText));
    } else {
        // The picture is asked for at the device's pixel ratio to look sharp on dense screens; 1.0
        // stands in when the painter has no device.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        paintAvatar(*painter, avatar, m_avatars.picture(entry.avatarUrl, ratio),
                    publicProfileInitial(entry.name(), std::nullopt));
    }
    const bool busy = index.data(FriendsModel::BusyRole).toBool();
    const int textLeft = int(avatar.right()) + theme::spacing::md;
    // The text ends an `sm` before the leftmost button, which is "Cancel" on a pending row and the
    // first square on the others.
    const int textRight =
        (kind == FriendRowKind::Pending ? secondButton(option.rect, kind) : firstButton(option.rect)).left() -
        theme::spacing::sm;
    const QString subtitle = index.data(FriendsModel::SubtitleRole).toString();
    // The name line is 22 high, so 11 above the centre puts it in the middle when it stands alone.
    // With a subtitle it starts at 12 and ends at 33 below the card's top, and the subtitle takes
    // 35 to 52.
    const int nameTop = subtitle.isEmpty() ? card.center().y() - 11 : card.top() + 12;
    const QRect nameRect(textLeft, nameTop, textRight - textLeft, 22);
    painter->setPen(theme::color(theme::Role::Text));
    painter->setFont(theme::uiFont(15, QFont::DemiBold));
    // The font has to be set first, because the painter's metrics that decide where the name is
    // cut follow its current font.
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(entry.name(), Qt::ElideRight, nameRect.width()));
    if (!subtitle.isEmpty()) {
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->setFont(theme::uiFont(13));
        const QRect subRect(textLeft, nameRect.bottom() + 2, nameRect.width(), 18);
        painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(subtitle, Qt::ElideRight, subRect.width()));
    }
    // Icons are drawn 8 pixels inside their button on each side, so the area that reacts is larger
    // than the visible icon.
    const QRectF first = QRectF(firstButton(option.rect)).adjusted(8, 8, -8, -8);
    const QRectF second = QRectF(secondButton(option.rect, kind)).adjusted(8, 8, -8, -8);
    const qreal dim = busy ? 0.4 : 1.0;
    switch (kind) {
    case FriendRowKind::Request:
        paintIcon(*painter, Icon::Check, first, QColor(0x4C, 0xD9, 0x64));
        paintIcon(*painter, Icon::Close, second, theme::color(theme::Role::Error));
        break;
    case FriendRowKind::Friend:
        paintIcon(*painter, Icon::Message, first, theme::color(theme::Role::Accent, dim));
        if (busy) {
            painter->setPen(QPen(theme::color(theme::Role::Error), 2));
            // Angles count in sixteenths of a degree, and a negative span runs clockwise: from 12
            // o'clock through three quarters of a circle to 9 o'clock. This still ring replaces
            // the remove icon while the friendship is busy.
            painter->drawArc(second.adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
        } else {
            paintIcon(*painter, Icon::PersonOff, second, theme::color(theme::Role::Error));
        }
        break;
    case FriendRowKind::Pending:
        painter->setPen(busy ? theme::color(theme::Role::MutedText) : theme::color(theme::Role::Accent));
        painter->setFont(theme::uiFont(14, QFont::DemiBold));
        // Drawn in the full button rectangle instead of the inset one, so that the longer
        // "Cancelling…" has the whole width.
        painter->drawText(secondButton(option.rect, kind), Qt::AlignCenter,
                          busy ? QStringLiteral("Cancelling\u2026") : QStringLiteral("Cancel"));
        break;
    case FriendRowKind::Header:
        break;
    }
    painter->restore();
}

// The painted buttons have no tooltips of their own, so the mouse position is tested against the
// same rectangles that paint() uses. Only accepted friends get these two texts; other rows, and
// the rest of a friend's row, go to the base class.
bool FriendsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (FriendRowKind(index.data(FriendsModel::KindRole).toInt()) == FriendRowKind::Friend) {
        if (firstButton(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Message"), view);
            return true;
        }
        if (secondButton(option.rect, FriendRowKind::Friend).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Remove friend"), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace dadav
