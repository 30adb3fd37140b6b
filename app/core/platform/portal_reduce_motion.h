// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/reduce_motion.h"

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

namespace dadav {

inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline constexpr const char* kPortalSettingsInterface = "org.freedesktop.portal.Settings";
inline const QString kDesktopInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
inline const QString kEnableAnimationsKey = QStringLiteral("enable-animations");

// The settings portal's calls and its change signal (named as on the bus, which is how Qt matches it).
class PortalSettings final : public QDBusAbstractInterface {
    Q_OBJECT

public:
    PortalSettings(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(kPortalService, kPortalPath, kPortalSettingsInterface, bus, parent) {}

    [[nodiscard]] QDBusPendingCall read(const QString& space, const QString& key) {
        return asyncCall(QStringLiteral("Read"), space, key);
    }

Q_SIGNALS:
    void SettingChanged(const QString& space, const QString& key, const QDBusVariant& value);
};

// A flag as the portal sends it: Read wraps the value in one variant more than SettingChanged does,
// so every layer is opened. None when it is not a flag.
[[nodiscard]] std::optional<bool> portalFlag(const QVariant& value);

// The desktop's "enable-animations" through the settings portal, read once and then followed.
class PortalReduceMotion final : public ReduceMotion {
    Q_OBJECT

public:
    explicit PortalReduceMotion(QDBusConnection bus = QDBusConnection::sessionBus());

    [[nodiscard]] bool disableAnimations() const override { return m_disable; }

private:
    void apply(const QVariant& enableAnimations);

    bool m_disable = false;
    bool m_changeSeen = false;
};

} // namespace dadav
