// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home/home_shell_controller.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/config/app_config.h"
#include "core/offline/offline_access_text.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/router/route_location.h"
#include "core/router/router.h"
#include "desktop/channels/host_channels.h"
#include "features/auth/auth_providers.h"
#include "features/credits/credit_state.h"
#include "features/inbox/app_badge.h"
#include "features/messages/messages_providers.h"
#include "features/notifications/notifications_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace dadav {

namespace {

// Gathers the connection, the queue of offline changes, the member, the counts and the credits
// from providers into one HomeShellState, and emits stateChanged when it differs from the last.
// Most listeners ignore the values they are given and call recompute(), which reads everything
// anew. The constructor listens to what the first frame needs; follow() adds the rest later and
// sets m_following, which recompute(), appResumed() and appPaused() check. Notices and the hot key
// have paths of their own, and the free functions turn provider values into texts and flags.
const QString kVazezPath = QStringLiteral("/market/vazez");

// Text of only white space counts as absent, but other text comes back untrimmed: " Ann " keeps
// its spaces.
std::optional<QString> nonBlank(const std::optional<QString>& text) {
    if (text && !text->trimmed().isEmpty())
        return text;
    return std::nullopt;
}

// The order of the tests matters: lastSyncedAt is dereferenced only after the case of an enabled
// copy without a sync time has returned.
QString offlineStatusLine(const OfflineAccessState& access, const Clock& clock) {
    if (access.loading)
        return QStringLiteral("You’re offline. Checking for your saved copy…");
    if (access.enabled && !access.lastSyncedAt)
        return QStringLiteral(
            "Offline · no complete saved copy is available yet. Connect and refresh in Settings.");
    if (access.enabled)
        return QStringLiteral("Offline · showing your ") + QStringLiteral("saved copy from ") +
               formatOfflineAge(*access.lastSyncedAt, clock) +
               QStringLiteral(". Knife edits sync later; photos and online tools are unavailable.");
    return QStringLiteral(
        "You’re offline. Knife edits sync later; enable Offline access in Settings to keep a saved copy.");
}

// Each task holds what it calls, so that it may outlive the shell that started it.
QCoro::Task<void> clearShortcutHandler(std::function<QCoro::Task<bool>(VazezShortcutHandler)> set) {
    (void)co_await set({});
}

// The hot key of this window's host. A window without host channels (a test's) has no hot key.
std::function<QCoro::Task<bool>(VazezShortcutHandler)>
hostShortcutHandlerSetter(ProviderContainer& container) {
    engine::BinaryMessenger* messenger = nullptr;
    try {
        messenger = container.read(hostMessengerProvider);
    } catch (const std::exception&) {
        return [](VazezShortcutHandler) -> QCoro::Task<bool> { co_return false; };
    }
    Clock* clock = container.read(desktopClockProvider);
    // Both pointers are borrowed: the messenger and the clock must outlive each copy of this
    // function, including the one used by the task the destructor starts.
    return [messenger, clock](VazezShortcutHandler handler) {
        return setDesktopVazezShortcutHandler(*messenger, *clock, std::move(handler));
    };
}

QCoro::Task<void> handBadge(std::shared_ptr<PushService> push, int count) {
    co_await push->setBadgeCount(count);
}

} // namespace

// An unknown count is taken as 0 and does not show the banner by itself. Nor does an earlier sync
// failure: with the member online, it takes a waiting change or a read error.
bool offlineBannerShown(const OfflineBannerInput& input) {
    return !input.online || input.pendingCount.value_or(0) > 0 || input.readError.has_value();
}

// Turns the input into lines and buttons. Online with 2 changes waiting, no read error, no sync
// running and an earlier failure, the lines are "2 changes waiting to sync" and the failure's
// text, and both review and retry are offered.
OfflineBannerView offlineBannerView(const OfflineBannerInput& input, const Clock& clock) {
    OfflineBannerView view;
    view.offline = !input.online;
    const std::optional<QString> flushMessage = input.readError ? input.readError : input.lastFlushFailure;
    const bool waiting = input.pendingCount.value_or(0) > 0;
    const bool actions = waiting || input.readError.has_value();
    if (!input.online)
        view.statusLine = offlineStatusLine(input.offlineAccess, clock);
    if (input.readError)
        view.lines << QStringLiteral("Saved-change count unavailable");
    if (waiting)
        view.lines << QString::number(*input.pendingCount) +
                          (*input.pendingCount == 1 ? QStringLiteral(" change")
                                                    : QStringLiteral(" changes")) +
                          QStringLiteral(" waiting to sync");
    // An earlier sync failure is held back while a new sync runs, since its outcome is still open;
    // a read error is shown either way.
    if (actions && flushMessage && (input.readError || !input.syncRunning))
        view.lines << *flushMessage;
    view.review = waiting;
    view.retry = actions;
    view.syncing = actions && input.syncRunning;
    return view;
}

