// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/referral_screens.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/social/member_avatars.h"
#include "features/social/social_providers.h"
#include "features/social/ui/social_ui_parts.h"
#include "shared/chip.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the two referral pages: the landing page for someone who follows an invitation, and a
// member's own page with their link and rewards. The landing page builds four blocks once, and its
// render() picks the visible one from flags that load() and the retry button change. The rewards
// page instead rebuilds its body from the referral summary provider whenever that provider reports
// a change. Work that waits on the network or on sharing holds a QPointer to its page, because the
// page may be destroyed meanwhile.
constexpr int kReferralColumnWidth = 560;

// Returns the block and points column at its layout. The entry page passes the same variable for
// every block, so one block's contents must be added before the next call redirects it.
QWidget* referralBlock(QWidget* parent, QVBoxLayout*& column) {
    auto* block = new QWidget(parent);
    column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::lg);
    return block;
}

QLabel* centredText(const QString& text, QWidget* parent, const QString& key = {}) {
    QLabel* label = plainLabel(text, parent, key);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Builds the member, failure, loading and invited blocks up front and leaves the choice between
// them to render(). No widget is created later, so load() and retry only change flags and text.
ReferralEntryScreen::ReferralEntryScreen(ProviderContainer& container, QString code, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_code(std::move(code)) {
    setObjectName(QStringLiteral("referralEntryScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FrostedAppBar(QStringLiteral("DADAV invitation"), this));
    const CentredScroll scroll = centredScrollColumn(
        kReferralColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl), this);
    page->addWidget(scroll.scroll, 1);
    QWidget* host = scroll.scroll->widget();
    QVBoxLayout& column = *scroll.column;
    // This stretch and the one at the end centre the visible block vertically; hidden blocks take
    // no room in the layout.
    column.addStretch(1);

    QVBoxLayout* block = nullptr;
    m_member = referralBlock(host, block);
    m_member->setObjectName(QStringLiteral("referralEntryMember"));
    block->addWidget(centredText(
        QStringLiteral("You are already a collector. Share your own link to earn referral rewards."),
        m_member));
    QPushButton* rewards = keyedButton(QStringLiteral("My referral rewards"),
                                       QStringLiteral("referralEntryRewards"), {}, m_member);
    block->addWidget(rewards);
    connect(rewards, &QPushButton::clicked, this,
            [this] { socialNavigate(m_container, QStringLiteral("/referrals"), false); });
    column.addWidget(m_member);

    m_failure = referralBlock(host, block);
    m_failure->setObjectName(QStringLiteral("referralEntryFailed"));
    block->addWidget(centredText(
        QStringLiteral("Could not open this referral. Check your connection and try again."), m_failure));
    QPushButton* retry =
        keyedButton(QStringLiteral("Try again"), QStringLiteral("referralEntryRetry"), {}, m_failure);
    block->addWidget(retry);
    // Clearing the flag before render() swaps the failure block for the loading one, which also
    // hides this button, so it cannot be clicked again while the new visit runs.
    connect(retry, &QPushButton::clicked, this, [this] {
        m_failed = false;
        render();
        runDetached(load(), QStringLiteral("Referral visit"));
    });
    column.addWidget(m_failure);

    m_loading = referralBlock(host, block);
    addCentredLoading(*block, m_loading, QStringLiteral("referralEntryLoading"));
    column.addWidget(m_loading);

    m_invited = referralBlock(host, block);
    m_invited->setObjectName(QStringLiteral("referralEntryInvited"));
    m_invitedTitle = themedLabel(QString(), theme::uiFont(26, QFont::Bold), theme::Role::Text, m_invited,
                                 QStringLiteral("referralEntryTitle"));
    // The title includes a name chosen by another member. Plain text shows any markup in it
    // literally instead of letting the label interpret it.
    m_invitedTitle->setTextFormat(Qt::PlainText);
    m_invitedTitle->setAlignment(Qt::AlignCenter);
    block->addWidget(m_invitedTitle);
    QLabel* pitch =
        mutedNote(QStringLiteral("Start your free vault. Add a knife and return another day to count "
                                 "as an active collector."),
                  m_invited);
    pitch->setAlignment(Qt::AlignCenter);
    block->addWidget(pitch);
    QPushButton* join =
        keyedButton(QStringLiteral("Join DADAV"), QStringLiteral("referralEntryJoin"), {}, m_invited);
    block->addWidget(join);
    connect(join, &QPushButton::clicked, this,
            [this] { socialNavigate(m_container, QStringLiteral("/login"), false); });
    column.addWidget(m_invited);
    column.addStretch(1);

    // Read once, not listened to, so signing in while the page is open does not switch the block.
    // A signed-in viewer never starts load(), and so the link is not visited for them.
    m_alreadyMember = m_container.read(socialViewerIdProvider).has_value();
    // Runs before the visit starts so that exactly one block is visible from the beginning;
    // without it all four would show.
    render();
    if (!m_alreadyMember)
        runDetached(load(), QStringLiteral("Referral visit"));
}

// Visits the link once and records either the inviter's name or a failure for render(). The
// coroutine holds its own shared pointer to the repository, which therefore survives the wait even
// if the page does not.
QCoro::Task<void> ReferralEntryScreen::load() {
    const QPointer<ReferralEntryScreen> self(this);
    const std::shared_ptr<ReferralsRepository> referrals = m_container.read(referralsRepositoryProvider);
    // Stays empty when the visit throws, so the test after the wait needs no separate success
    // flag.
    std::optional<QString> name;
    try {
        name = co_await referrals->visitLink(m_code);
    } catch (const std::exception&) {
        // Every cause reads the same: a bad code, no network, a refusal, a failed store.
    }
    // The page may have been destroyed during the wait. No member may be touched before this
    // check.
    if (!self)
        co_return;
    // Success does not reset m_failed, since the flag is already false here: it starts clear on
    // the first visit, and the retry button clears it before every later one.
    if (name)
        m_name = name;
    else
        m_failed = true;
    render();
}

// The conditions exclude each other, so exactly one block shows: membership wins, then failure,
// then the name decides between loading and invited. For a visitor with no failure and no name
// yet, only the loading block is visible; once a name is set, only the invitation is.
void ReferralEntryScreen::render() {
    m_member->setVisible(m_alreadyMember);
    m_failure->setVisible(!m_alreadyMember && m_failed);
    m_loading->setVisible(!m_alreadyMember && !m_failed && !m_name);
    m_invited->setVisible(!m_alreadyMember && !m_failed && m_name);
    if (m_name)
        m_invitedTitle->setText(*m_name + QStringLiteral(" invited you to DADAV."));
}

ReferralsScreen::ReferralsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("referralsScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FrostedAppBar(QStringLiteral("Referral rewards"), this));
    // Has to exist before the listener is added below, because the listener fires at once and
    // render() puts its content into this layout.
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_host, 1);
    // The immediate call draws the first state, so the constructor does not call render() itself.
    // The callback ignores its arguments because render() reads the current state from the
    // container.
    container.listen(this, referralSummaryProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

// Replaces the whole body with one of three views: a retry button, a loading indicator or the
// list. The exception is a refresh over a visible list, which returns early and leaves the widgets
// alone.
void ReferralsScreen::render() {
    const AsyncValue<ReferralSummary> state = m_container.read(referralSummaryProvider);
    // A refresh keeps the list (and the pull that waits for it) until the new summary arrives.
    if (state.isLoading() && state.hasValue() && m_showsList)
        return;
    // Cleared for every rebuild and set again only once the list is being built. A reload that
    // starts from the retry view is therefore not skipped by the test above, and that view gives
    // way to the loading indicator or to a summary still held.
    m_showsList = false;
    QVBoxLayout* content = replacePageContent(m_body, *m_host, this);
    const ReferralSummary* summary = state.valueOrNull();
    // The getters throw when their key is missing, so they are tried here before any list widget
    // exists. Otherwise an exception could leave a half-built page. The recognition is optional
    // and is not part of this test.
    bool readable = true;
    if (summary) {
        // A summary without one of its required keys reads as a failed load.
        try {
            (void)summary->url();
            (void)summary->active();
            (void)summary->pending();
            (void)summary->entriesEarned();
            (void)summary->entriesAvailable();
        } catch (const std::exception&) {
            readable = false;
        }
    }
    // Failure is tested before the summary, so a failed refresh shows the retry button even if an
    // older summary is still held. An error that is already being reloaded does not count: without
    // a summary it falls through to the loading view.
    if ((state.isError() && !state.isLoading()) || !readable) {
        QPushButton* retry = keyedButton(QStringLiteral("Could not load rewards. Try again"),
                                         QStringLiteral("referralsRetry"), QStringLiteral("text"), m_body);
        content->addStretch(1);
        content->addWidget(retry, 0, Qt::AlignHCenter);
        content->addStretch(1);
        // Only invalidates the provider; the listener then calls render() as the state changes, so
        // nothing is redrawn here.
        connect(retry, &QPushButton::clicked, this,
                [this] { m_container.invalidate(referralSummaryProvider); });
        return;
    }
    if (!summary) {
        addCentredLoading(*content, m_body, QStringLiteral("referralsLoading"));
        return;
    }
    const CentredScroll scroll = centredScrollColumn(
        kReferralColumnWidth,
        QMargins(theme::spacing::xl, theme::spacing::xl, theme::spacing::xl, theme::spacing::xxl), m_body);
    scroll.scroll->setObjectName(QStringLiteral("referralsList"));
    content->addWidget(scroll.scroll, 1);
    QWidget* list = scroll.scroll->widget();
    QVBoxLayout& column = *scroll.column;
    // From here on, a refresh that still holds a value leaves these widgets in place until it
    // finishes.
    m_showsList = true;
    // Copied out because the button handlers below run long after summary, which belongs to this
    // call's local state, has gone.
    const QString url = summary->url();
    column.addWidget(themedLabel(QStringLiteral("Bring your people."), theme::uiFont(26, QFont::Bold),
                                 theme::Role::Text, list));
    column.addWidget(
        mutedNote(QStringLiteral("Share your link. A new collector qualifies after verifying their "
                                 "account, adding a knife, and returning on another day (Central time)."),
                  list));
    QLabel* link =
        themedLabel(url, theme::monoFont(14), theme::Role::Accent, list, QStringLiteral("referralsUrl"));
    link->setTextFormat(Qt::PlainText);
    // Selection by mouse and keyboard is what makes the fallback message in copyLink() workable
    // when the clipboard fails.
    link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column.addWidget(link);

    auto* buttons = new QWidget(list);
    auto* flow = new FlowLayout(buttons, theme::spacing::sm, theme::spacing::sm);
    QPushButton* copy =
        keyedButton(QStringLiteral("Copy link"), QStringLiteral("referralsCopy"), {}, buttons);
    copy->setIcon(makeIcon(Icon::Link, theme::color(theme::Role::Background), 18));
    QPushButton* shareButton = keyedButton(QStringLiteral("Share"), QStringLiteral("referralsShare"),
                                           QStringLiteral("outlined"), buttons);
    shareButton->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 18));
    flow->addWidget(copy);
    flow->addWidget(shareButton);
    column.addWidget(buttons);
    connect(copy, &QPushButton::clicked, this, [this, url] { copyLink(url); });
    connect(shareButton, &QPushButton::clicked, this,
            [this, url] { runDetached(share(url), QStringLiteral("Referral share")); });

    column.addWidget(themedLabel(QString::number(summary->active()) + QStringLiteral(" active · ") +
                                     QString::number(summary->pending()) + QStringLiteral(" pending"),
                                 theme::uiFont(16, QFont::Bold), theme::Role::Text, list,
                                 QStringLiteral("referralsCounts")));
    // Both figures are shown as the summary gives them. The 2 entries per referral in the note
    // below is wording only and takes no part in a calculation here.
    column.addWidget(themedLabel(
        QString::number(summary->entriesEarned()) + QStringLiteral(" bonus entries earned · ") +
            QString::number(summary->entriesAvailable()) + QStringLiteral(" waiting for a giveaway"),
        theme::uiFont(15), theme::Role::Text, list, QStringLiteral("referralsEntries")));
    column.addWidget(
        mutedNote(QStringLiteral("Each active referral earns 2 bonus entries. They apply to the open "
                                 "giveaway you have entered, or the next one you enter. You still need "
                                 "to enter the giveaway."),
                  list));
    // The chip appears only when the summary carries a recognition. The thresholds 5, 10 and 25 in
    // the following note are text, so the active count is not compared with them here.
    if (const std::optional<QString> recognition = summary->recognition()) {
        auto* chip = new Chip(*recognition, QStringLiteral("referralsRecognition"), list);
        chip->setIcon(makeIcon(Icon::PeopleAlt, theme::color(theme::Role::Accent), 16));
        column.addWidget(chip, 0, Qt::AlignLeft);
    }
    column.addWidget(mutedNote(QStringLiteral("Collector Connector at 5 · Community Builder at 10 · DADAV "
                                              "Ambassador at 25 active referrals."),
                               list));
    column.addStretch(1);

    // The pull can outlive the page, so the callback checks this pointer first and takes the
    // container reference before waiting. After the wait it touches nothing of the page.
    QPointer<ReferralsScreen> self(this);
    new PullToRefresh(*scroll.scroll, [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        ProviderContainer& container = self->m_container;
        // Invalidating first makes the wait below follow the new load instead of returning the
        // summary already held. The callback finishes when that load succeeds or fails, and the
        // listener does the redrawing.
        container.invalidate(referralSummaryProvider);
        try {
            (void)co_await container.future(referralSummaryProvider);
        } catch (const std::exception&) {
            // The failure shows as the retry button.
        }
    });
}

void ReferralsScreen::copyLink(const QString& url) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard)
        clipboard->setText(url);
    // Setting the text reports no error, so the clipboard is read back and compared. A missing
    // clipboard or a different text leads to the message that asks for manual selection.
    const bool copied = clipboard && clipboard->text() == url;
    showSnackBar(this, SnackBarRequest{.text = copied ? QStringLiteral("Referral link copied")
                                                      : QStringLiteral("Select the link to copy it.")});
}

// Takes the URL by value because the coroutine may still be suspended after a rebuild has removed
// the button whose handler held the original string.
QCoro::Task<void> ReferralsScreen::share(QString url) {
    const QPointer<ReferralsScreen> self(this);
    const std::shared_ptr<ShareService> service = m_container.read(shareServiceProvider);
    ShareRequest request;
    request.text = QStringLiteral("Join me on DADAV: ") + url;
    // The whole page in screen coordinates: a page 560 by 800 whose corner is at (100, 50) on the
    // screen gives the rectangle (100, 50, 560, 800).
    request.anchor = QRect(mapToGlobal(QPoint(0, 0)), size());
    bool opened = true;
    try {
        co_await service->share(this, std::move(request));
    } catch (const std::exception&) {
        // Only an exception counts as a failure; if the call returns normally, no message is
        // shown.
        opened = false;
    }
    // The page is needed only to show the message, so if it was destroyed during sharing the
    // failure passes silently.
    if (!opened && self)
        showSnackBar(self.data(), SnackBarRequest{.text = QStringLiteral(
                                                      "Sharing did not open. Copy your link instead.")});
}

} // namespace dadav
