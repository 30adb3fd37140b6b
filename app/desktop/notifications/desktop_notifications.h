// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Preferences;

// The member's own choice of desktop alerts on this computer.
[[nodiscard]] QString desktopAlertsPreferenceKey(const QString& memberId);

// The desktop alerts of this computer: whether they are on for a member, and turning them on and
// off. The alerts themselves (polling, showing, taps) come with the desktop integration; this keeps
// only the member's choice and the system's permission, the part the settings page switches.
class DesktopNotifications final {
public:
    // `signedInMember` is asked at the moment of each call. `permission` answers whether the system
    // lets this app show alerts (asking the member where the system does so).
    DesktopNotifications(std::shared_ptr<Preferences> preferences,
                         std::function<std::optional<QString>()> signedInMember,
                         std::function<QCoro::Task<bool>()> permission);

    // On in the member's preference and allowed by the system. Never fails: a failure is logged as
    // "desktop alerts state check failed: <error>" and answers false.
    [[nodiscard]] QCoro::Task<bool> isEnabledFor(std::optional<QString> memberId);
    // False when signed out or refused; otherwise stores the choice and answers true (false when
    // another member signed in meanwhile). A failure is logged and answers false.
    [[nodiscard]] QCoro::Task<bool> enable();
    // Stores the member's choice as off. Fails when the choice cannot be stored.
    [[nodiscard]] QCoro::Task<void> disable();

private:
    std::shared_ptr<Preferences> m_preferences;
    std::function<std::optional<QString>()> m_signedInMember;
    std::function<QCoro::Task<bool>()> m_permission;
};

// Whether the system lets this app show desktop alerts. The desktops this edition runs on have no
// per-app notification permission, so it is granted; tests override it to see a refusal.
extern const Provider<bool> desktopAlertPermissionProvider;

// The window's desktop alerts, for the member signed in on the window's backend client.
extern const Provider<std::shared_ptr<DesktopNotifications>> desktopNotificationsProvider;

} // namespace dadav
