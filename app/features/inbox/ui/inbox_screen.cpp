// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/ui/inbox_screen.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/inbox/inbox_repository.h"
#include "features/inbox/ui/inbox_list_model.h"
#include "shared/ambient_glow.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/linked_text.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/swipe_to_dismiss.h"
#include "util/format.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace dadav {

namespace {

// Builds the inbox page and keeps it in step with inboxActivityProvider: a change there runs
// render(), which picks one of four stacked pages and fills the list model. Taps, row menus,
// swipes and the bulk menu start detached coroutines, and those that change messages go through
// write(), which runs one repository call and then invalidates providers, so the result comes back
// through render(). Only a swipe takes its row out of the model before its write. Coroutines that
// wait hold a QPointer to the screen, because it can be destroyed while a dialog or a request is
// pending.
const QString kLoadFailed = QStringLiteral("Couldn't load your alerts.");
const QString kEmpty =
    QStringLiteral("You're all caught up \u2014 no messages, requests, or overdue maintenance.");

// The values are indexes into m_pages, so the constructor must add its pages in this order:
// Loading is 0, Failed 1, Empty 2, List 3.
enum Page { Loading, Failed, Empty, List };

// With the border switched off, the one pixel of background is what shows as the line. The colour
// is read when the divider is made.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background:%1;border:none;").arg(theme::color(theme::Role::Line).name()));
    return line;
}

} // namespace