// Tells three cases apart: an error, a known count, and neither, as during a first load. A refresh
// after an error still reports the error when there is no value to fall back on; with an earlier
// value, that value's count is used.
OutboxCount outboxCount(const AsyncValue<std::vector<VaultMutation>>& outbox) {
    if (outbox.isError() || (outbox.isRefreshing() && outbox.hasError() && !outbox.hasValue()))
        return {.pending = std::nullopt, .readError = kOutboxReadError};
    if (const auto* queued = outbox.valueOrNull())
        return {.pending = static_cast<int>(queued->size()), .readError = std::nullopt};
    return {};
}

// Drops a row whose id differs from the signed-in user's, so that one member's name, avatar or
// admin role does not appear for another. The tests run left to right, so the row is dereferenced
// only once it is known to exist.
std::optional<Me> profileRowFor(const AsyncValue<std::optional<Me>>& me,
                                const std::optional<AuthUser>& user) {
    const auto* row = me.valueOrNull();
    if (!user || !row || !*row || (*row)->id() != user->id)
        return std::nullopt;
    return **row;
}

// The first candidate that is not blank wins, in the order display name, handle, email, phone: a
// display name of two spaces and the handle "kai" give "kai".
QString accountNameFor(const std::optional<Me>& row, const std::optional<AuthUser>& user) {
    for (const auto& candidate :
         {row ? nonBlank(row->displayName()) : std::nullopt, row ? nonBlank(row->handle()) : std::nullopt,
          user ? nonBlank(user->email) : std::nullopt, user ? nonBlank(user->phone) : std::nullopt}) {
        if (candidate)
            return *candidate;
    }
    return QStringLiteral("Account");
}

// An uploaded picture is used only when the source says "upload" and its address is not blank;
// otherwise the email hash decides, and without one there is no avatar.
std::optional<QString> avatarAddressFor(const std::optional<Me>& row, const QString& gravatarBase) {
    if (!row)
        return std::nullopt;
    if (row->avatarSource() == QStringLiteral("upload"))
        if (const auto uploaded = nonBlank(row->avatarUrl()))
            return uploaded;
    // The hash comes from the server: encoded as one path segment, it cannot reach past "/avatar/".
    if (const auto hash = nonBlank(row->emailHash()))
        return identiconAddress(gravatarBase, *hash);
    return std::nullopt;
}

