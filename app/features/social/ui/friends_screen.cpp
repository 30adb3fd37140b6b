// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/friends_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/route_location.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/social/social_providers.h"
#include "features/social/ui/friends_model.h"
#include "features/social/ui/social_avatar.h"
#include "features/social/ui/social_ui_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/painted_row_actions.h"
#include "shared/pull_to_refresh.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the member's friendships as one list and carries out the answers, messages, removals and
// cancellations started from its tiles. The constructor builds four stacked pages and listens to
// friendsProvider; render() then picks the page and hands the sections to FriendsModel. A mouse
// click passes through eventFilter(), which keeps its position, and then clicked(), which compares
// that position with the button rectangles of FriendsDelegate. Accessible presses come through
// rowActions() and end in the same coroutines. After a successful change the coroutines invalidate
// the provider instead of editing the model, so the list follows the next read.
QToolButton* friendsAction(Icon icon, const QString& tip, const QString& key, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(makeIcon(icon, theme::color(theme::Role::Text), 22));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

FriendsScreen::FriendsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_haptics(socialHaptics(container)) {
    setObjectName(QStringLiteral("friendsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QToolButton* invite = friendsAction(Icon::Mail, QStringLiteral("Invite by email or link"),
                                        QStringLiteral("friendsInvite"), this);
    QToolButton* find =
        friendsAction(Icon::Search, QStringLiteral("Find people"), QStringLiteral("friendsFindPeople"), this);
    connect(invite, &QToolButton::clicked, this,
            [this] { socialNavigate(m_container, QStringLiteral("/profile/gifts"), true); });
    connect(find, &QToolButton::clicked, this,
            [this] { socialNavigate(m_container, QStringLiteral("/community/people"), true); });
    column->addWidget(new FrostedAppBar(
        QStringLiteral("Friends"),
        FrostedAppBar::Options{.actions = {invite, find}, .automaticallyImplyLeading = false}, this));

    // The order of the addWidget calls on this stack is a contract with render(), which selects
    // pages by number: 0 loading, 1 error, 2 empty, 3 list. A page inserted in between shifts
    // those numbers.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    auto* loading = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loading);
    addCentredLoading(*loadingColumn, loading, QStringLiteral("friendsLoading"));
    m_pages->addWidget(loading);

    auto* error = new QWidget(m_pages);
    // This page starts blank. render() puts the error panel into the layout when a read fails and
    // takes it away when the state is no longer an error.
    m_errorHost = new QVBoxLayout(error);
    m_errorHost->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(error);

    auto* empty = new QWidget(m_pages);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(theme::spacing::xxl, 0, theme::spacing::xxl, 0);
    QLabel* emptyText = mutedNote(kFriendsEmpty, empty, QStringLiteral("friendsEmpty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    m_pages->addWidget(empty);

    // The delegate keeps a reference to these pictures, so they have to exist before it is
    // constructed.
    m_avatars = new AvatarPictures(container, FriendsDelegate::kAvatar, this);
    m_model = new FriendsModel(this);
    m_list = new QListView(m_pages);
    m_list->setObjectName(QStringLiteral("friendsList"));
    m_list->setAccessibleName(QStringLiteral("Friends"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FriendsDelegate(*m_avatars, m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Captions and tiles differ in height (36 and 64 in FriendsDelegate). With uniform sizes the
    // view would measure one item and use that height for the rest.
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    theme::setSeeThrough(*m_list);
    auto* listBox = new QWidget(m_pages);
    auto* listMargins = new QVBoxLayout(listBox);
    listMargins->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::lg, 0);
    listMargins->addWidget(m_list);
    m_pages->addWidget(listBox);
    // Mouse events of an item view are delivered to its viewport, not to the view itself, so the
    // filter has to sit there.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, &FriendsScreen::clicked);
    // Activation, for example by the Enter key, carries no position and therefore opens the
    // profile. open() ignores rows that are not friends.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { open(index.row()); });
    // An arriving picture changes no model data, so no dataChanged signal would cause a repaint;
    // the viewport is told to redraw instead.
    connect(m_avatars, &AvatarPictures::arrived, m_list->viewport(), qOverload<>(&QWidget::update));
    exposePaintedRowActions(*m_list, [this](const QModelIndex& index) { return rowActions(index.row()); });

    // The refresh callback holds a guarded pointer, so a pull handled after the screen is gone
    // does nothing.
    QPointer<FriendsScreen> self(this);
    new PullToRefresh(*m_list, [self]() -> QCoro::Task<void> {
        // The pull ends at once; the list follows the provider when the new rows arrive.
        if (self)
            self->m_container.invalidate(friendsProvider);
        co_return;
    });
    // This stays last: fireImmediately calls render() while the constructor is still running, and
    // render() needs the pages, the error layout and the model.
    container.listen(this, friendsProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

FriendsScreen::~FriendsScreen() = default;

// Maps the provider's state to one page. The error test comes before the value test, so a failed
// read shows the error page even if the state still carries an earlier value.
void FriendsScreen::render() {
    const AsyncValue<std::vector<Friend>> state = m_container.read(friendsProvider);
    if (!state.isError() && m_error) {
        // Deletion waits for the event loop, because the retry button inside the panel may still
        // be handling the click that led here. Clearing the pointer at once lets a later failure
        // build a new panel.
        m_error->deleteLater();
        m_error = nullptr;
    }
    if (state.isError()) {
        // The panel is built once per run of failures; another error state while it stands leaves
        // it in place.
        if (!m_error) {
            ErrorStateOptions options;
            options.error = state.error();
            options.message = kFriendsLoadFailed;
            options.onRetry = [this] { m_container.invalidate(friendsProvider); };
            m_error = addErrorPanel(*m_errorHost, m_container, std::move(options),
                                    QStringLiteral("friendsError"), m_pages->widget(1));
        }
        m_pages->setCurrentIndex(1);
    } else if (state.hasValue()) {
        // A refresh keeps showing the previous list until the new one arrives.
        const FriendSections sections = friendSections(*state.valueOrNull());
        m_model->setSections(sections);
        // The choice depends on the sections and not on the raw rows: a reply holding just a
        // declined friendship leaves them empty and shows page 2.
        m_pages->setCurrentIndex(sections.empty() ? 2 : 3);
    } else {
        m_pages->setCurrentIndex(0);
    }
}

// Remembers where the button went down or up, since the view's clicked signal passes an index
// without a position. The filter sees the event before the view does, so m_clickAt is current when
// clicked() runs. The event is passed on, otherwise the view would never report the click.
bool FriendsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
        m_clickAt = static_cast<QMouseEvent*>(event)->position().toPoint();
    return QWidget::eventFilter(watched, event);
}

// Turns a click on a row into an action. visualRect() and m_clickAt both use viewport coordinates,
// so they can be compared directly at any scroll position.
void FriendsScreen::clicked(const QModelIndex& index) {
    const int row = index.row();
    const FriendRowKind kind = m_model->kind(row);
    const QRect rect = m_list->visualRect(index);
    const QPoint at = m_clickAt;
    const bool first = FriendsDelegate::firstButton(rect).contains(at);
    const bool second = FriendsDelegate::secondButton(rect, kind).contains(at);
    switch (kind) {
    case FriendRowKind::Request:
        // At least one button was hit, so `first` alone tells the answer: true accepts, false
        // declines.
        if (first || second)
            runDetached(respond(row, first), QStringLiteral("Friend request answer"));
        break;
    case FriendRowKind::Friend:
        // While a removal runs both buttons are dead, but a click elsewhere on the tile still
        // falls through to open().
        if (m_model->isBusy(m_model->friendAt(row).id) && (first || second))
            break;
        if (first)
            runDetached(message(row), QStringLiteral("Friend conversation"));
        else if (second)
            runDetached(remove(row), QStringLiteral("Friend removal"));
        else
            open(row);
        break;
    case FriendRowKind::Pending:
        // A request of one's own has a single control, placed by secondButton(); a hit on the
        // first button's area is ignored.
        if (second)
            runDetached(cancel(row), QStringLiteral("Friend request cancel"));
        break;
    case FriendRowKind::Header:
        break;
    }
}

// Describes the painted buttons of one row with name, rectangle, enabled flag and callback.
// Captions and rows outside the model give an empty list. The rectangles use the same geometry as
// clicked(), so both ways of pressing agree.
std::vector<PaintedRowAction> FriendsScreen::rowActions(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const FriendRowKind kind = m_model->kind(row);
    if (kind == FriendRowKind::Header)
        return {};
    const QRect rect = m_list->visualRect(m_model->index(row));
    const QString name = m_model->friendAt(row).name();
    const bool busy = m_model->isBusy(m_model->friendAt(row).id);
    // Wraps a coroutine that takes just a row. respond() needs a second argument, so its two
    // actions are written out below. `what` is kept as a bare pointer, so callers must pass a
    // string literal or other text that outlives the action.
    const auto run = [this, row](QCoro::Task<void> (FriendsScreen::*act)(int), const char* what) {
        return [this, row, act, what] { runDetached((this->*act)(row), QString::fromLatin1(what)); };
    };
    switch (kind) {
    case FriendRowKind::Request:
        return {{QStringLiteral("Accept ") + name, FriendsDelegate::firstButton(rect), true,
                 [this, row] { runDetached(respond(row, true), QStringLiteral("Friend request answer")); }},
                {QStringLiteral("Decline ") + name, FriendsDelegate::secondButton(rect, kind), true,
                 [this, row] { runDetached(respond(row, false), QStringLiteral("Friend request answer")); }}};
    case FriendRowKind::Friend:
        return {{QStringLiteral("Message ") + name, FriendsDelegate::firstButton(rect), !busy,
                 run(&FriendsScreen::message, "Friend conversation")},
                {QStringLiteral("Remove friend ") + name, FriendsDelegate::secondButton(rect, kind), !busy,
                 run(&FriendsScreen::remove, "Friend removal")}};
    case FriendRowKind::Pending:
        return {{busy ? QStringLiteral("Cancelling request to ") + name
                      : QStringLiteral("Cancel request to ") + name,
                 FriendsDelegate::secondButton(rect, kind), !busy,
                 run(&FriendsScreen::cancel, "Friend request cancel")}};
    case FriendRowKind::Header:
        break;
    }
    return {};
}

// Opens a friend's public profile. Requests, pending rows, captions and rows out of range are
// ignored, as is a friend without a handle, because the address is built from it.
void FriendsScreen::open(int row) {
    if (row < 0 || row >= m_model->rowCount() || m_model->kind(row) != FriendRowKind::Friend)
        return;
    const Friend& entry = m_model->friendAt(row);
    if (!entry.handle)
        return;
    // The location is optional too: a handle that yields none leaves the current page as it is.
    if (const auto location = segmentLocation(QStringLiteral("/u/"), *entry.handle))
        socialNavigate(m_container, *location, true);
}

// Sends the answer to an incoming request. The row is checked again here because these methods are
// public and may be called with a number the model no longer has.
QCoro::Task<void> FriendsScreen::respond(int row, bool accept) {
    if (row < 0 || row >= m_model->rowCount() || m_model->kind(row) != FriendRowKind::Request)
        co_return;
    // What is needed after the await is copied to locals first, since the screen can be destroyed
    // while the request runs. `this` must not be touched after that point, and the container has
    // to outlive the request.
    const QPointer<QWidget> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    const QString id = m_model->friendAt(row).id;
    std::exception_ptr failure;
    try {
        const auto social = container.read(socialRepositoryProvider);
        co_await social->respond(id, accept);
    } catch (...) {
        // The exception is kept and handled after the try block, so a failure in reporting it is
        // not caught here as a failed request.
        failure = std::current_exception();
    }
    if (failure) {
        reportSocialFailure(self, haptics, QStringLiteral("Respond to friend request failed"), failure,
                            kRespondFailed);
        co_return;
    }
    if (haptics && accept)
        haptics->heavyImpact();
    else if (haptics)
        haptics->mediumImpact();
    // Reached on success alone; the answered request changes its place when the provider has read
    // the friendships again.
    container.invalidate(friendsProvider);
}

QCoro::Task<void> FriendsScreen::message(int row) {
    if (row < 0 || row >= m_model->rowCount() || m_model->kind(row) != FriendRowKind::Friend)
        co_return;
    // The conversation is started with the other member's id, not the id of the friendship.
    co_await messageMember(QPointer<QWidget>(this), m_container, m_haptics, m_model->friendAt(row).otherId,
                           QStringLiteral("Start friend conversation failed"));
}

QCoro::Task<void> FriendsScreen::remove(int row) {
    if (row < 0 || row >= m_model->rowCount() || m_model->kind(row) != FriendRowKind::Friend)
        co_return;
    QPointer<FriendsScreen> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    // A full copy, because a refresh during the dialog can replace the model's rows and leave a
    // reference dangling.
    const Friend entry = m_model->friendAt(row);
    if (m_model->isBusy(entry.id))
        co_return;
    if (haptics)
        haptics->selectionClick();
    QString title = QStringLiteral("Remove ") + entry.name() + u'?';
    const bool confirmed = co_await confirmDialog(
        this, std::move(title),
        QStringLiteral("They will no longer be in your friends list. They are not notified."),
        QStringLiteral("Remove friend"), true);
    // Much can change while the dialog is open: the screen may be gone, or a refresh may have
    // dropped the friendship. The id is looked up again, since its row number may have moved.
    if (!confirmed || !self || self->m_model->rowOf(entry.id) < 0)
        co_return;
    // The flag is raised after the confirmation, so a dismissed dialog leaves the tile's buttons
    // enabled.
    self->m_model->setBusy(entry.id, true);
    std::exception_ptr failure;
    try {
        const auto social = container.read(socialRepositoryProvider);
        co_await social->remove(entry.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportSocialFailure(QPointer<QWidget>(self.data()), haptics, QStringLiteral("Remove friend failed"),
                            failure, kRemoveFriendFailed);
    } else {
        if (haptics)
            haptics->heavyImpact();
        container.invalidate(friendsProvider);
    }
    // Runs after success and failure alike, so a failed removal gives the buttons back.
    if (self)
        self->m_model->setBusy(entry.id, false);
}

// Withdraws one's own unanswered request without asking first. It uses the same repository call as
// remove(), as both delete the friendship.
QCoro::Task<void> FriendsScreen::cancel(int row) {
    if (row < 0 || row >= m_model->rowCount() || m_model->kind(row) != FriendRowKind::Pending)
        co_return;
    QPointer<FriendsScreen> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    const QString id = m_model->friendAt(row).id;
    if (m_model->isBusy(id))
        co_return;
    if (haptics)
        haptics->selectionClick();
    // Set before the first await, so a second click finds the flag and returns before sending
    // anything.
    m_model->setBusy(id, true);
    std::exception_ptr failure;
    try {
        const auto social = container.read(socialRepositoryProvider);
        co_await social->remove(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportSocialFailure(QPointer<QWidget>(self.data()), haptics,
                            QStringLiteral("Cancel friend request failed"), failure, kCancelRequestFailed);
    } else {
        if (haptics)
            haptics->mediumImpact();
        container.invalidate(friendsProvider);
    }
    // The screen may have closed during the request; its model is reached through the guarded
    // pointer for that reason.
    if (self)
        self->m_model->setBusy(id, false);
}

} // namespace dadav