// Subscribes to the provider last, because listen() fires at once here and render() uses
// m_actions, m_pages, m_errorBox, m_model and m_swipe, which must all exist by then.
InboxScreen::InboxScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("inboxScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_actions = new QToolButton(this);
    m_actions->setObjectName(QStringLiteral("inboxActions"));
    m_actions->setToolTip(QStringLiteral("Inbox actions"));
    m_actions->setAccessibleName(QStringLiteral("Inbox actions"));
    m_actions->setIcon(makeIcon(Icon::MoreVert, theme::color(theme::Role::Text), 22));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    // A tool button with a menu draws its own arrow; the style removes it so that only the icon
    // shows.
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    theme::setVariant(*m_actions, QStringLiteral("text"));
    m_actionsMenu = new QMenu(m_actions);
    m_actionsMenu->setObjectName(QStringLiteral("inboxActionsMenu"));
    QAction* markAll = m_actionsMenu->addAction(QStringLiteral("Mark all as read"));
    markAll->setObjectName(QStringLiteral("inboxMarkAllRead"));
    QAction* deleteAllAction = m_actionsMenu->addAction(
        makeIcon(Icon::Delete, theme::color(theme::Role::Error), 18), QStringLiteral("Delete all"));
    deleteAllAction->setObjectName(QStringLiteral("inboxDeleteAll"));
    m_actions->setMenu(m_actionsMenu);
    // Stays hidden until render() finds a message among the loaded items.
    m_actions->hide();
    // A slot cannot await, so the coroutine is started detached; write() catches what the
    // repository throws.
    connect(markAll, &QAction::triggered, this,
            [this] { runDetached(markAllRead(), QStringLiteral("Inbox mark all read")); });
    connect(deleteAllAction, &QAction::triggered, this,
            [this] { runDetached(deleteAll(), QStringLiteral("Inbox delete all")); });

    auto* bar = new FrostedAppBar(QStringLiteral("Alerts & messages"), {.actions = {m_actions}}, this);
    // With no router to read, the fallback is null and the press does nothing.
    connect(bar, &FrostedAppBar::backRequested, this, [this] {
        if (const auto router = readOr(m_container, routerProvider, {}))
            router->popOrGo(QStringLiteral("/vault"));
    });
    column->addWidget(bar);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    addCentredLoading(*loadingColumn, loading, QStringLiteral("inboxLoading"));
    m_pages->addWidget(loading);

    m_errorBox = new QWidget;
    m_errorBox->setObjectName(QStringLiteral("inboxError"));
    // The box starts with an empty layout that render() fills. It has to remain a QVBoxLayout,
    // since render() casts it to that type.
    new QVBoxLayout(m_errorBox);
    m_pages->addWidget(m_errorBox);

    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(theme::spacing::xxxl, 0, theme::spacing::xxxl, 0);
    QLabel* emptyText = mutedNote(kEmpty, empty, QStringLiteral("inboxEmpty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addStretch();
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();
    m_pages->addWidget(empty);

    auto* listPage = new QWidget;
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                                   theme::spacing::xxl);
    m_model = new InboxListModel(this);
    m_view = new InboxListView(listPage);
    // The first callback decides which rows may move, the second asks before a row goes; answering
    // no brings the row back. This object must exist before the delegate below, which takes a
    // pointer to it.
    m_swipe = new SwipeToDismiss(
        *m_view,
        [this](const QModelIndex& index) { return inboxTileActions(m_model->item(index.row())).remove; },
        [this](QPersistentModelIndex) { return confirmDelete(); });
    m_view->setItemDelegate(new InboxTileDelegate(m_swipe, m_view));
    m_view->setModel(m_model);
    listColumn->addWidget(m_view);
    m_pages->addWidget(listPage);
    // The task ends as soon as the provider is invalidated and does not wait for the load; the new
    // rows arrive through the listener below.
    new PullToRefresh(*m_view, [this]() -> QCoro::Task<void> {
        m_container.invalidate(inboxActivityProvider);
        co_return;
    });

    connect(m_view, &InboxListView::tapped, this, &InboxScreen::tap);
    connect(m_view, &InboxListView::menuRequested, this, &InboxScreen::showRowMenu);
    // The question was already answered in the swipe's own callback, so this goes straight to
    // deleteRow(). The index is persistent and turns invalid if its row left the model meanwhile;
    // then nothing is deleted.
    connect(m_swipe, &SwipeToDismiss::dismissed, this, [this](const QPersistentModelIndex& index) {
        if (!index.isValid())
            return;
        // A copy, because item() returns a reference into the model's vector and removeItem()
        // takes that element out.
        const ActivityItem item = m_model->item(index.row());
        m_model->removeItem(item.id);
        runDetached(deleteRow(item), QStringLiteral("Inbox delete"));
    });

    // Firing immediately shows the provider's present state; without it the page would wait on
    // Loading for the next change.
    container.listen(this, inboxActivityProvider,
                     [this](const auto&, const AsyncValue<std::vector<ActivityItem>>& next) {
                         render();
                         // Each load stamps the seen time: the counters follow it. Deferred so that the
                         // invalidation does not run inside this notification.
                         if (next.hasValue())
                             QMetaObject::invokeMethod(
                                 this, [this] { m_container.invalidate(inboxCountsProvider); },
                                 Qt::QueuedConnection);
                     },
                     {.fireImmediately = true});
}

InboxScreen::~InboxScreen() = default;

// Chooses the page from the provider's state. A value without an error shows the list, even during
// a reload; an error wins over a value kept from before; with neither, the loading page shows.
void InboxScreen::render() {
    AsyncValue<std::vector<ActivityItem>> state;
    try {
        // A read that throws is turned into an error state, so it ends on the Failed page like a
        // failed load.
        state = m_container.read(inboxActivityProvider);
    } catch (...) {
        state = AsyncValue<std::vector<ActivityItem>>::error(std::current_exception());
    }
    // Points into the local state, so it is good only until this method returns.
    const std::vector<ActivityItem>* items = state.valueOrNull();
    // Both bulk actions concern messages, so requests and reminders alone do not bring up the
    // button.
    m_actions->setVisible(items && std::any_of(items->begin(), items->end(), [](const ActivityItem& item) {
                              return item.type == ActivityType::message;
                          }));
    if (items && !state.isError()) {
        // A reload keeps the list it had; the swipe in progress keeps its row.
        if (!m_swipe->isSwiping())
            m_model->setItems(*items);
        m_pages->setCurrentIndex(items->empty() ? Empty : List);
        return;
    }
    if (state.isError()) {
        // The first time this is null, and deleting null does nothing. Later it removes the
        // previous error, which also leaves the layout, so that errors do not pile up in the box.
        delete m_error;
        // A local reference lets the retry closure capture the container and not the screen.
        ProviderContainer& container = m_container;
        m_error = new ErrorState(container,
                                 {.error = state.error(),
                                  .onRetry = [&container] { container.invalidate(inboxActivityProvider); },
                                  .message = kLoadFailed},
                                 m_errorBox);
        static_cast<QVBoxLayout*>(m_errorBox->layout())->addWidget(m_error);
        m_pages->setCurrentIndex(Failed);
        return;
    }
    m_pages->setCurrentIndex(Loading);
}

void InboxScreen::selectionClick() {
    m_container.read(hapticsProvider)->selectionClick();
}

void InboxScreen::go(const QString& location) {
    if (const auto router = readOr(m_container, routerProvider, {}))
        router->go(location);
}

// A route wins over the sheet: a message in conversation c1 goes to /messages/c1 and is not marked
// read here, while a tappable message without a route opens in the sheet.
void InboxScreen::tap(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, so that a reload set off by the steps below cannot pull the item away.
    const ActivityItem item = m_model->item(row);
    const InboxTileActions actions = inboxTileActions(item);
    if (!actions.tappable)
        return;
    selectionClick();
    if (item.route) {
        go(*item.route);
        return;
    }
    openSheet(item);
    // Read on opening; the sheet does not wait for it.
    if (item.unread && actions.toggleRead) {
        // The closure runs inside a coroutine that can outlast this call, so it owns its id. A
        // failure reloads nothing, as the list was not touched beforehand.
        Write step = [id = item.id](InboxRepository& r) { return r.setMessageRead(id, true); };
        runDetached(write(std::move(step), false), QStringLiteral("Inbox mark read"));
    }
}

// Rows that can neither be toggled nor deleted, such as friend requests and reminders, get no menu
// at all.
void InboxScreen::showRowMenu(int row, QPoint at) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const ActivityItem item = m_model->item(row);
    const InboxTileActions actions = inboxTileActions(item);
    if (!actions.toggleRead && !actions.remove)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("inboxRowMenu"));
    // The screen is the parent, so without this each menu opened would stay in memory until the
    // screen goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (actions.toggleRead) {
        QAction* toggle =
            menu->addAction(item.unread ? QStringLiteral("Mark as read") : QStringLiteral("Mark as unread"));
        toggle->setObjectName(QStringLiteral("inboxToggleRead"));
        // The item is captured as it was when the menu opened, so the write matches the label the
        // user saw, even if a reload came in between.
        connect(toggle, &QAction::triggered, this, [this, item] {
            selectionClick();
            runDetached(toggleRead(item), QStringLiteral("Inbox toggle read"));
        });
    }
    if (actions.remove) {
        QAction* remove = menu->addAction(makeIcon(Icon::Delete, theme::color(theme::Role::Error), 18),
                                          QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("inboxDeleteRow"));
        // Unlike a swipe, nothing has asked yet, so this goes through deleteAsked().
        connect(remove, &QAction::triggered, this,
                [this, item] { runDetached(deleteAsked(item), QStringLiteral("Inbox delete")); });
    }
    // popup() returns at once and the menu outlives this method, which is why the handlers above
    // hold copies.
    menu->popup(at);
}

