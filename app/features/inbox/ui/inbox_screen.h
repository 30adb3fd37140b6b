// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/inbox/inbox_activity.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class QStackedWidget;
class QToolButton;

namespace dadav {

class BottomSheet;
class InboxListModel;
class InboxListView;
class InboxRepository;
class ProviderContainer;
class SwipeToDismiss;

// "/inbox", "Alerts & messages": friend requests, messages, comparison invites and due care, as the
// repository lists them, with reading, marking and deleting of messages and the two bulk actions.
// Every write is followed by a reload of the list and the counters; a failed write says nothing (a
// failed delete reloads the list, so that a swiped row comes back). Keys: "inboxScreen",
// "inboxActions" (menu "inboxActionsMenu": "inboxMarkAllRead", "inboxDeleteAll"), "inboxLoading",
// "inboxError", "inboxEmpty", "inboxList" (rows keyed by InboxListModel::KeyRole), the row menu
// "inboxRowMenu" ("inboxToggleRead", "inboxDeleteRow"), the message sheet "inboxMessageSheet"
// ("inboxSheetSubject", "inboxSheetBody", "inboxSheetDelete", "inboxSheetDone").
class InboxScreen final : public QWidget {
    Q_OBJECT
public:
    // The reading sheet's share of the window's height.
    static constexpr qreal kSheetHeight = 0.72;

    explicit InboxScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~InboxScreen() override;

    [[nodiscard]] InboxListModel& model() const { return *m_model; }
    [[nodiscard]] InboxListView& view() const { return *m_view; }
    [[nodiscard]] SwipeToDismiss& swipe() const { return *m_swipe; }

private:
    void render();
    void tap(int row);
    void showRowMenu(int row, QPoint at);
    void openSheet(const ActivityItem& item);
    void go(const QString& location);
    void selectionClick();

    // Runs one write and then reloads the list and the counters; a failure reloads nothing unless
    // `reloadOnFailure`.
    using Write = std::function<QCoro::Task<void>(InboxRepository&)>;
    QCoro::Task<void> write(Write step, bool reloadOnFailure);
    QCoro::Task<bool> confirmDelete();
    QCoro::Task<void> deleteAsked(ActivityItem item);
    QCoro::Task<void> deleteRow(ActivityItem item);
    QCoro::Task<void> toggleRead(ActivityItem item);
    QCoro::Task<void> markAllRead();
    QCoro::Task<void> deleteAll();
    QCoro::Task<void> deleteFromSheet(ActivityItem item, QPointer<BottomSheet> sheet);

    ProviderContainer& m_container;
    QToolButton* m_actions = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_errorBox = nullptr;
    QPointer<QWidget> m_error;
    InboxListModel* m_model = nullptr;
    InboxListView* m_view = nullptr;
    SwipeToDismiss* m_swipe = nullptr;
};

} // namespace dadav
