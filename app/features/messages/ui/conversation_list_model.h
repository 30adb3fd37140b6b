// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/messages/messages_records.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <vector>

namespace dadav {

class SwipeToDismiss;
class ThreadPictures;

// The conversation's title; without one "Group" for a group, else the other member's name.
[[nodiscard]] QString conversationShownName(const Conversation& conversation);

// The member's conversations in the list's order.
class ConversationListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // KeyRole: "conversation-<id>"; AvatarRole: the peer's avatar address, when there is one.
    enum Role { KeyRole = Qt::UserRole + 1, AvatarRole };

    using QAbstractListModel::QAbstractListModel;

    void setConversations(std::vector<Conversation> conversations);
    // Takes the row out at once (a swiped row); the reload brings the truth.
    void removeConversation(const QString& id);
    [[nodiscard]] const Conversation& conversation(int row) const { return m_rows[std::size_t(row)]; }
    // The row of conversation `id`, -1 when none.
    [[nodiscard]] int rowOf(const QString& id) const;
    // Repaints the rows whose avatar is `url`.
    void avatarReady(const QString& url);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Conversation> m_rows;
};

// Paints one conversation: the avatar (its picture, else the name's initial) in its ring, the name
// and last message, the short date and the unread dot; the ring, border and date take the accent
// when unread.
class ConversationRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kAvatar = 44;

    // `avatars`: where pictures come from; none paints initials only.
    ConversationRowDelegate(const SwipeToDismiss* swipe, ThreadPictures* avatars, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The panel inside a row, which keeps the gap to the next below it.
    [[nodiscard]] static QRect panelRect(const QRect& row);

private:
    void paintRow(QPainter& painter, const QRect& panel, const Conversation& conversation,
                  bool focused) const;
    const SwipeToDismiss* m_swipe;
    ThreadPictures* m_avatars;
};

// The list: a click or Enter opens the row. Key: "messagesList".
class ConversationListView final : public QListView {
    Q_OBJECT
public:
    explicit ConversationListView(QWidget* parent = nullptr);

Q_SIGNALS:
    void opened(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace dadav