// Shows one message for reading, with Delete and Done beneath it. Both buttons can be pressed long
// after this returns, so their handlers may not refer to the item parameter, which belongs to the
// caller.
void InboxScreen::openSheet(const ActivityItem& item) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("inboxMessageSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(themedLabel(item.subject, theme::uiFont(20, QFont::Bold), theme::Role::Text, content,
                                  QStringLiteral("inboxSheetSubject")));
    column->addWidget(themedLabel(item.subtitle, theme::uiFont(12), theme::Role::MutedText, content));
    // An item without a date simply has no date line.
    if (item.createdAt)
        column->addWidget(themedLabel(shortDate(item.createdAt), theme::monoFont(12, QFont::Normal, true),
                                      theme::Role::MutedText, content));
    column->addWidget(divider(content));
    LinkifiedTextOptions linkOptions;
    linkOptions.haptics = m_container.read(hapticsProvider);
    // A missing body shows as empty text.
    auto* body = new LinkifiedText(item.body.value_or(QString()), std::move(linkOptions), content);
    body->setObjectName(QStringLiteral("inboxSheetBody"));
    column->addWidget(body);
    column->addStretch(1);
    column->addWidget(divider(content));

    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    auto* remove = new QPushButton(QStringLiteral("Delete"), actions);
    remove->setObjectName(QStringLiteral("inboxSheetDelete"));
    theme::setVariant(*remove, QStringLiteral("destructive"));
    // The button keeps its place but is disabled when the item may not be deleted.
    remove->setEnabled(inboxTileActions(item).remove);
    auto* done = new QPushButton(QStringLiteral("Done"), actions);
    done->setObjectName(QStringLiteral("inboxSheetDone"));
    done->setDefault(true);
    row->addWidget(remove);
    row->addStretch(1);
    row->addWidget(done);

    BottomSheet* sheet = BottomSheet::openWithActions(this, content, actions);
    if (!sheet)
        return;
    sheet->setHeightFraction(kSheetHeight);
    // Becomes null when the sheet is destroyed, so a late handler can tell that it is gone.
    QPointer<BottomSheet> held(sheet);
    connect(done, &QPushButton::clicked, sheet, [held] {
        if (held)
            held->finish({});
    });
    // The receiver is the screen and not the sheet, because the delete carries on after the sheet
    // has closed.
    connect(remove, &QPushButton::clicked, this,
            [this, item, held] { runDetached(deleteFromSheet(item, held), QStringLiteral("Inbox delete")); });
}

