// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/notifications/desktop_notifications.h"

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"

#include <QLoggingCategory>

#include <exception>
#include <utility>

namespace dadav {

namespace {

Q_LOGGING_CATEGORY(lcDesktopAlerts, "dadav.desktop.alerts")

} // namespace

QString desktopAlertsPreferenceKey(const QString& memberId) {
    return QStringLiteral("desktop_alerts_enabled:") + memberId;
}

DesktopNotifications::DesktopNotifications(std::shared_ptr<Preferences> preferences,
                                           std::function<std::optional<QString>()> signedInMember,
                                           std::function<QCoro::Task<bool>()> permission)
    : m_preferences(std::move(preferences))
    , m_signedInMember(std::move(signedInMember))
    , m_permission(std::move(permission)) {}

QCoro::Task<bool> DesktopNotifications::isEnabledFor(std::optional<QString> memberId) {
    if (!memberId || memberId->isEmpty())
        co_return false;
    try {
        if (!m_preferences->getBool(desktopAlertsPreferenceKey(*memberId)).value_or(false))
            co_return false;
        co_return co_await m_permission();
    } catch (const std::exception& e) {
        qCWarning(lcDesktopAlerts) << "desktop alerts state check failed:" << e.what();
    }
    co_return false;
}

QCoro::Task<bool> DesktopNotifications::enable() {
    const std::optional<QString> member = m_signedInMember();
    if (!member || member->isEmpty())
        co_return false;
    try {
        if (!co_await m_permission())
            co_return false;
        // The member may have changed while the system asked.
        if (m_signedInMember() != member)
            co_return false;
        m_preferences->setBool(desktopAlertsPreferenceKey(*member), true);
        co_return true;
    } catch (const std::exception& e) {
        qCWarning(lcDesktopAlerts) << "desktop alerts enable failed:" << e.what();
    }
    co_return false;
}

QCoro::Task<void> DesktopNotifications::disable() {
    const std::optional<QString> member = m_signedInMember();
    if (member && !member->isEmpty())
        m_preferences->setBool(desktopAlertsPreferenceKey(*member), false);
    co_return;
}

const Provider<bool> desktopAlertPermissionProvider([](Ref&) { return true; },
                                                    {.name = "desktopAlertPermissionProvider"});

const Provider<std::shared_ptr<DesktopNotifications>> desktopNotificationsProvider(
    [](Ref& ref) {
        const bool granted = ref.watch(desktopAlertPermissionProvider);
        return std::make_shared<DesktopNotifications>(
            ref.watch(preferencesProvider),
            // Read at the moment of each call: the service outlives sign-ins.
            [ref]() -> std::optional<QString> {
                return ref.isAlive() ? ref.read(currentUserIdProvider) : std::nullopt;
            },
            [granted]() -> QCoro::Task<bool> { co_return granted; });
    },
    {.name = "desktopNotificationsProvider"});

} // namespace dadav
