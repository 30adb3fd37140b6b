// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/backend/auth_session.h"
#include "core/state/provider.h"
#include "desktop/cad/cad_session.h"
#include "desktop/notifications/desktop_notifications.h"
#include "shell/root/app_links.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class CadLinkInbox;
class ProviderContainer;
class Router;

// What the root view calls outside itself, one function per service, so that tests stand in for
// each. `rootViewServices` fills them from a window's container.
struct RootViewServices {
    QStringList launchArguments;
    // The host of the maker's web site; empty when the configured address has none.
    QString siteHost;
    Clock* clock = &Clock::system();

    std::function<std::optional<AuthUser>()> currentUser;
    // Which sign-in a drawing link is bound to.
    std::shared_ptr<CadSessionSource> cadSessions;

    std::function<void(std::function<void(const QString&)>)> setPushTapHandler;
    // The push service's start and, once it completed, its set-up.
    std::function<QCoro::Task<void>()> startPush;
    std::shared_ptr<DesktopNotifications> desktopAlerts;

    std::function<void()> ensurePresenceRegistered;
    // The referral repository's record of the member's visit; never fails.
    std::function<QCoro::Task<void>()> recordReferralVisit;
    // Drops the member's profile row and referral summary after a visit was recorded.
    std::function<void()> invalidateReferralViews;
    // "closeAll" on the host's presentation windows.
    std::function<QCoro::Task<void>()> closePresentationWindows;

    std::function<QCoro::Task<std::optional<QUrl>>()> initialLink;
    // The stream of handed-over links; throws when there is no link service.
    std::function<AppLinkStream()> openLinkStream;
    std::function<QCoro::Task<void>()> tellHostReady;
    // A sign-in callback goes to the backend client, which completes only a sign-in it started.
    std::function<void(const QUrl&)> completeSignInLink;

    std::shared_ptr<CadLinkInbox> cadInbox;
    std::function<void(const QUrl&)> openInBrowser;
    // Failures that are only reported (information level).
    std::function<void(const QString& context, std::exception_ptr error)> reportError;
};

// The window's launch arguments as the host gave them (empty when none); start-up overrides it.
extern const Provider<QStringList> launchArgumentsProvider;
// The window's link service over its engine's messenger.
extern const Provider<std::shared_ptr<AppLinks>> appLinksProvider;

// The services of the window that `container` serves.
[[nodiscard]] RootViewServices rootViewServices(ProviderContainer& container);

// The wiring that exists once per main window: where notification and alert taps lead, how links
// and launch arguments are opened, when the host may hand further links over, and which services
// follow the signed-in member. No widgets; DadavApp owns it.
class RootWiring final : public QObject {
    Q_OBJECT
public:
    RootWiring(std::shared_ptr<Router> router, RootViewServices services, QObject* parent = nullptr);
    ~RootWiring() override;

    // Once, after the first frame: tap handlers, the push service, the deep-link start, a sync.
    void start();
    // Brings the per-account services in step with the signed-in member; after every auth event.
    void syncServices();
    // Back in the foreground.
    void onForeground();

    // Where a tapped notification or alert leads: a web address, a route, or a relative path.
    void openNotificationUrl(const QString& text);
    void handleIncomingLink(const QUrl& link);

    [[nodiscard]] std::optional<QString> presentationOwner() const { return m_presentationOwner; }
    [[nodiscard]] int presentationGeneration() const { return m_presentationGeneration; }
    [[nodiscard]] bool subscribedToLinks() const { return m_linkSubscription.has_value(); }

    // How long a failed close of the presentation windows waits before its one retry.
    static constexpr std::chrono::milliseconds kCloseRetryDelay{150};

private:
    QCoro::Task<void> recordReferralVisit();
    QCoro::Task<void> closePresentationsForAccount(std::optional<QString> member, int generation);
    QCoro::Task<void> initDeepLinks();
    void openDrawing(const QString& drawingId);
    [[nodiscard]] std::optional<QString> drawingIdOf(const QUrl& link) const;
    [[nodiscard]] std::optional<QString> currentMember() const;

    std::shared_ptr<Router> m_router;
    RootViewServices m_services;
    std::optional<QString> m_lastSyncedMember;
    std::optional<QString> m_presentationOwner;
    int m_presentationGeneration = 0;
    std::optional<AppLinkStream::Subscription> m_linkSubscription;
};

} // namespace dadav