// The common end of every change to messages. The step is taken by value, so the closure and its
// captured ids live in the coroutine for as long as the request runs.
QCoro::Task<void> InboxScreen::write(Write step, bool reloadOnFailure) {
    QPointer<InboxScreen> self(this);
    ProviderContainer& container = m_container;
    bool done = false;
    try {
        // Holding the shared pointer keeps the repository alive across the await, even if the
        // provider lets go of it.
        const std::shared_ptr<InboxRepository> repository = container.read(inboxRepositoryProvider);
        QCoro::Task<void> running = step(*repository);
        co_await std::move(running);
        done = true;
    } catch (...) {
        logUiError(QStringLiteral("Inbox write"), std::current_exception());
    }
    // The screen can be destroyed during the await, and render() below would then run on a dead
    // object.
    if (!self)
        co_return;
    if (done) {
        container.invalidate(inboxActivityProvider);
        container.invalidate(inboxCountsProvider);
    } else if (reloadOnFailure) {
        // Nothing was written, so the counters are left alone. The direct render() puts back the
        // list the provider still holds, removed row included, without waiting for the reload.
        container.invalidate(inboxActivityProvider);
        render();
    }
}

// Only asks; the deleting is left to the caller. The swipe, the row menu and the sheet share it.
QCoro::Task<bool> InboxScreen::confirmDelete() {
    co_return co_await confirmDialog(this, QStringLiteral("Delete message?"),
                                     QStringLiteral("This removes it from your inbox for good."),
                                     QStringLiteral("Delete"), true);
}

QCoro::Task<void> InboxScreen::deleteAsked(ActivityItem item) {
    QPointer<InboxScreen> self(this);
    QCoro::Task<bool> question = confirmDelete();
    const bool yes = co_await std::move(question);
    // Tests the pointer before anything else is touched, since deleteRow() is a member call and
    // the screen may have gone while the dialog was open.
    if (!self || !yes)
        co_return;
    co_await deleteRow(std::move(item));
}

// Deletes without asking, so each caller must have had a yes first.
QCoro::Task<void> InboxScreen::deleteRow(ActivityItem item) {
    selectionClick();
    // A delete that fails reloads the list, so that a row swiped away comes back.
    Write step = [id = item.id](InboxRepository& r) { return r.deleteMessage(id); };
    co_await write(std::move(step), true);
}

QCoro::Task<void> InboxScreen::toggleRead(ActivityItem item) {
    // The wanted state equals the present unread flag: an unread item is written as read (true), a
    // read one as unread (false).
    Write step = [id = item.id, read = item.unread](InboxRepository& r) {
        return r.setMessageRead(id, read);
    };
    co_await write(std::move(step), false);
}

// Runs without a question, unlike deleteAll().
QCoro::Task<void> InboxScreen::markAllRead() {
    selectionClick();
    Write step = [](InboxRepository& r) { return r.markAllRead(); };
    co_await write(std::move(step), false);
}

QCoro::Task<void> InboxScreen::deleteAll() {
    QPointer<InboxScreen> self(this);
    QCoro::Task<bool> question = confirmDialog(
        this, QStringLiteral("Delete all messages?"),
        QStringLiteral("This removes every message from your inbox for good. Friend requests and "
                       "maintenance reminders stay."),
        QStringLiteral("Delete all"), true);
    const bool yes = co_await std::move(question);
    if (!self || !yes)
        co_return;
    selectionClick();
    Write step = [](InboxRepository& r) { return r.deleteAll(); };
    // No row was removed ahead of this write, so a failure has nothing to put back.
    co_await write(std::move(step), false);
}

// Cancelling leaves the sheet open. After a yes the sheet closes before the delete starts, and if
// it had already gone the delete still runs.
QCoro::Task<void> InboxScreen::deleteFromSheet(ActivityItem item, QPointer<BottomSheet> sheet) {
    QPointer<InboxScreen> self(this);
    QCoro::Task<bool> question = confirmDelete();
    const bool yes = co_await std::move(question);
    if (!self || !yes)
        co_return;
    if (sheet)
        sheet->finish({});
    co_await deleteRow(std::move(item));
}

} // namespace dadav
