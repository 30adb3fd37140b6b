// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QMenu;
class QStackedWidget;
class QToolButton;

namespace dadav {

class ConversationListModel;
class ConversationListView;
class ProviderContainer;
class SwipeToDismiss;
class ThreadPictures;

// "/messages": the member's conversations, newest activity first, with their unread marks; a swipe
// hides one after asking, the menu marks all read or hides all, "Message DADAV" opens the staff
// conversation. The writes report nothing; a failed hide reloads the list, so that a swiped row
// comes back. Slot: "messages.appBarAction" (the inbox bell). Keys: "messagesScreen",
// "messagesFriends", "messagesActions" (menu "messagesActionsMenu": "messagesMarkAllRead",
// "messagesDeleteAll"), "messagesLoading", "messagesError" ("messagesRetry"), "messagesEmpty"
// ("messagesEmptyDadav", "messagesYourFriends"), "messagesDadav", "messagesList" (rows keyed by
// ConversationListModel::KeyRole).
class MessagesScreen final : public QWidget {
    Q_OBJECT
public:
    explicit MessagesScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~MessagesScreen() override;

    [[nodiscard]] ConversationListModel& model() const { return *m_model; }
    [[nodiscard]] ConversationListView& view() const { return *m_view; }
    [[nodiscard]] SwipeToDismiss& swipe() const { return *m_swipe; }

private:
    void render();
    void open(int row);
    void go(const QString& location);
    void goFriends();
    void selectionClick();
    QCoro::Task<bool> confirmDelete();
    QCoro::Task<void> hide(QString conversationId);
    QCoro::Task<void> markAllRead();
    QCoro::Task<void> deleteAll();
    QCoro::Task<void> messageDadav();

    ProviderContainer& m_container;
    QToolButton* m_actions = nullptr;
    QStackedWidget* m_pages = nullptr;
    ConversationListModel* m_model = nullptr;
    ConversationListView* m_view = nullptr;
    SwipeToDismiss* m_swipe = nullptr;
    ThreadPictures* m_avatars = nullptr;
};

} // namespace dadav
