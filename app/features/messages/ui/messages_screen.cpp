// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/ui/messages_screen.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/feature_routes.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/messages/message_dadav.h"
#include "features/messages/messages_providers.h"
#include "features/messages/thread_picture_bytes.h"
#include "features/messages/ui/conversation_list_model.h"
#include "features/messages/ui/thread_view.h"
#include "shared/ambient_glow.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/snack_bar.h"
#include "shared/swipe_to_dismiss.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace dadav {

namespace {

// Shows the conversations as one of four stacked pages, which render() picks from the state of
// conversationsProvider. The constructor builds all pages, adding them in the order of these
// values because they serve as stack indices, and subscribes to the provider last. The actions are
// coroutines that call the repository and then invalidate the provider, whose listener draws the
// new list. The screen can be destroyed while such a call is out, so each of them keeps a QPointer
// to it and its own reference to the container.
enum Page { Loading, Failed, Empty, List };

// Upper limit in pixels for the column with the button and the list.
constexpr int kListMaxWidth = 860;

// The same button stands on the empty page and above the list. The key becomes the object name
// that tells the two apart, and the caller connects the click.
QPushButton* dadavButton(const QString& key, QWidget* parent) {
    auto* button = new QPushButton(makeIcon(Icon::SupportAgent, theme::color(theme::Role::Background), 20),
                                   QStringLiteral("Message DADAV"), parent);
    button->setObjectName(key);
    theme::setVariant(*button, QStringLiteral("filled"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Builds the bar, then the four pages, then the subscription. Widgets that render() touches must
// exist by the time the subscription is made.
MessagesScreen::MessagesScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("messagesScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* friends = new QToolButton(this);
    friends->setObjectName(QStringLiteral("messagesFriends"));
    friends->setText(QStringLiteral("Friends"));
    friends->setAccessibleName(QStringLiteral("Friends"));
    friends->setIcon(makeIcon(Icon::People, theme::color(theme::Role::Text), 20));
    friends->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    theme::setVariant(*friends, QStringLiteral("text"));
    connect(friends, &QToolButton::clicked, this, &MessagesScreen::goFriends);

    m_actions = new QToolButton(this);
    m_actions->setObjectName(QStringLiteral("messagesActions"));
    m_actions->setToolTip(QStringLiteral("Message actions"));
    m_actions->setAccessibleName(QStringLiteral("Message actions"));
    m_actions->setIcon(makeIcon(Icon::MoreVert, theme::color(theme::Role::Text), 22));
    // A click opens the menu straight away, as the button has no action of its own.
    m_actions->setPopupMode(QToolButton::InstantPopup);
    // Removes the small arrow that Qt draws on a tool button with a menu, leaving the icon alone.
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    theme::setVariant(*m_actions, QStringLiteral("text"));
    // Parented to the button because setMenu() does not take ownership.
    auto* menu = new QMenu(m_actions);
    menu->setObjectName(QStringLiteral("messagesActionsMenu"));
    QAction* markAll = menu->addAction(QStringLiteral("Mark all as read"));
    markAll->setObjectName(QStringLiteral("messagesMarkAllRead"));
    QAction* hideAllAction = menu->addAction(makeIcon(Icon::Delete, theme::color(theme::Role::Error), 18),
                                             QStringLiteral("Delete all"));
    hideAllAction->setObjectName(QStringLiteral("messagesDeleteAll"));
    m_actions->setMenu(menu);
    // Stays hidden until render() has at least one conversation to act on.
    m_actions->hide();
    connect(markAll, &QAction::triggered, this,
            [this] { runDetached(markAllRead(), QStringLiteral("Messages mark all read")); });
    connect(hideAllAction, &QAction::triggered, this,
            [this] { runDetached(deleteAll(), QStringLiteral("Messages delete all")); });

    // The order in this list is the order handed to the bar: Friends, what the slot supplies, then
    // the menu button.
    QList<QWidget*> barActions{friends};
    const std::shared_ptr<const ScreenSlots> fills = m_container.read(screenSlotsProvider);
    // The callback may be held longer than the screen lives. The QPointer turns a late call into
    // one that does nothing.
    const SlotContext context{.go = [self = QPointer<MessagesScreen>(this)](const QString& location) {
        if (self)
            self->go(location);
    }};
    barActions << fills->make(slot_names::messagesAppBarAction, context, m_container, this);
    barActions << m_actions;
    auto* bar = new FrostedAppBar(QStringLiteral("Messages"), {.actions = barActions}, this);
    column->addWidget(bar);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // Created without a parent: adding it to the stack gives it one. The same holds for the other
    // three pages.
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    addCentredLoading(*loadingColumn, loading, QStringLiteral("messagesLoading"));
    m_pages->addWidget(loading);

    auto* failed = new QWidget;
    failed->setObjectName(QStringLiteral("messagesError"));
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch();
    QLabel* failedText = plainLabel(QStringLiteral("Couldn't load your messages."), failed,
                                    QStringLiteral("messagesErrorText"));
    failedText->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(failedText);
    auto* retry = new QPushButton(QStringLiteral("Try again"), failed);
    retry->setObjectName(QStringLiteral("messagesRetry"));
    theme::setVariant(*retry, QStringLiteral("outlined"));
    failedColumn->addWidget(retry, 0, Qt::AlignCenter);
    failedColumn->addStretch();
    // No offline wording and no offline lock: trying again is always allowed.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(conversationsProvider); });
    m_pages->addWidget(failed);

    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("messagesEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(theme::spacing::md);
    emptyColumn->addStretch();
    auto* emptyIcon = new QLabel(empty);
    // Drawn at the screen's pixel ratio, so the icon stays sharp on a scaled display.
    emptyIcon->setPixmap(
        iconPixmap(Icon::Message, theme::color(theme::Role::MutedText), 48, devicePixelRatioF()));
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignCenter);
    QLabel* emptyText = themedLabel(QStringLiteral("No conversations yet.\nMessage a friend to start one."),
                                    theme::uiFont(15), theme::Role::MutedText, empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    QPushButton* emptyDadav = dadavButton(QStringLiteral("messagesEmptyDadav"), empty);
    emptyDadav->setMinimumWidth(260);
    emptyColumn->addWidget(emptyDadav, 0, Qt::AlignCenter);
    auto* yourFriends = new QPushButton(makeIcon(Icon::People, theme::color(theme::Role::Accent), 20),
                                        QStringLiteral("Your friends"), empty);
    yourFriends->setObjectName(QStringLiteral("messagesYourFriends"));
    theme::setVariant(*yourFriends, QStringLiteral("outlined"));
    yourFriends->setMinimumWidth(260);
    emptyColumn->addWidget(yourFriends, 0, Qt::AlignCenter);
    emptyColumn->addStretch();
    connect(emptyDadav, &QPushButton::clicked, this,
            [this] { runDetached(messageDadav(), QStringLiteral("Message DADAV")); });
    connect(yourFriends, &QPushButton::clicked, this, &MessagesScreen::goFriends);
    m_pages->addWidget(empty);

    auto* listPage = new QWidget;
    auto* centred = new QHBoxLayout(listPage);
    centred->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg, 0);
    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(theme::spacing::sm + 2);
    QPushButton* dadav = dadavButton(QStringLiteral("messagesDadav"), listPage);
    connect(dadav, &QPushButton::clicked, this,
            [this] { runDetached(messageDadav(), QStringLiteral("Message DADAV")); });
    listColumn->addWidget(dadav);
    m_model = new ConversationListModel(this);
    m_view = new ConversationListView(listPage);
    // The lambda holds the container and not the screen. Capturing the reference parameter by
    // reference binds to the container itself, so it stays valid after the constructor returns.
    ThreadPictures::Fetch avatar = [&container](QString url, QString) {
        return avatarPictureBytes(container, std::move(url), AppConfig::current().gravatarUrl);
    };
    m_avatars = new ThreadPictures(std::move(avatar), this);
    // Pictures arrive later than the rows, and the model is told of each one that is ready.
    connect(m_avatars, &ThreadPictures::ready, m_model, &ConversationListModel::avatarReady);
    // Every row can be swiped, and confirmDelete() is the question put before a dismissal. The
    // removal itself is done in the handler for dismissed below.
    m_swipe = new SwipeToDismiss(
        *m_view, [](const QModelIndex&) { return true; },
        [this](QPersistentModelIndex) { return confirmDelete(); });
    // The delegate takes the swipe and the avatars, so both have to be created before it.
    m_view->setItemDelegate(new ConversationRowDelegate(m_swipe, m_avatars, m_view));
    m_view->setModel(m_model);
    listColumn->addWidget(m_view, 1);
    auto* bounded = new QWidget(listPage);
    bounded->setLayout(listColumn);
    // With no alignment set, the layout centres a widget that has reached its maximum width: room
    // for 1260 pixels leaves 200 on either side of the 860.
    bounded->setMaximumWidth(kListMaxWidth);
    centred->addWidget(bounded, 1);
    m_pages->addWidget(listPage);
    new PullToRefresh(*m_view, [this]() -> QCoro::Task<void> {
        // The gesture ends at once; the list shows the reload when it arrives.
        m_container.invalidate(conversationsProvider);
        co_return;
    });
    connect(m_view, &ConversationListView::opened, this, &MessagesScreen::open);
    // The index is persistent, so it turns invalid if its row has left the model in the meantime,
    // and then there is nothing to hide.
    connect(m_swipe, &SwipeToDismiss::dismissed, this, [this](const QPersistentModelIndex& index) {
        if (!index.isValid())
            return;
        // The id is copied out first, because removing the row makes the index useless. The row
        // goes before the server has answered, and hide() puts it back if the call fails.
        const QString id = m_model->conversation(index.row()).id;
        m_model->removeConversation(id);
        runDetached(hide(id), QStringLiteral("Hide conversation"));
    });

    // Has to stay the last step: fireImmediately calls render() from within the constructor, and
    // that uses the stack, the model, the swipe and the menu button.
    container.listen(this, conversationsProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

MessagesScreen::~MessagesScreen() = default;

// Brings the whole screen in line with the provider's present state. It reads the state itself, so
// the listener and a failed hide() can both call it without arguments.
void MessagesScreen::render() {
    AsyncValue<std::vector<Conversation>> state;
    // An exception thrown by the read becomes an error state, so it ends on the same page as a
    // load that failed.
    try {
        state = m_container.read(conversationsProvider);
    } catch (...) {
        state = AsyncValue<std::vector<Conversation>>::error(std::current_exception());
    }
    if (state.isError()) {
        logUiError(QStringLiteral("Couldn't load your messages."), state.error());
        m_actions->hide();
        m_pages->setCurrentIndex(Failed);
        return;
    }
    // Points into the local state, so it must not be kept beyond this call. Null means that no
    // list has been loaded yet, which is different from an empty one.
    const std::vector<Conversation>* rows = state.valueOrNull();
    if (!rows) {
        m_actions->hide();
        m_pages->setCurrentIndex(Loading);
        return;
    }
    // A reload keeps the list shown until the new one arrives; a swipe in progress keeps its row.
    if (!m_swipe->isSwiping())
        m_model->setConversations(*rows);
    // Visibility and page follow the loaded rows and not the model, which may be behind them while
    // a swipe is in progress.
    m_actions->setVisible(!rows->empty());
    m_pages->setCurrentIndex(rows->empty() ? Empty : List);
}

void MessagesScreen::selectionClick() {
    m_container.read(hapticsProvider)->selectionClick();
}

// Without a router in the container the fallback is null and the call does nothing.
void MessagesScreen::go(const QString& location) {
    if (const auto router = readOr(m_container, routerProvider, {}))
        router->go(location);
}

void MessagesScreen::goFriends() {
    selectionClick();
    go(QStringLiteral("/messages/friends"));
}

// Checks the row against the present model before reading it. With three rows 0 to 2 pass, while
// -1 and 3 are ignored.
void MessagesScreen::open(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    go(QStringLiteral("/messages/") + m_model->conversation(row).id);
}

// Asks and changes nothing. The answer goes back to the swipe.
QCoro::Task<bool> MessagesScreen::confirmDelete() {
    co_return co_await confirmDialog(
        this, QStringLiteral("Delete conversation?"),
        QStringLiteral("Removes it from your list. It comes back if they message you again."),
        QStringLiteral("Delete"), true);
}

// Hides one conversation whose row is already gone from the model. The id is taken by value, since
// the coroutine goes on after the caller's string may have ended.
QCoro::Task<void> MessagesScreen::hide(QString conversationId) {
    QPointer<MessagesScreen> self(this);
    // Taken before the first wait. Reading m_container afterwards would go through a screen that
    // may no longer exist.
    ProviderContainer& container = m_container;
    selectionClick();
    bool hidden = false;
    try {
        const auto repository = container.read(messagesRepositoryProvider);
        QCoro::Task<void> hiding = repository->hideConversation(std::move(conversationId));
        co_await std::move(hiding);
        // Reached when the awaited call did not throw, so a failure at any step above leaves it
        // false.
        hidden = true;
    } catch (...) {
        logUiError(QStringLiteral("Hide conversation"), std::current_exception());
    }
    // From here on a member function may be called, which needs a living screen.
    if (!self)
        co_return;
    // Reloads after success and failure alike, so the list ends up as the server has it.
    container.invalidate(conversationsProvider);
    // After a failure the swiped row comes back at once from the list held.
    if (!hidden)
        render();
}

// Marks everything read and reloads after success. A failure is logged and leaves the list as it
// is.
QCoro::Task<void> MessagesScreen::markAllRead() {
    QPointer<MessagesScreen> self(this);
    ProviderContainer& container = m_container;
    selectionClick();
    try {
        const auto repository = container.read(messagesRepositoryProvider);
        QCoro::Task<void> marking = repository->markAllRead();
        co_await std::move(marking);
    } catch (...) {
        logUiError(QStringLiteral("Mark all conversations read"), std::current_exception());
        co_return;
    }
    if (self)
        container.invalidate(conversationsProvider);
}

// Asks, hides every conversation and reloads. Unlike a swipe it takes no rows away beforehand, so
// a failure needs no restoring.
QCoro::Task<void> MessagesScreen::deleteAll() {
    QPointer<MessagesScreen> self(this);
    ProviderContainer& container = m_container;
    QCoro::Task<bool> question = confirmDialog(
        this, QStringLiteral("Delete all conversations?"),
        QStringLiteral(
            "This clears your list. A conversation comes back if someone messages you in it again."),
        QStringLiteral("Delete all"), true);
    const bool yes = co_await std::move(question);
    // The screen can go away while the question is open, so it is checked along with the answer,
    // before selectionClick() uses it.
    if (!self || !yes)
        co_return;
    selectionClick();
    try {
        const auto repository = container.read(messagesRepositoryProvider);
        QCoro::Task<void> hiding = repository->hideAll();
        co_await std::move(hiding);
    } catch (...) {
        logUiError(QStringLiteral("Hide all conversations"), std::current_exception());
        co_return;
    }
    if (self)
        container.invalidate(conversationsProvider);
}

// Gets the path of the conversation and goes there. It serves the buttons of both the empty page
// and the list page.
QCoro::Task<void> MessagesScreen::messageDadav() {
    QPointer<MessagesScreen> self(this);
    ProviderContainer& container = m_container;
    // Stays empty until the call has delivered a path.
    std::optional<QString> path;
    try {
        QCoro::Task<QString> opening = openDadavConversation(container);
        path = co_await std::move(opening);
    } catch (...) {
        logUiError(QStringLiteral("Open DADAV conversation failed"), std::current_exception());
        // The error is logged in either case, but the snack bar needs a screen to appear on.
        if (self)
            showSnackBar(self, {.text = kOpenMessagesFailed});
        co_return;
    }
    // If the user has left in the meantime, the late answer must not pull them to another page.
    if (self && path)
        go(*path);
}

} // namespace dadav
