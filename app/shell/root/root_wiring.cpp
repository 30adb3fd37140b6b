// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/root/root_wiring.h"

#include "core/async/detached.h"
#include "core/router/router.h"
#include "desktop/cad/cad_link_inbox.h"
#include "desktop/cad/cad_project_link.h"
#include "routes/app_destinations.h"

#include <QPointer>

namespace dadav {

namespace {

// Connects links, notification taps and account changes to the router and the per-account
// services. start() installs the tap handlers, starts the push service and the deep links, then
// calls syncServices(), which runs again on every auth event and so must bear repetition. Incoming
// links go through handleIncomingLink, notification targets through openNotificationUrl, and both
// end in a router location unless another service takes them. The coroutines run detached and can
// outlive this object: after each wait they check a QPointer, and the member too where the result
// belongs to an account.
const QString kSketchToCadPath = QStringLiteral("/sketch-to-cad");
const QString kCloseContext = QStringLiteral("closing desktop presentation windows");

// The hosts of app links whose host is the first segment of the in-app path.
bool hostIsPathSegment(const QString& host) {
    return host == QLatin1String("p") || host == QLatin1String("k") || host == QLatin1String("w") ||
           host == QLatin1String("r");
}

bool isSignInCallback(const QUrl& link) {
    return link.scheme() == QLatin1String("dadav") && link.host() == QLatin1String("login-callback");
}

} // namespace

RootWiring::RootWiring(std::shared_ptr<Router> router, RootViewServices services, QObject* parent)
    : QObject(parent)
    , m_router(std::move(router))
    , m_services(std::move(services)) {}

RootWiring::~RootWiring() {
    // Stops delivery before the members go away.
    if (m_linkSubscription)
        m_linkSubscription->close();
}

// A missing currentUser hook counts as signed out.
std::optional<QString> RootWiring::currentMember() const {
    const auto user = m_services.currentUser ? m_services.currentUser() : std::nullopt;
    if (!user)
        return std::nullopt;
    return user->id;
}

void RootWiring::start() {
    const QPointer<RootWiring> self(this);
    const auto openTarget = [self](const QString& text) {
        if (self)
            self->openNotificationUrl(text);
    };
    // Set before the push service starts, so a tap reported during its start already has a target.
    if (m_services.setPushTapHandler)
        m_services.setPushTapHandler(openTarget);
    if (m_services.startPush)
        runDetached(m_services.startPush(), QStringLiteral("push service start"));
    runDetached(initDeepLinks(), QStringLiteral("deep links"));
    if (m_services.desktopAlerts)
        m_services.desktopAlerts->onNavigate = openTarget;
    syncServices();
}

void RootWiring::syncServices() {
    if (m_services.ensurePresenceRegistered)
        m_services.ensurePresenceRegistered();

    const std::optional<QString> member = currentMember();
    // Signing out stores none, so the sequence A, none, A records a visit for A twice, while
    // repeated events for A record only one.
    if (member != m_lastSyncedMember) {
        m_lastSyncedMember = member;
        if (member)
            runDetached(recordReferralVisit(), QStringLiteral("referral visit"));
    }

    // While signed out every sync closes the windows again; for a member, until one close worked.
    if (!member || member != m_presentationOwner) {
        // The owner is set again only by a close that worked. Raising the generation makes older
        // runs stale: if A's run (1) is still waiting when B signs in (2), it stops at its next
        // isCurrent().
        m_presentationOwner.reset();
        ++m_presentationGeneration;
        runDetached(closePresentationsForAccount(member, m_presentationGeneration),
                    QStringLiteral("presentation windows"));
    }

    if (m_services.desktopAlerts)
        runDetached(m_services.desktopAlerts->setAccount(member), QStringLiteral("desktop alerts account"));
}

void RootWiring::onForeground() {
    // Records a visit at each return to the foreground, without the member comparison that
    // syncServices makes.
    runDetached(recordReferralVisit(), QStringLiteral("referral visit"));
}

QCoro::Task<void> RootWiring::recordReferralVisit() {
    const auto member = currentMember();
    if (!member || !m_services.recordReferralVisit)
        co_return;
    const QPointer<RootWiring> self(this);
    // A copy, so the callable stays alive during the wait even if this object is destroyed.
    const auto record = m_services.recordReferralVisit;
    co_await record();
    // If the member changed during the request, the views belong to someone else and are left
    // alone.
    if (!self || self->currentMember() != member)
        co_return;
    if (self->m_services.invalidateReferralViews)
        self->m_services.invalidateReferralViews();
}

// Closes the presentation windows in at most two attempts, and records the member as their owner
// only if the run is still the current one.
QCoro::Task<void> RootWiring::closePresentationsForAccount(std::optional<QString> member, int generation) {
    const QPointer<RootWiring> self(this);
    const auto isCurrent = [self, member, generation] {
        return self && self->m_presentationGeneration == generation && self->currentMember() == member;
    };
    // Both are copied out of m_services because this object may be gone after a wait; the clock
    // itself must outlive the task.
    const auto close = m_services.closePresentationWindows;
    Clock* clock = m_services.clock;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!isCurrent())
            co_return;
        // The exception is kept for later because co_await is not allowed inside a catch block,
        // and the retry has to sleep.
        std::exception_ptr failure;
        try {
            if (close)
                co_await close();
        } catch (...) {
            failure = std::current_exception();
        }
        // Without a close hook there is nothing to fail, so this counts as a success.
        if (!failure) {
            if (isCurrent())
                self->m_presentationOwner = member;
            co_return;
        }
        if (!isCurrent())
            co_return;
        // The first failure waits for kCloseRetryDelay and tries again; the second is reported and
        // ends the loop. The owner then stays unset, so the next syncServices() starts over.
        if (attempt == 1) {
            co_await clock->sleep(kCloseRetryDelay);
            continue;
        }
        if (self->m_services.reportError)
            self->m_services.reportError(kCloseContext, failure);
    }
}

