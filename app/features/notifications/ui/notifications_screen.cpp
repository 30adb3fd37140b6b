// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/notifications/ui/notifications_screen.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "desktop/background/ui/desktop_background_tile.h"
#include "features/notifications/notifications_controller.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lays out the alerts page and keeps it in step with its NotificationsController. The constructor
// builds the widgets, connects them, renders once and then starts load(). From then on a click
// goes to the controller, and the result comes back through render(), which copies the state onto
// the widgets; the settings themselves are not kept here. The account error panel is the one part
// built later, when a read of the account settings has failed.
const QString kDesktopSubtitle =
    QStringLiteral("New messages, friend requests, invites, and maintenance reminders on this computer. "
                   "With Keep DADAV running enabled, also receive Drops and new Grind videos you follow.");
const QString kDesktopNote =
    QStringLiteral("Alerts only arrive while DADAV is running and signed in to this account; they are not "
                   "sent after you quit DADAV. Alert text stays generic (no message text or item names), "
                   "and clicking one opens the matching screen. Drops and Grind alerts respect your "
                   "account alert settings; Dir Ozeda also respects Creator video alerts in Settings.");
const QString kChannelSubtitle = QStringLiteral("Maintenance reminders, drop alerts, and friend activity.");
const QString kChannelNote =
    QStringLiteral("This account-level choice covers reminders, drops, and friend activity. Accounts "
                   "without an email address get a short text pointing at the site instead. Account and "
                   "security messages always send.");
const QString kUpdating = QStringLiteral("Updating\u2026");

// Settings read best as a column, not across a wide window.
constexpr int kContentMaxWidth = 720;

// Wraps, so the long notes grow in height instead of forcing the column wide.
QLabel* mutedText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setVariant(*label, QStringLiteral("muted"));
    label->setWordWrap(true);
    return label;
}

// Returns the box around the bar, not the bar, so that hiding it takes the padding away too.
QWidget* progress(const QString& key, const QString& name, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, theme::spacing::xxl, 0, theme::spacing::xxl);
    auto* bar = busyBar(box, key, name);
    bar->setFixedWidth(160);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    return box;
}

// Plain pointers into a card that its parent widget owns, so the struct can be dropped once the
// needed ones are copied out. The desktop card needs `subtitle` because its text changes.
struct SwitchCard {
    QFrame* card = nullptr;
    QLabel* subtitle = nullptr;
    ToggleSwitch* toggle = nullptr;
};

// A card of a title and a subtitle with the switch that sets them, the switch named by the title.
SwitchCard switchCard(const QString& title, const QString& subtitle, const QString& key, QWidget* parent) {
    SwitchCard out;
    out.card = new QFrame(parent);
    theme::setVariant(*out.card, QStringLiteral("card"));
    auto* row = new QHBoxLayout(out.card);
    row->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, theme::spacing::lg);
    row->setSpacing(theme::spacing::lg);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xs);
    auto* heading = new QLabel(title, out.card);
    heading->setFont(theme::uiFont(15, QFont::DemiBold));
    out.subtitle = mutedText(subtitle, out.card);
    texts->addWidget(heading);
    texts->addWidget(out.subtitle);
    // The stretch gives the texts all the spare width, and the switch keeps its own size at the
    // end of the row.
    row->addLayout(texts, 1);
    out.toggle = new ToggleSwitch(title, out.card);
    out.toggle->setObjectName(key);
    row->addWidget(out.toggle, 0, Qt::AlignVCenter);
    return out;
}

} // namespace

