// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/dbus_desktop_notifier.h"
#include "desktop/background/desktop_background_providers.h"
#include "desktop/channels/host_channels.h"
#include "desktop/notifications/desktop_notifications.h"
#include "features/creators/creators_providers.h"
#include "features/inbox/inbox_repository.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/market/market_providers.h"
#include "features/messages/messages_providers.h"
#include "features/messages/messages_repository.h"
#include "features/profile/profile_providers.h"
#include "features/profile/profile_repository.h"
#include "features/social/social_providers.h"

#include <QDBusConnection>

namespace dadav {

namespace {

// The desktop entry that the host names for this app.
const QString kDesktopEntry = QStringLiteral("Dunmarrow.DADAV.DesktopPreview");
const QString kDesktopWindowChannel = QStringLiteral("app.dadav/desktop_window");

// Feed alerts need the background setting, a profile and its notifEmail flag; if one is missing,
// the answer is off and creatorVideoAlerts is not asked. Errors pass through to pollOnce, which
// also treats them as off. The isAlive check comes first because the operations hold copies of the
// ref that can outlast the provider.
QCoro::Task<DesktopFeedPreferences> readFeedPreferences(Ref ref) {
    if (!ref.isAlive() || !co_await ref.readFuture(desktopBackgroundEnabledProvider))
        co_return DesktopFeedPreferences::off();
    const std::shared_ptr<ProfileRepository> profiles = ref.read(profileRepositoryProvider);
    const std::optional<Me> me = co_await profiles->me();
    if (!me || !me->notifEmail())
        co_return DesktopFeedPreferences::off();
    const bool creatorVideos = co_await profiles->creatorVideoAlerts();
    co_return DesktopFeedPreferences{.feedEnabled = true, .creatorVideos = creatorVideos};
}

// The inbox without stamping it seen, then one message row per recent incoming message.
QCoro::Task<std::vector<ActivityItem>> loadActivity(Ref ref) {
    const std::shared_ptr<InboxRepository> inbox = ref.read(inboxRepositoryProvider);
    const std::shared_ptr<MessagesRepository> messages = ref.read(messagesRepositoryProvider);
    // Both requests start before either is awaited, so they run side by side. If one fails the
    // whole load fails, and pollOnce counts it as one failure instead of working with half an
    // inbox.
    const SharedFuture<std::vector<ActivityItem>> activity = share(inbox->activity(false));
    const SharedFuture<std::vector<IncomingMessage>> incoming = share(messages->recentIncoming());
    std::vector<ActivityItem> items = co_await activity;
    const std::vector<IncomingMessage> recent = co_await incoming;
    for (const IncomingMessage& message : recent) {
        // The message's own id and time go into the row, so a second message in the same
        // conversation gets its own key in the poll and can alert again. The route names the
        // conversation, which is what a click on a single message opens.
        items.push_back({.type = ActivityType::message,
                         .id = message.id,
                         .subject = QStringLiteral("Message"),
                         .subtitle = QStringLiteral("from "),
                         .body = QString(),
                         .route = QStringLiteral("/messages/") + message.conversationId,
                         .createdAt = message.createdAt,
                         .unread = message.unread});
    }
    co_return items;
}

// The host's reply value is dropped; only the end of the call matters, and handleTap limits how
// long it waits for that.
QCoro::Task<void> activateMainWindow(Ref ref) {
    engine::BinaryMessenger* messenger = ref.read(hostMessengerProvider);
    (void)co_await callHost(*messenger, kDesktopWindowChannel, QStringLiteral("activate"),
                            engine::EncodableValue());
}

// Waits for the initialisation first, so the notifier is not asked to cancel before it is set up.
// If the service is already gone, there is no attempt to join and the cancel goes out directly.
QCoro::Task<void> cancelAllWhenReady(std::shared_ptr<DesktopNotifier> notifier,
                                     std::shared_ptr<DesktopNotifications> alerts) {
    if (alerts)
        co_await alerts->ensureReady();
    co_await notifier->cancelAll();
}

} // namespace

void refreshDesktopAlertRoute(const Ref& ref, const QString& route) {
    ref.invalidate(inboxCountsProvider);
    // The query is cut off and empty parts are skipped: "/creators?v=abc" gives "creators", and
    // "/vault/a1/maintenance" gives "vault", "a1" and "maintenance". A route of "/" gives nothing,
    // so only the counts are refreshed.
    const QStringList segments =
        route.section(QLatin1Char('?'), 0, 0).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return;
    const QString& first = segments.front();
    if (first == QLatin1String("inbox")) {
        // Only the list is left to mark here, as the counts were invalidated above for every
        // route.
        ref.invalidate(inboxActivityProvider);
    } else if (first == QLatin1String("messages") && segments.back() == QLatin1String("friends")) {
        // This case has to come before the general one for messages, which would otherwise take
        // "friends" for a conversation id.
        ref.invalidate(friendsProvider);
    } else if (first == QLatin1String("messages") && segments.size() >= 2) {
        // segments[1] is the conversation id; the size check in the condition guards this access.
        // The list is marked along with the thread.
        ref.invalidate(threadProvider(segments[1]));
        ref.invalidate(conversationsProvider);
    } else if (first == QLatin1String("creators")) {
        ref.invalidate(creatorFeedProvider);
    } else if (route == QLatin1String("/market/drops")) {
        // Compared as a whole route, so other paths below "/market" mark nothing beyond the
        // counts.
        ref.invalidate(dropsProvider);
        ref.invalidate(followedBrandsProvider);
    } else if (first == QLatin1String("vault") && segments.size() == 3 &&
               segments[2] == QLatin1String("maintenance")) {
        // Only the reminders of the item named in the route are marked, so those of other items
        // keep their data.
        ref.invalidate(maintenanceRemindersProvider(segments[1]));
    }
}

const Provider<std::shared_ptr<DesktopNotifier>> desktopNotifierProvider(
    [](Ref&) -> std::shared_ptr<DesktopNotifier> {
        return std::make_shared<DbusDesktopNotifier>(QDBusConnection::sessionBus(), kDesktopEntry);
    },
    {.name = "desktopNotifierProvider"});

const Provider<DesktopAlertPermission> desktopAlertPermissionProvider(
    [](Ref&) -> DesktopAlertPermission { return []() -> QCoro::Task<bool> { co_return true; }; },
    {.name = "desktopAlertPermissionProvider"});

const Provider<std::shared_ptr<DesktopNotifications>> desktopNotificationsProvider(
    [](Ref& ref) {
        const std::shared_ptr<DesktopNotifier> notifier = ref.watch(desktopNotifierProvider);
        const DesktopAlertPermission permission = ref.watch(desktopAlertPermissionProvider);
        // The click handler reaches the service that the operations below belong to.
        auto service = std::make_shared<std::weak_ptr<DesktopNotifications>>();

        DesktopNotificationOps ops;
        // The ref is copied into the operation, which may run long after this function has
        // returned; loadActivity reads the repositories anew on each poll.
        ops.loadActivity = [ref] { return loadActivity(ref); };
        ops.show = [notifier](int id, QString title, QString body, QString payload) {
            return notifier->show(id, std::move(title), std::move(body), std::move(payload));
        };
        ops.cancelNotification = [notifier](int id) { return notifier->cancel(id); };
        // The cell holds the service weakly. The service owns these operations, so a strong
        // pointer in them would form a cycle and it would never be freed.
        ops.cancelAll = [notifier, service] { return cancelAllWhenReady(notifier, service->lock()); };
        ops.initialize = [notifier, service] {
            // Each attempt passes the click handler again, so a retry after a failure is wired up
            // too. A click that arrives after the service is gone is ignored.
            return notifier->initialize([service](const QString& payload) {
                if (auto self = service->lock())
                    runDetached(self->handleTap(payload), QStringLiteral("desktop alert tap"));
            });
        };
        // Asking for permission and checking it use the same function, so an override of the
        // permission provider governs enable, isEnabled and the polls alike.
        ops.requestPermission = permission;
        ops.hasPermission = permission;
        ops.activateWindow = [ref] { return activateMainWindow(ref); };
        ops.refreshRoute = [ref](const QString& route) {
            // A click can still be in progress when the provider is disposed, and the ref must not
            // be used after that.
            if (ref.isAlive())
                refreshDesktopAlertRoute(ref, route);
        };
        ops.feedPreferences = [ref] { return readFeedPreferences(ref); };

        // The cell is filled directly after construction and before the first attempt starts, so
        // the operations can already reach the service when they run.
        auto alerts = std::make_shared<DesktopNotifications>(std::move(ops), ref.watch(preferencesProvider),
                                                             *ref.watch(desktopClockProvider),
                                                             AppConfig::current().siteUrl);
        *service = alerts;
        // The callback owns a reference, so the service still exists when it is disposed, even if
        // no one else holds it.
        ref.onDispose([alerts] { alerts->dispose(); });
        // A first attempt that fails is tried again by the next use.
        auto firstAttempt = [](std::shared_ptr<DesktopNotifications> self) -> QCoro::Task<void> {
            try {
                co_await self->ensureReady();
            } catch (...) {
            }
        };
        // Detached, so the provider returns the service without waiting for the notification
        // facility. Callers that need it ready join the same attempt through ensureReady.
        runDetached(firstAttempt(alerts), QStringLiteral("desktop alerts"));
        return alerts;
    },
    {.name = "desktopNotificationsProvider"});

} // namespace dadav