// Opens the launch link or drawing first, then subscribes to later links, and tells the host
// "ready" last, so that links handed over after that find a listener.
QCoro::Task<void> RootWiring::initDeepLinks() {
    const QPointer<RootWiring> self(this);
    CadInitialLaunch launch;
    try {
        const auto lookup = m_services.initialLink;
        InitialLinkLookup initialLink = [lookup]() -> QCoro::Task<std::optional<QUrl>> {
            if (!lookup)
                co_return std::nullopt;
            co_return co_await lookup();
        };
        // Copies, since they are moved into the lookup and m_services must keep its own; siteHost
        // is needed again for each later link.
        QStringList arguments = m_services.launchArguments;
        QString siteHost = m_services.siteHost;
        auto resolving =
            resolveCadInitialLaunch(std::move(arguments), std::move(initialLink), std::move(siteHost));
        launch = co_await std::move(resolving);
    } catch (...) {
        // A failed lookup withholds "ready"; the stream is still followed.
        launch.initialLinkFailed = true;
    }
    // The lookup may have taken longer than the window lived; the members are used directly from
    // here on.
    if (!self)
        co_return;

    try {
        if (launch.link)
            handleIncomingLink(*launch.link);
        else if (launch.drawingId)
            openDrawing(*launch.drawingId);
    } catch (...) {
        // Opening the first link is best effort; it does not hold "ready" back.
    }

    auto subscription = tryListenForAppLinks(
        [this] {
            if (!m_services.openLinkStream)
                throw std::runtime_error("no link service");
            return m_services.openLinkStream();
        },
        [self](const QUrl& link) {
            if (self)
                self->handleIncomingLink(link);
        });
    if (subscription)
        m_linkSubscription.emplace(std::move(*subscription));

    // "Ready" needs both an answered lookup and a live subscription.
    if (launch.initialLinkFailed || !m_linkSubscription || !m_services.tellHostReady)
        co_return;
    // Any failure other than "not implemented" is the caller's (the detached task's report).
    co_await m_services.tellHostReady();
}

// The order matters: a sign-in callback is taken first, so it never reaches the router, then
// drawing links, and only the rest become in-app locations.
void RootWiring::handleIncomingLink(const QUrl& link) {
    if (isSignInCallback(link)) {
        if (m_services.completeSignInLink)
            m_services.completeSignInLink(link);
        return;
    }
    if (const auto drawing = drawingIdOf(link)) {
        openDrawing(*drawing);
        return;
    }
    // Going elsewhere gives up a drawing that waits for sign-in; the two cases above return before
    // this.
    if (m_services.cadInbox)
        m_services.cadInbox->cancelPendingSignIn();

    QString path;
    if (link.scheme() == QLatin1String("dadav") && hostIsPathSegment(link.host()))
        path = QLatin1Char('/') + link.host() + link.path(QUrl::FullyEncoded);
    else {
        path = link.path(QUrl::FullyEncoded);
        if (path.isEmpty() || path == QLatin1String("/"))
            path = QStringLiteral("/start");
    }
    QString location = path;
    if (link.hasQuery())
        location += QLatin1Char('?') + link.query(QUrl::FullyEncoded);
    if (link.hasFragment())
        location += QLatin1Char('#') + link.fragment(QUrl::FullyEncoded);
    m_router->go(canonicalAppDestination(location));
}

std::optional<QString> RootWiring::drawingIdOf(const QUrl& link) const {
    return cadDrawingIdFromLink(link, m_services.siteHost);
}

void RootWiring::openDrawing(const QString& drawingId) {
    if (m_services.cadInbox) {
        const auto cad = m_services.cadSessions ? m_services.cadSessions->current() : std::nullopt;
        // Looked up only when there is no CAD session, to tell a member without one from someone
        // signed out or anonymous.
        const auto user = cad || !m_services.currentUser ? std::nullopt : m_services.currentUser();
        if (cad)
            m_services.cadInbox->push(drawingId, false, cad->userId, cad->sessionId);
        else if (user && !user->isAnonymous)
            // Signed in, but the token yields no CAD session.
            m_services.cadInbox->push(drawingId, false, user->id, QString());
        else
            m_services.cadInbox->push(drawingId, true, std::nullopt, std::nullopt);
    }
    // The inbox is filled before the move, so the drawing is already there when the page opens.
    m_router->go(kSketchToCadPath);
}

void RootWiring::openNotificationUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // A web address that goIfInternalLink does not take as the app's own goes to the browser.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        if (!goIfInternalLink(*m_router, url, m_services.siteHost) && m_services.openInBrowser)
            m_services.openInBrowser(url);
        return;
    }
    // Only a text without scheme and authority, such as "/inbox", is made canonical; anything else
    // reaches the router unchanged.
    QString target = text;
    if (url.isValid() && url.scheme().isEmpty() && url.authority().isEmpty())
        target = canonicalAppDestination(text);
    m_router->go(target);
}

} // namespace dadav