// The clock in services must be set, as recompute() dereferences it, and it runs before this
// constructor returns.
HomeShellController::HomeShellController(ProviderContainer& container, Router& router, Services services,
                                         QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_router(router)
    , m_services(std::move(services)) {
    // Calling an empty std::function throws, so the setter is filled in before syncShortcut() or
    // the destructor can use it.
    if (!m_services.setShortcutHandler)
        m_services.setShortcutHandler = hostShortcutHandlerSetter(m_container);
    const auto changed = [this](const auto&, const auto&) { recompute(); };
    // What the first frame shows: the banner's connection and queue, the member. The profile row is
    // read by the entry gates at once anyway.
    m_container.listen(this, isOnlineProvider, changed);
    m_container.listen(this, vaultOutboxProvider, changed);
    m_container.listen(this, vaultOutboxSyncResultProvider, changed);
    m_container.listen(this, meProvider, changed);
    m_container.listen(this, currentUserProvider, changed);

    listenToNotice(vaultOfflineSaveNoticeProvider,
                   {.text = QStringLiteral("Saved offline — syncs when you’re back online")});
    listenToNotice(vaultSyncRejectionNoticeProvider,
                   {.text = QStringLiteral("One or more offline changes need review. They remain saved on "
                                           "this device. Other changes kept syncing.")});
    listenToNotice(
        vaultLoanBlockedNoticeProvider,
        {.text = QStringLiteral("Loaned item changes are saved on this device. Close or cancel the "
                                "loan in Loans, then sync again. Other items kept syncing."),
         .duration = std::nullopt,
         .opensLoans = true});

    // The rest waits for the window's first frame, which it does not change: the counts, the
    // balance and the avatar come from the network, the sync and the Offline access setting start
    // their reads, and the hot key is a round trip to the display server.
    afterFirstFrame(m_container, this, [this] { follow(); });
    // With m_following still false, this gives the reduced state that the owner can read right
    // after construction.
    recompute();
}

void HomeShellController::follow() {
    // Set before the listeners, so that a recompute() they set off already reads the providers
    // added here.
    m_following = true;
    const auto changed = [this](const auto&, const auto&) { recompute(); };
    // Watching the sync keeps it running while the shell exists.
    m_container.listen(this, vaultOutboxSyncProvider, changed);
    m_container.listen(this, offlineAccessControllerProvider, changed);
    m_container.listen(this, unreadConversationCountProvider, changed);
    m_container.listen(this, inboxCountsProvider, changed);
    m_container.listen(this, creditBalanceProvider, changed);
    // The hot key follows the member: set up now, again for each other member, cleared for none.
    m_container.listen(
        this, currentUserIdProvider,
        [this](const std::optional<std::optional<QString>>& previous, const std::optional<QString>& member) {
            // The outer optional is empty on the first call, the inner one when nobody is signed
            // in. The immediate first call therefore gets through even without a member and clears
            // the hot key, while a repeat of the same member stops here.
            if (previous && *previous == member)
                return;
            runDetached(syncShortcut(member), QStringLiteral("home shell hot key"));
        },
        {.fireImmediately = true});
    recompute();
}

// The task takes its own copy of the setter, because it may run on after this object is gone.
HomeShellController::~HomeShellController() {
    runDetached(clearShortcutHandler(m_services.setShortcutHandler), QStringLiteral("home shell hot key"));
}

// Signals a notice only when the counter rises: 2 to 3 raises it, 3 to 0 does not. A missing
// previous value counts as 0.
void HomeShellController::listenToNotice(const StateProvider<int>& counter, ShellNotice notice) {
    m_container.listen(this, counter, [this, notice](const std::optional<int>& previous, int next) {
        if (next > previous.value_or(0))
            Q_EMIT noticeRaised(notice);
    });
}

void HomeShellController::recompute() {
    const bool online = m_container.read(isOnlineProvider);
    const OutboxCount outbox = outboxCount(m_container.read(vaultOutboxProvider));
    const auto syncResult = m_container.read(vaultOutboxSyncResultProvider);
    // Until the shell follows them, what the providers would say at once: no sync running, the
    // setting still loading, no counts, no balance.
    OfflineBannerInput banner{
        .online = online,
        .pendingCount = outbox.pending,
        .readError = outbox.readError,
        .offlineAccess =
            m_following ? m_container.read(offlineAccessControllerProvider) : OfflineAccessState{},
        .syncRunning = m_following && m_container.read(vaultOutboxSyncProvider).isLoading(),
        .lastFlushFailure = syncResult ? syncResult->failureMessage : std::nullopt,
    };
    const auto user = m_container.read(currentUserProvider);
    const auto row = profileRowFor(m_container.read(meProvider), user);

    HomeShellState next;
    next.bannerShown = offlineBannerShown(banner);
    // The age of the saved copy is put into words here, so it moves on only with the next
    // recompute().
    next.banner = offlineBannerView(banner, *m_services.clock);
    if (m_following) {
        // Offline, the unread count is 0 whatever the provider holds; the inbox total below does
        // not depend on the connection.
        next.unreadConversations = online ? m_container.read(unreadConversationCountProvider).value_or(0) : 0;
        if (const auto* counts = m_container.read(inboxCountsProvider).valueOrNull())
            next.inboxTotal = counts->messages + counts->friendRequests + counts->comparisonInvites +
                              counts->maintenanceDue;
        // Read once per process, on the first pass after following starts; a later change of the
        // configuration has no effect here.
        static const QString gravatarBase = AppConfig::current().gravatarUrl;
        next.avatarUrl = avatarAddressFor(row, gravatarBase);
        next.creditBalance = m_container.read(creditBalanceProvider);
    }
    next.accountName = accountNameFor(row, user);
    next.isAdmin = row && row->role() == QStringLiteral("admin");
    next.shortcutOn = m_shortcutOn;
    if (next == m_state)
        return;
    // Stored before the signal, because listeners such as HomeShell::render() read the new state
    // through state().
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

// Registers a handler for the member, or passes an empty one to clear it when there is none. Calls
// can overlap, since each waits for the host's answer.
QCoro::Task<void> HomeShellController::syncShortcut(std::optional<QString> member) {
    // Noted before the wait, so that an older call can tell it has been overtaken: if B signs in
    // while A's registration is pending, A's call resumes, finds B here and leaves m_shortcutOn
    // alone.
    m_shortcutMember = member;
    VazezShortcutHandler handler;
    if (member) {
        QPointer<HomeShellController> self(this);
        // The handler carries the member it was registered for, which hotKeyPressed() compares
        // with the current one.
        handler = [self, bound = *member] {
            if (self)
                self->hotKeyPressed(bound);
        };
    }
    // A copy, so that the call's state outlives this shell if it must.
    const auto set = m_services.setShortcutHandler;
    QPointer<HomeShellController> self(this);
    bool registered = false;
    try {
        registered = co_await set(std::move(handler));
    } catch (...) {
        registered = false; // a failed registration leaves the hot key off, silently
    }
    if (!self || m_shortcutMember != member)
        co_return; // the shell is gone, or a newer member's registration took over
    // Clearing goes through the same setter, so its result alone must not mark the hot key as on;
    // a member is needed too.
    m_shortcutOn = member && registered;
    recompute();
}

// A press from a registration made for another member is ignored, as is one that comes while
// m_captureBusy is set.
void HomeShellController::hotKeyPressed(const QString& member) {
    if (m_captureBusy || m_container.read(currentUserIdProvider) != member)
        return;
    m_captureBusy = true;
    ++m_captureNumber;
    // The changing number makes every press a navigation of its own.
    const QString address =
        QStringLiteral("/market/vazez?pick=1&capture=") + QString::number(m_captureNumber);
    // Only the path is compared, as the query differs with each press. On the page already,
    // replace() keeps repeated presses from piling up in the history; from elsewhere, push()
    // leaves the current page to go back to.
    if (RouteLocation::parse(m_router.location()).path == kVazezPath)
        m_router.replace(address);
    else
        (void)m_router.push(address);
    // Presses queued in this turn are dropped; the next turn takes presses again.
    QTimer::singleShot(0, this, [this] { m_captureBusy = false; });
}

// Covers what the banner reports: the connection, the queue and the sync run.
void HomeShellController::retry() {
    m_container.invalidate(connectivityResultsProvider);
    m_container.invalidate(vaultOutboxProvider);
    m_container.invalidate(vaultOutboxSyncProvider);
}

void HomeShellController::openLoans() {
    (void)m_router.push(QStringLiteral("/loans"));
}

void HomeShellController::appResumed() {
    // Before the shell follows them there is nothing to refresh: following reads them fresh.
    if (!m_following)
        return;
    m_container.invalidate(inboxCountsProvider);
    m_container.invalidate(conversationsProvider);
    m_container.invalidate(connectivityResultsProvider);
    m_container.invalidate(vaultOutboxSyncProvider);
    handBadgeCount();
}

void HomeShellController::appPaused() {
    if (m_following)
        handBadgeCount();
}

// Without a known count the badge is left as it is. A known count of 0 is still handed over, since
// the test is for presence and not for the number.
void HomeShellController::handBadgeCount() {
    if (const auto count = m_container.read(appBadgeCountProvider))
        runDetached(handBadge(m_container.read(pushServiceProvider), *count), QStringLiteral("app badge"));
}

// No member is touched after the wait, so the coroutine can finish even if the controller is
// destroyed meanwhile. An exception from the repository passes on to the caller.
QCoro::Task<void> HomeShellController::signOut() {
    auto auth = m_container.read(authRepositoryProvider);
    co_await auth->signOut();
}

} // namespace dadav
