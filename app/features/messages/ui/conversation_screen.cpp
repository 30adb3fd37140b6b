// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/ui/conversation_screen.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/messages/conversation_controller.h"
#include "features/messages/conversation_view.h"
#include "features/messages/messages_providers.h"
#include "features/messages/thread_picture_bytes.h"
#include "features/messages/ui/thread_view.h"
#include "features/moderation/moderation_repository.h"
#include "features/moderation/ui/report_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/fullscreen_image_viewer.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/snack_bar.h"
#include "shared/text_area_lines.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

// Builds the screen of one conversation and keeps it in step with its providers and a
// ConversationController. The constructor creates the fixed widgets once; renderThread(),
// renderHeader(), renderMenu() and renderComposer() then rewrite them from the current state, each
// run once at the start and again when its source reports a change. Clicks, taps, long presses and
// menu actions start coroutines that run detached. A coroutine that touches the screen after
// waiting first checks through a QPointer that it still exists.
constexpr int kComposerMaxLines = 6;
constexpr double kPickMaxWidth = 1600;

QLabel* mutedLabel(const QString& key, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

} // namespace

// Uses the default Options, so links open through systemUrlOpener().
ConversationScreen::ConversationScreen(ProviderContainer& container, QString conversationId, QWidget* parent)
    : ConversationScreen(container, std::move(conversationId), Options{}, parent) {}

