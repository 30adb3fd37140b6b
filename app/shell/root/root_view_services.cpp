// SPDX-License-Identifier: GPL-3.0-or-later
// The root view's services over a window's container.
#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/config/app_config.h"
#include "core/errors/ui_error_log.h"
#include "core/presence/app_presence.h"
#include "core/state/provider_container.h"
#include "desktop/cad/cad_link_inbox.h"
#include "desktop/channels/host_channels.h"
#include "desktop/presentation/presentation_windows.h"
#include "features/notifications/notifications_providers.h"
#include "features/profile/profile_providers.h"
#include "features/social/social_providers.h"
#include "shell/root/root_wiring.h"

#include <QDesktopServices>

namespace dadav {

// Builds the set of hooks through which RootWiring reaches a window's services, so that the wiring
// itself never touches the container. rootViewServices reads the providers once and wraps them in
// callbacks; the current user is the exception, looked up anew on each call. Services that a
// window may lack (presence, referrals, the host's links and presentation windows) leave their
// hooks empty, and RootWiring tests a hook before it calls it. The callbacks hold plain pointers
// to the container and the messenger, so both must outlive the returned services.
const Provider<QStringList> launchArgumentsProvider([](Ref&) { return QStringList(); },
                                                    {.name = "launchArgumentsProvider"});

const Provider<std::shared_ptr<AppLinks>>
    appLinksProvider([](Ref& ref) { return std::make_shared<AppLinks>(*ref.watch(hostMessengerProvider)); },
                     {.name = "appLinksProvider"});

namespace {

// finishSetup() runs only after start() has completed; if start() throws, it is skipped and the
// error goes to the detached task that runs this.
QCoro::Task<void> startPushService(std::shared_ptr<PushService> push) {
    co_await push->start();
    co_await push->finishSetup();
}

QCoro::Task<void> registerPresence(std::shared_ptr<AppPresence> presence) {
    (void)co_await presence->ensureRegistered();
}

// The client and the link are taken by value: they live in the coroutine's frame and stay valid
// while the sign-in is suspended.
QCoro::Task<void> completeSignIn(std::shared_ptr<BackendClient> client, QUrl link) {
    (void)co_await client->auth().handleSignInLink(std::move(link));
}

// Without a host (a window built by a test) there are no links and no presentation windows.
engine::BinaryMessenger* hostMessengerOf(ProviderContainer& container) {
    // Reading the provider throws when no host was set; that becomes null here, and
    // rootViewServices then skips the host's hooks.
    try {
        return container.read(hostMessengerProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

RootViewServices rootViewServices(ProviderContainer& container) {
    RootViewServices services;
    services.launchArguments = container.read(launchArgumentsProvider);
    services.siteHost = QUrl(AppConfig::current().siteUrl).host();
    services.clock = container.read(desktopClockProvider);

    ProviderContainer* window = &container;
    // Reads the provider at each call, so the wiring sees the member of that moment, not the one
    // at start.
    services.currentUser = [window] { return window->read(currentUserProvider); };
    // Held weakly for the sign-in hook below, so that a waiting callback does not keep the client
    // alive.
    std::weak_ptr<BackendClient> backend = container.read(supabaseProvider);
    services.cadSessions = std::make_shared<SupabaseCadSessionSource>(container.read(supabaseProvider));

    // The tap handler and the start share this one push service; RootWiring sets the handler
    // before it calls startPush.
    const auto push = container.read(pushServiceProvider);
    services.setPushTapHandler = [push](std::function<void(const QString&)> handler) {
        push->setTapHandler(std::move(handler));
    };
    services.startPush = [push] { return startPushService(push); };
    services.desktopAlerts = container.read(desktopNotificationsProvider);

    std::shared_ptr<AppPresence> presence;
    // A failed read leaves presence null and is only logged, so the window still starts without
    // that hook.
    try {
        presence = container.read(appPresenceProvider);
    } catch (const std::exception&) {
        // A window without the web API's address (a test's) has no presence to keep.
        logUiError(QStringLiteral("app presence unavailable"), std::current_exception());
    }
    if (presence)
        services.ensurePresenceRegistered = [presence] {
            // ensureRegistered is awaited in a detached task, so syncServices, which calls this
            // hook, does not wait for it.
            runDetached(registerPresence(presence), QStringLiteral("app presence"));
        };

    std::shared_ptr<ReferralsRepository> referrals;
    try {
        referrals = container.read(referralsRepositoryProvider);
    } catch (const std::exception&) {
        // As for presence: a window without the web API's address records no visits.
        logUiError(QStringLiteral("referrals unavailable"), std::current_exception());
    }
    if (referrals)
        services.recordReferralVisit = [referrals] { return referrals->recordVisit(); };
    // After a recorded visit the member's profile and referral summary are out of date;
    // invalidating them makes both load again.
    services.invalidateReferralViews = [window] {
        window->invalidate(meProvider);
        window->invalidate(referralSummaryProvider);
    };

    services.cadInbox = container.read(cadLinkInboxProvider);
    services.openInBrowser = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.reportError = [](const QString& context, std::exception_ptr error) {
        logUiError(context, error);
    };
    // A link that comes after the client is gone is dropped without an error.
    services.completeSignInLink = [backend](const QUrl& link) {
        if (const auto client = backend.lock())
            runDetached(completeSignIn(client, link), QStringLiteral("sign-in link"));
    };

    if (engine::BinaryMessenger* messenger = hostMessengerOf(container)) {
        services.closePresentationWindows = [messenger] {
            return closeAllDesktopPresentationWindows(*messenger);
        };
        // Read only when there is a host, since appLinksProvider dereferences the messenger. The
        // two callbacks share ownership of AppLinks, whose destructor would take the onLink
        // handler off the channel.
        const auto links = container.read(appLinksProvider);
        services.initialLink = [links] { return links->initialLink(); };
        services.openLinkStream = [links] { return links->stream(); };
        services.tellHostReady = [messenger] { return tellHostReadyForLinks(*messenger); };
    }
    return services;
}

} // namespace dadav
