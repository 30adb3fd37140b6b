// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/state/provider.h"
#include "desktop/notifications/desktop_feed_alerts.h"
#include "features/inbox/inbox_activity.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace dadav {

class DesktopNotifier;
class Preferences;

// What the alerts need of the platform, the backend and the window. Each operation may fail; the
// service bounds every wait itself.
struct DesktopNotificationOps {
    std::function<QCoro::Task<std::vector<ActivityItem>>()> loadActivity;
    // Completes once the notification is on screen.
    std::function<QCoro::Task<void>(int id, QString title, QString body, QString payload)> show;
    std::function<QCoro::Task<void>(int id)> cancelNotification;
    std::function<QCoro::Task<void>()> cancelAll;
    // One attempt at initialising the notification facility; the service keeps the attempt that
    // succeeded and starts a new one after a failure.
    std::function<QCoro::Task<void>()> initialize;
    std::function<QCoro::Task<bool>()> requestPermission;
    std::function<QCoro::Task<bool>()> hasPermission;
    std::function<QCoro::Task<void>()> activateWindow;
    // Marks the data behind a route as stale.
    std::function<void(const QString& route)> refreshRoute;
    std::function<QCoro::Task<DesktopFeedPreferences>()> feedPreferences;
};

// A notification that was not shown within its limit.
class DesktopAlertTimeout : public std::runtime_error {
public:
    DesktopAlertTimeout()
        : std::runtime_error("desktop alert delivery timed out") {}
};

// The desktop alerts of the main window: while a member who turned them on is signed in, polls
// their activity every minute (longer after failures) and shows one notification for what is new;
// a click brings the window forward, refreshes the data behind the alert's screen and opens it.
// Every account change, enable, disable and dispose starts a new generation, and older work stops
// at its next check. Lives in a shared_ptr; timers hold it weakly.
class DesktopNotifications final : public std::enable_shared_from_this<DesktopNotifications> {
public:
    static constexpr std::chrono::seconds kLimit{15};
    static constexpr std::chrono::seconds kActivationLimit{2};

    // `siteUrl` is the maker's web site, whose creators links open a video.
    DesktopNotifications(DesktopNotificationOps ops, std::shared_ptr<Preferences> preferences, Clock& clock,
                         QString siteUrl);

    // "desktop_alerts_enabled:" + member id.
    [[nodiscard]] static QString prefKey(const QString& memberId);
    // The route a clicked notification opens for `memberId`, or none: the payload must be this
    // member's and name one of the alerts' own routes. Throws only on faults other than bad JSON.
    [[nodiscard]] static std::optional<QString> routeForTap(const std::optional<QString>& payload,
                                                            const std::optional<QString>& memberId);

    // Switches to a member (none: signed out); alerts of the previous member are removed.
    [[nodiscard]] QCoro::Task<void> setAccount(std::optional<QString> memberId);
    [[nodiscard]] QCoro::Task<bool> isEnabled();
    // True when alerts are now on for the member.
    [[nodiscard]] QCoro::Task<bool> enable();
    // Fails when the choice cannot be stored.
    [[nodiscard]] QCoro::Task<void> disable();
    // One poll after any poll already running.
    [[nodiscard]] QCoro::Task<void> poll();
    [[nodiscard]] QCoro::Task<void> handleTap(std::optional<QString> payload);
    // The one initialisation of the notification facility, started again after a failure.
    [[nodiscard]] QCoro::Task<void> ensureReady();
    void dispose();

    [[nodiscard]] const std::optional<QString>& userId() const { return m_userId; }

    // Opens a route; installed by the root view.
    std::function<void(const QString& route)> onNavigate;
    Clock::Duration pollInterval = std::chrono::seconds(60);

private:
    [[nodiscard]] bool stale(const std::optional<QString>& member, int generation) const;
    [[nodiscard]] bool storedOn(const QString& member) const;
    void reset();
    QCoro::Task<void> clear();
    QCoro::Task<void> run();
    void schedule();
    static QCoro::Task<void> fire(std::weak_ptr<DesktopNotifications> weak, Clock* clock,
                                  Clock::Duration delay, int generation);
    QCoro::Task<void> pollOnce();
    QCoro::Task<void> deliver(const QString& member, int generation,
                              const std::vector<ActivityItem>& candidates,
                              const std::vector<DesktopFeedAlert>& pendingFeed);
    void cancel(int id);
    void countFailure(const QString& prefix, const QString& error);
    void rememberFeed(const QString& member, const std::vector<DesktopFeedAlert>& alerts);

    DesktopNotificationOps m_ops;
    std::shared_ptr<Preferences> m_preferences;
    Clock* m_clock;
    QString m_siteUrl;
    DesktopFeedAlerts m_feedAlerts;
    std::optional<QString> m_userId;
    std::optional<QSet<QString>> m_known;
    int m_generation = 0;
    int m_failures = 0;
    int m_nextId = 1;
    SharedFuture<void> m_pollChain = SharedFuture<void>::ready();
    std::optional<SharedFuture<void>> m_ready;
};

// The system's desktop notifications (the session bus's notification service); tests override it.
extern const Provider<std::shared_ptr<DesktopNotifier>> desktopNotifierProvider;

// Whether the system lets this app show desktop alerts. The desktops this edition runs on ask no
// permission, so it answers true at once; tests override it to see a refusal or a slow answer.
using DesktopAlertPermission = std::function<QCoro::Task<bool>()>;
extern const Provider<DesktopAlertPermission> desktopAlertPermissionProvider;

// Marks the data behind an alert's route as stale: the inbox counts always, and by the route the
// inbox list ("/inbox"), the conversation and the conversation list ("/messages/<id>"), the friends
// list ("/messages/friends") or the item's care reminders ("/vault/<id>/maintenance"). The
// creators' feed ("/creators") and the drops with the followed brands ("/market/drops") have their
// places in it, empty until those features bind their providers.
void refreshDesktopAlertRoute(const Ref& ref, const QString& route);

// The window's one desktop alerts service, over the notifier, the member's inbox and the host's
// window. Creating it starts the notification facility at once; disposing it disposes the service.
extern const Provider<std::shared_ptr<DesktopNotifications>> desktopNotificationsProvider;

} // namespace dadav