// The id is moved into m_id, so whatever follows must read m_id and not the emptied parameter. The
// controller is built from m_id, which works because m_id is declared before m_controller in the
// class.
ConversationScreen::ConversationScreen(ProviderContainer& container, QString conversationId, Options options,
                                       QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_id(std::move(conversationId))
    , m_options(std::move(options))
    , m_controller(new ConversationController(container, m_id, this)) {
    setObjectName(QStringLiteral("conversationScreen"));
    setAccessibleName(QStringLiteral("Conversation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("conversationMenu"));
    m_menuButton->setAccessibleName(QStringLiteral("Conversation options"));
    m_menuButton->setText(QStringLiteral("⋮"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    theme::setOwnStyleSheet(*m_menuButton,
                            QStringLiteral("QToolButton { font-size: 20px; padding: 0 10px; } "
                                           "QToolButton::menu-indicator { image: none; width: 0; }"));
    // The button is the menu's parent because setMenu() does not take ownership.
    m_menu = new QMenu(m_menuButton);
    m_menu->setObjectName(QStringLiteral("conversationMenuList"));
    m_menuButton->setMenu(m_menu);
    m_bar = new FrostedAppBar(QStringLiteral("Conversation"),
                              FrostedAppBar::Options{.actions = {m_menuButton}}, this);
    // The router is looked up at the click and not kept; without one the back button does nothing.
    // "/messages" is the place to go when popping is not possible.
    connect(m_bar, &FrostedAppBar::backRequested, this, [this] {
        if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
            router->popOrGo(QStringLiteral("/messages"));
    });
    column->addWidget(m_bar);

    m_stack = new QStackedWidget(this);
    m_loading = new QWidget(m_stack);
    m_loading->setObjectName(QStringLiteral("conversationLoading"));
    {
        auto* centre = new QVBoxLayout(m_loading);
        auto* spinner = new QProgressBar(m_loading);
        // An empty range turns the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(120);
        spinner->setAccessibleName(QStringLiteral("Loading conversation"));
        centre->addStretch();
        centre->addWidget(spinner, 0, Qt::AlignCenter);
        centre->addStretch();
    }
    m_errorHost = new QWidget(m_stack);
    m_errorHost->setObjectName(QStringLiteral("conversationError"));
    // Constructing the layout with the host installs it there. renderThread() adds the error panel
    // through m_errorHost->layout(), which would be null without this line.
    new QVBoxLayout(m_errorHost);
    m_view = new ThreadView(m_stack);
    m_view->setObjectName(QStringLiteral("conversationThread"));
    m_view->setAccessibleName(QStringLiteral("Messages"));
    // setModel() leaves ownership alone, so the model is parented to the view to be destroyed with
    // it.
    m_model = new ThreadModel(m_view);
    // The container is captured by reference, so it must outlive m_pictures, just as it must
    // outlive the screen that holds it in m_container.
    ThreadPictures::Fetch fetch = [&container](QString url, QString context) {
        return threadPictureBytes(container, std::move(url), std::move(context));
    };
    m_pictures = new ThreadPictures(std::move(fetch), this);
    m_delegate = new ThreadDelegate(*m_pictures, QUrl(AppConfig::current().siteUrl).host(), m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    theme::setSeeThrough(*m_view);
    // Slots run in the order they were connected: the model hears of the picture first, then the
    // view measures.
    connect(m_pictures, &ThreadPictures::ready, m_model, &ThreadModel::pictureReady);
    // A photo's height is known once it decodes: the rows are measured again.
    connect(m_pictures, &ThreadPictures::ready, m_view, &ThreadView::remeasure);
    connect(m_view, &ThreadView::longPressed, this,
            [this](const QModelIndex& index) { longPress(index.row()); });
    connect(m_view, &ThreadView::tapped, this,
            [this](const QModelIndex& index, QPoint at) { tap(index.row(), at); });
    // The first page added to an empty stack becomes the current one, so loading shows until
    // renderThread() picks a page.
    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_errorHost);
    m_stack->addWidget(m_view);
    column->addWidget(m_stack, 1);

    auto* composer = new QWidget(this);
    composer->setObjectName(QStringLiteral("conversationComposerPanel"));
    auto* panel = new QVBoxLayout(composer);
    panel->setContentsMargins(theme::spacing::md, theme::spacing::sm, theme::spacing::md, theme::spacing::md);
    panel->setSpacing(theme::spacing::sm);
    m_recipients = mutedLabel(QStringLiteral("conversationRecipients"), composer);
    // The default text format would treat a line that looks like HTML as markup; plain text shows
    // names exactly as they are.
    m_recipients->setTextFormat(Qt::PlainText);
    // Ignoring the width hint keeps a long line of recipients from forcing the whole screen wider.
    // renderHeader() shortens the text to the width the label gets.
    m_recipients->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panel->addWidget(m_recipients);

    m_pending = new QWidget(composer);
    m_pending->setObjectName(QStringLiteral("conversationPendingPhoto"));
    {
        auto* row = new QHBoxLayout(m_pending);
        row->setContentsMargins(0, 0, 0, 0);
        m_pendingPreview = new OfflineImage(
            container, OfflineImageOptions{.width = 56, .height = 56, .mediaWidth = MediaWidth::Thumb},
            m_pending);
        m_pendingPreview->setObjectName(QStringLiteral("conversationPendingPreview"));
        row->addWidget(m_pendingPreview);
        auto* label = new QLabel(QStringLiteral("Photo attached"), m_pending);
        row->addWidget(label);
        row->addStretch();
        auto* drop = new QToolButton(m_pending);
        drop->setObjectName(QStringLiteral("conversationDropPhoto"));
        drop->setText(QStringLiteral("✕"));
        drop->setAccessibleName(QStringLiteral("Remove photo"));
        connect(drop, &QToolButton::clicked, m_controller, &ConversationController::dropPendingPhoto);
        row->addWidget(drop);
    }
    panel->addWidget(m_pending);
    // The text is set once; renderComposer() only shows or hides the label.
    m_slow = mutedLabel(QStringLiteral("conversationSlowUpload"), composer);
    m_slow->setText(QStringLiteral("Still uploading…"));
    panel->addWidget(m_slow);

    auto* row = new QHBoxLayout();
    row->setSpacing(theme::spacing::sm);
    m_attach = new QToolButton(composer);
    m_attach->setObjectName(QStringLiteral("conversationAttachPhoto"));
    m_attach->setAccessibleName(QStringLiteral("Attach a photo"));
    m_attach->setFixedSize(40, 40);
    m_attach->setIconSize(QSize(22, 22));
    // A slot cannot wait for a coroutine, so the task is started detached, with a label naming the
    // work.
    connect(m_attach, &QToolButton::clicked, this,
            [this] { runDetached(attachPhoto(), QStringLiteral("conversation photo")); });
    m_composer = new QPlainTextEdit(composer);
    m_composer->setObjectName(QStringLiteral("conversationComposer"));
    m_composer->setAccessibleName(QStringLiteral("Message"));
    // Chosen once, at construction: resizing the window later does not change the hint, even where
    // hardwareKeyboardLikely() depends on the size.
    m_composer->setPlaceholderText(composerHint(hardwareKeyboardLikely()));
    // Tab moves on to the send button, following the tab order set below, instead of inserting a
    // tab character.
    m_composer->setTabChangesFocus(true);
    // The first arg() call takes two strings and fills %1 and %2 together; the second then fills
    // the lowest marker left, %3.
    theme::setOwnStyleSheet(
        *m_composer, QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; "
                                    "border-radius: %3px; padding: 4px 8px; }")
                         .arg(theme::color(theme::Role::Field).name(), theme::color(theme::Role::Line).name())
                         .arg(theme::radius::field));
    m_composer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets eventFilter() see key presses and input method events before the editor does.
    m_composer->installEventFilter(this);
    // At least as tall as the buttons beside it.
    fitTextAreaToLines(*m_composer, 1, kComposerMaxLines, 44);
    m_send = new QToolButton(composer);
    m_send->setObjectName(QStringLiteral("conversationSend"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setFixedSize(40, 40);
    theme::setOwnStyleSheet(
        *m_send,
        QStringLiteral("QToolButton { border-radius: 20px; background: %1; color: %2; "
                       "font-size: 18px; }")
            .arg(theme::color(theme::Role::Accent).name(), theme::color(theme::Role::Background).name()));
    connect(m_send, &QToolButton::clicked, this,
            [this] { runDetached(sendNow(), QStringLiteral("conversation send")); });
    // Bottom alignment keeps both buttons level with the last line while the text field grows to
    // its six lines.
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    row->addWidget(m_composer, 1);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    panel->addLayout(row);
    column->addWidget(composer);
    setTabOrder(m_attach, m_composer);
    setTabOrder(m_composer, m_send);

    connect(m_controller, &ConversationController::changed, this, &ConversationScreen::renderComposer);
    connect(m_controller, &ConversationController::failed, this,
            [this](const QString& sentence) { showSnackBar(this, {.text = sentence, .error = true}); });
    // The listeners ignore the values they are handed and the render methods read the providers
    // again, which is why the same methods can be called directly below.
    container.listen(this, threadProvider(m_id), [this](const auto&, const auto&) { renderThread(); });
    container.listen(this, conversationHeaderProvider(m_id),
                     [this](const auto&, const auto&) { renderHeader(); });
    container.listen(this, conversationPeerProvider(m_id),
                     [this](const auto&, const auto&) { renderMenu(); });
    // The menu depends on two sources, the peer and the blocked ids, so a change in either
    // rebuilds it.
    container.listen(this, blockedUserIdsProvider, [this](const auto&, const auto&) { renderMenu(); });
    // These calls must come after the widgets are built and the model is set, since the render
    // methods use those pointers without checking them.
    renderThread();
    renderHeader();
    renderMenu();
    renderComposer();
    // After the first build, so that the screen shows before the thread is read again.
    QTimer::singleShot(0, this,
                       [this] { runDetached(m_controller->open(), QStringLiteral("conversation open")); });
}

ConversationScreen::~ConversationScreen() = default;

bool ConversationScreen::hardwareKeyboardLikely() const {
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN) || defined(Q_OS_LINUX)
    return true;
#else
    // Measures the whole window, not just this widget. A window of 600 x 960 has a shorter side of
    // 600 and counts; one of 1280 x 599 does not.
    const QSize size = window() ? window()->size() : this->size();
    return std::min(size.width(), size.height()) >= 600;
#endif
}

// Chooses one of three pages. An error is tested first and so wins over messages held from before;
// then a missing value shows loading; otherwise the messages show.
void ConversationScreen::renderThread() {
    const AsyncValue<std::vector<Message>> thread = m_container.read(threadProvider(m_id));
    if (thread.isError()) {
        // Each error gets a fresh panel. The old one is released through deleteLater() because
        // this method may be reached from that panel's own retry callback, and a widget must not
        // be destroyed while its code is running. The QPointer turns null once the panel is gone.
        if (m_error)
            m_error->deleteLater();
        m_error = new ErrorState(
            m_container,
            ErrorStateOptions{.error = thread.error(),
                              .onRetry = [this] { m_container.invalidate(threadProvider(m_id)); },
                              .message = kThreadLoadFailed},
            m_errorHost);
        m_errorHost->layout()->addWidget(m_error);
        m_stack->setCurrentWidget(m_errorHost);
        return;
    }
    if (!thread.hasValue()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    // While a refetch runs, the previous messages stay until the new list arrives.
    if (thread.isLoading() && m_stack->currentWidget() == m_view)
        return;
    // A thread that is still loading but holds earlier messages gets here only when another page
    // is showing; those messages then replace that page at once instead of waiting for the new
    // list.
    m_model->setThread(thread.value(), m_controller->memberId());
    m_stack->setCurrentWidget(m_view);
    m_view->jumpToEndAfterPaint();
}

void ConversationScreen::renderHeader() {
    const auto header = m_container.read(conversationHeaderProvider(m_id));
    m_bar->setTitle(conversationTitle(header));
    const QString line = recipientsLine(header);
    // The line is cut to the label's width at this moment, but to no less than 80 pixels, so a
    // label not yet laid out still gets some text: a width of 40 is treated as 80, a width of 500
    // stays 500. Tooltip and accessible name carry the full line.
    m_recipients->setText(
        m_recipients->fontMetrics().elidedText(line, Qt::ElideRight, std::max(80, m_recipients->width())));
    m_recipients->setToolTip(line);
    m_recipients->setAccessibleName(line);
}

// Rebuilds the menu from nothing each time. Without a known peer, whether it is still loading,
// failed or absent, the button is hidden and the menu stays empty.
void ConversationScreen::renderMenu() {
    const auto peer = m_container.read(conversationPeerProvider(m_id));
    m_peer = peer.isData() ? peer.value() : std::nullopt;
    m_menuButton->setVisible(m_peer.has_value());
    // Clearing also deletes the actions the menu owns, and their connections go with them, so
    // repeated calls do not pile up handlers.
    m_menu->clear();
    if (!m_peer)
        return;
    // The actions capture this copy, so each acts on the peer it was built for even if m_peer
    // changes while the menu is open.
    const QString id = *m_peer;
    QAction* report = m_menu->addAction(QStringLiteral("Report user"));
    report->setObjectName(QStringLiteral("conversationReportUser"));
    connect(report, &QAction::triggered, this, [this, id] {
        runDetached(reportFlow(id, QStringLiteral("profile"),
                               QStringLiteral("Report ") + QStringLiteral("this member")),
                    QStringLiteral("conversation report"));
    });
    const bool blocked = blockedUserIdsOrEmpty(m_container.read(blockedUserIdsProvider)).contains(id);
    QAction* block =
        m_menu->addAction(blocked ? QStringLiteral("Unblock user") : QStringLiteral("Block user"));
    block->setObjectName(blocked ? QStringLiteral("conversationUnblockUser")
                                 : QStringLiteral("conversationBlockUser"));
    // The captured flag is the one that chose the label, so the action does what its text says.
    connect(block, &QAction::triggered, this, [this, id, blocked] {
        runDetached(blocked ? unblockFlow(id) : blockFlow(id), QStringLiteral("conversation block"));
    });
}

// Derives the composer's look entirely from the controller's state and keeps none of its own, so
// it can run after any change.
void ConversationScreen::renderComposer() {
    const ConversationState& state = m_controller->state();
    m_pending->setVisible(state.pendingPhotoUrl.has_value());
    // Set only when the address differs, so that changes such as the start of a send do not set
    // the same preview again.
    if (state.pendingPhotoUrl && m_pendingPreview->url() != *state.pendingPhotoUrl)
        m_pendingPreview->setUrl(*state.pendingPhotoUrl);
    m_slow->setVisible(state.uploading && state.slowUpload);
    // Attaching is barred during an upload and during a send, while the send button below is
    // barred only during a send.
    m_attach->setEnabled(!state.uploading && !state.sending);
    // A tool button in its default style shows its text only when it has no icon, so the icon is
    // removed for the "…" to appear.
    m_attach->setIcon(state.uploading ? QIcon() : makeIcon(Icon::Image, theme::color(theme::Role::Text), 22));
    m_attach->setText(state.uploading ? QStringLiteral("…") : QString());
    m_attach->setToolTip(state.uploading ? QStringLiteral("Uploading photo")
                                         : QStringLiteral("Attach a photo"));
    m_send->setEnabled(!state.sending);
    m_send->setText(state.sending ? QStringLiteral("…") : QStringLiteral("↑"));
}

// Catches Ctrl+Enter in the text field as a way to send. A plain Enter and other events pass on to
// the editor as usual.
bool ConversationScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_composer) {
        if (event->type() == QEvent::InputMethod) {
            // A composition runs while the input method holds uncommitted text.
            m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Return is the main key, Enter the one on the number pad.
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Qt reports the Command key on macOS as Control and the Control key as Meta, so
            // accepting both covers either key there.
            if (enter && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
                // Uncommitted text is not yet part of toPlainText(), so sending now would leave it
                // out. The key press is still swallowed, which keeps the editor from acting on it.
                if (!m_composing)
                    runDetached(sendNow(), QStringLiteral("conversation send"));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Callers push for a shared item, opened on top of the conversation, and go for leaving the
// conversation after a block. Without a router nothing happens.
void ConversationScreen::go(const QString& location, bool push) {
    const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
    if (!router)
        return;
    if (push)
        (void)router->push(location);
    else
        router->go(location);
}

QCoro::Task<void> ConversationScreen::sendNow() {
    // Taken before the first wait, since the screen can be closed while the message is on its way;
    // the members may be touched afterwards only if this is still set.
    QPointer<ConversationScreen> self(this);
    ConversationController* controller = m_controller;
    auto sending = controller->send(m_composer->toPlainText());
    const bool sent = co_await std::move(sending);
    // The text is cleared only after a successful send, so a failed one leaves it in the field for
    // another try.
    if (sent && self)
        m_composer->clear();
}

// Hands the controller a function that picks the photo, leaving it to run the pick. The function
// captures the picker and not the screen, and nothing here touches the screen after the wait, so
// no QPointer is needed.
QCoro::Task<void> ConversationScreen::attachPhoto() {
    const auto picker = readOr(m_container, imagePickerProvider, std::shared_ptr<ImagePicker>());
    ConversationController::PhotoPick pick = [picker]() -> QCoro::Task<std::optional<QString>> {
        // No picker, like a pick that yields no file, gives an empty result, so the controller
        // cannot tell the two apart.
        if (!picker)
            co_return std::nullopt;
        auto picking = pickImageWithDesktopGuard(picker, ImageSource::Gallery, kPickMaxWidth, std::nullopt);
        const std::optional<DesktopFile> file = co_await std::move(picking);
        co_return file ? std::optional<QString>(file->path) : std::nullopt;
    };
    ConversationController* controller = m_controller;
    auto attaching = controller->attachPhoto(std::move(pick));
    co_await std::move(attaching);
}

void ConversationScreen::longPress(int row) {
    // An invalid model index has row -1, which this turns away along with rows past the end.
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_container.read(hapticsProvider)->selectionClick();
    // A reference into the model, good only until its rows change. The flows below take their
    // strings by value, so they can outlast it.
    const ThreadRow& message = m_model->row(row);
    if (message.own)
        runDetached(deleteFlow(message.message.id), QStringLiteral("conversation delete"));
    else
        runDetached(
            reportFlow(message.message.id, QStringLiteral("message"), QStringLiteral("Report message")),
            QStringLiteral("conversation report"));
}

// Finds what lies under the point and acts on it. The point must be in the view's viewport
// coordinates, the same as those of visualRect().
void ConversationScreen::tap(int row, QPoint at) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const ThreadRow& message = m_model->row(row);
    const QRect rect = m_view->visualRect(m_model->index(row));
    const BubbleLayout layout = m_delegate->layout(message, rect);
    // Links are tried before the card, and a hit returns, so one tap does not open both.
    if (const std::optional<QString> link = m_delegate->linkAt(message, rect, at)) {
        runDetached(openLink(*link), QStringLiteral("conversation link"));
        return;
    }
    // From here on only the attachment's card reacts; a tap elsewhere in the row does nothing.
    if (!layout.card.contains(at))
        return;
    switch (message.card.kind) {
    case AttachmentKind::Image:
        runDetached(openPhoto(message.card.url), QStringLiteral("conversation photo viewer"));
        break;
    case AttachmentKind::Item:
        m_container.read(hapticsProvider)->selectionClick();
        // The card's token becomes a path under "/k/"; when inAppPath() gives none, the tap is
        // felt but leads nowhere.
        if (const std::optional<QString> path = inAppPath(QStringLiteral("/k/"), message.card.token))
            go(*path, true);
        break;
    case AttachmentKind::Link:
        m_container.read(hapticsProvider)->selectionClick();
        runDetached(openLink(message.card.url), QStringLiteral("conversation link"));
        break;
    case AttachmentKind::None:
        break;
    }
}

// Serves links in the text and link cards alike, so both go through the opener from Options.
QCoro::Task<void> ConversationScreen::openLink(QString url) {
    // Only http and https addresses with a host leave the app; anything else does nothing.
    auto opening = openWebAddress(std::move(url), m_options.opener);
    (void)co_await std::move(opening);
}

QCoro::Task<void> ConversationScreen::openPhoto(QString url) {
    const ThreadPictures::Picture picture = m_pictures->photo(url);
    // A photo that is still loading or has failed opens nothing, and the tap is not remembered for
    // later.
    if (picture.state != ThreadPictures::State::Ready)
        co_return;
    // Held in the coroutine for the whole wait, because the viewer receives only a reference to
    // it.
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    auto showing = showFullscreenImageViewer(*this, *haptics, picture.image);
    co_await std::move(showing);
}

QCoro::Task<void> ConversationScreen::deleteFlow(QString messageId) {
    QPointer<ConversationScreen> self(this);
    auto asking = confirmDialog(this, QStringLiteral("Delete message?"),
                                QStringLiteral("This removes it for everyone in the conversation."),
                                QStringLiteral("Delete"), true);
    const bool yes = co_await std::move(asking);
    // The screen may have been closed while the dialog was open. The controller is the screen's
    // child and goes with it, so m_controller is read only after this check.
    if (!yes || !self)
        co_return;
    ConversationController* controller = m_controller;
    auto deleting = controller->deleteMessage(std::move(messageId));
    (void)co_await std::move(deleting);
}

// Shared by the menu, which reports a "profile" by member id, and by a long press, which reports a
// "message" by message id.
QCoro::Task<void> ConversationScreen::reportFlow(QString targetId, QString targetType, QString title) {
    auto reporting =
        showReportSheet(this, m_container, std::move(targetId), std::move(targetType), std::move(title));
    (void)co_await std::move(reporting);
}

QCoro::Task<void> ConversationScreen::blockFlow(QString peer) {
    QPointer<ConversationScreen> self(this);
    auto blocking = confirmBlock(this, m_container, QStringLiteral("this member"), std::move(peer));
    const bool blocked = co_await std::move(blocking);
    // Leaves for the list only when the block went through; after a refusal the conversation stays
    // open.
    if (blocked && self)
        go(QStringLiteral("/messages"), false);
}

// Stays on the screen; the menu switches back to "Block user" when the listener on the blocked ids
// runs renderMenu().
QCoro::Task<void> ConversationScreen::unblockFlow(QString peer) {
    auto unblocking = unblockUser(this, m_container, QStringLiteral("this member"), std::move(peer));
    (void)co_await std::move(unblocking);
}

} // namespace dadav