// The controller is a child of the screen and is deleted with it. The connections below use the
// screen as their context, so they end with it as well.
NotificationsScreen::NotificationsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_controller(new NotificationsController(container, this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new FrostedAppBar(QStringLiteral("Notifications"),
                                       FrostedAppBar::Options{.automaticallyImplyLeading = false}, this));

    // render() picks the page by number, so the order of adding matters: the loading page is 0 and
    // the content is 1.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);
    auto* loading = new QWidget(m_pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(progress(QStringLiteral("notifications_progress"),
                                      QStringLiteral("Loading notification settings"), loading),
                             0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    auto* scroll = new QScrollArea(m_pages);
    scroll->setObjectName(QStringLiteral("notifications_content"));
    // Lets the content follow the width of the scroll area, so that the texts wrap again when the
    // window is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* viewport = new QWidget(scroll);
    auto* centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                                 theme::spacing::xxl);
    auto* column = new QWidget(viewport);
    // Beyond this width the layout leaves the rest on both sides: with 1000 pixels between the
    // margins, the column takes 720 and 140 stay free left and right.
    column->setMaximumWidth(kContentMaxWidth);
    centring->addWidget(column);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(theme::spacing::md);
    scroll->setWidget(viewport);
    m_pages->addWidget(scroll);

    // Gets the container instead of the controller, since render() has no part in what this tile
    // shows.
    list->addWidget(new DesktopBackgroundTile(container, column));
    const SwitchCard desktop = switchCard(QStringLiteral("Desktop alerts"), kDesktopSubtitle,
                                          QStringLiteral("notifications_desktop_switch"), column);
    m_desktopSwitch = desktop.toggle;
    m_desktopSubtitle = desktop.subtitle;
    m_desktopSubtitle->setObjectName(QStringLiteral("notifications_desktop_subtitle"));
    list->addWidget(desktop.card);
    list->addWidget(mutedText(kDesktopNote, column));
    list->addSpacing(theme::spacing::md);

    // One of the account part's four forms shows at a time; the hidden ones take no room.
    m_accountProgress = progress(QStringLiteral("notifications_account_progress"),
                                 QStringLiteral("Loading email and text settings"), column);
    list->addWidget(m_accountProgress);
    // An empty holder that keeps the panel's place in the column; renderAccount() fills it when
    // there is a failure to show.
    m_accountErrorSlot = new QWidget(column);
    m_accountErrorSlot->setObjectName(QStringLiteral("notifications_account_error"));
    auto* errorLayout = new QVBoxLayout(m_accountErrorSlot);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    list->addWidget(m_accountErrorSlot);
    m_signedOut = mutedText(QStringLiteral("Sign in to manage email and texts."), column);
    m_signedOut->setObjectName(QStringLiteral("notifications_signed_out"));
    list->addWidget(m_signedOut);
    m_channels = new QWidget(column);
    auto* channels = new QVBoxLayout(m_channels);
    channels->setContentsMargins(0, 0, 0, 0);
    channels->setSpacing(theme::spacing::md);
    channels->addWidget(new SectionLabel(QStringLiteral("Alerts"), m_channels));
    const SwitchCard channel = switchCard(QStringLiteral("Email & text alerts"), kChannelSubtitle,
                                          QStringLiteral("notifications_channel_switch"), m_channels);
    m_channelSwitch = channel.toggle;
    channels->addWidget(channel.card);
    channels->addWidget(mutedText(kChannelNote, m_channels));
    list->addWidget(m_channels);
    // Takes up the leftover height, so the cards stay together at the top of a tall window.
    list->addStretch(1);

    // toggleDesktop() runs up to its first wait before runDetached returns. If the change was
    // accepted, the busy state is therefore already set, and the render() below disables the
    // switch and shows the updating text at once.
    connect(m_desktopSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        runDetached(m_controller->toggleDesktop(on), QStringLiteral("Desktop alerts change failed"));
        // The switch follows the controller, which may refuse the change.
        render();
    });
    // Works like the desktop switch. The new position shows while the change is being sent; if the
    // server refuses it, the old position comes back later through stateChanged.
    connect(m_channelSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        runDetached(m_controller->toggleChannel(on), QStringLiteral("Update notification channel failed"));
        render();
    });
    connect(m_controller, &NotificationsController::stateChanged, this, &NotificationsScreen::render);
    connect(m_controller, &NotificationsController::snackBarRequested, this,
            [this](const QString& text, std::chrono::milliseconds duration) {
                showSnackBar(this, {.text = text, .duration = duration});
            });
    // The member may have changed the alerts while the app was in the background.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only coming to the front counts. The controller itself starts no read while a desktop
        // change is under way, so there is no need to check for that here.
        if (state == Qt::ApplicationActive)
            m_controller->appBecameActive();
    });

    // Needed before the first signal: until renderAccount() has run, none of the four account
    // forms has been hidden.
    render();
    // Started last, once stateChanged is connected, so that what it finds reaches render().
    runDetached(m_controller->load(), QStringLiteral("desktop alerts state check failed"));
}

NotificationsScreen::~NotificationsScreen() = default;

// Sets each widget from the current state and doesn't look at what changed, so it can run after
// any click or signal, and running it twice gives the same page.
void NotificationsScreen::render() {
    const NotificationsState& s = m_controller->state();
    m_pages->setCurrentIndex(s.loaded ? 1 : 0);
    {
        // Mutes the switch while the state sets its position, so that no signal from this can pass
        // for a choice made by the member.
        const QSignalBlocker block(m_desktopSwitch);
        m_desktopSwitch->setChecked(s.desktopAlertsOn);
    }
    // Disabled until the running change is settled, so a second click can't come in between.
    m_desktopSwitch->setEnabled(!s.desktopBusy);
    // The updating text replaces the whole subtitle; the first render after the change puts the
    // usual one back.
    m_desktopSubtitle->setText(s.desktopBusy ? kUpdating : kDesktopSubtitle);
    {
        // The block ends with these braces, so the switch can signal again before the next line
        // enables or disables it.
        const QSignalBlocker block(m_channelSwitch);
        m_channelSwitch->setChecked(s.emailAndTextAlerts);
    }
    m_channelSwitch->setEnabled(!s.channelBusy);
    renderAccount();
}

// Shows the form that belongs to the account part. The channel switch was already set by render(),
// even while hidden, so it appears in the right position once the account is ready.
void NotificationsScreen::renderAccount() {
    const NotificationsState& s = m_controller->state();
    using Account = NotificationsState::Account;
    if (s.account != Account::Failed && m_accountError)
        delete m_accountError;
    // A new panel for each failure: it words and logs the one it was made for.
    if (s.account == Account::Failed && !m_accountError) {
        // Built once for a failure: further renders during the same failure, such as one caused by
        // the desktop switch, keep the panel that is there. It gets the error as it stands now,
        // and its retry button goes straight to the controller.
        m_accountError =
            new ErrorState(m_container,
                           {.compact = false,
                            .error = s.accountError,
                            .onRetry = [this] { m_controller->retryAccount(); },
                            .message = QStringLiteral("Couldn't load your email and text settings.")},
                           m_accountErrorSlot);
        m_accountErrorSlot->layout()->addWidget(m_accountError);
    }
    // The four conditions exclude each other, so a retry that moves from Failed to Loading swaps
    // the error panel for the progress bar in one pass.
    m_accountProgress->setVisible(s.account == Account::Loading);
    m_accountErrorSlot->setVisible(s.account == Account::Failed);
    m_signedOut->setVisible(s.account == Account::SignedOut);
    m_channels->setVisible(s.account == Account::Ready);
}

} // namespace dadav
