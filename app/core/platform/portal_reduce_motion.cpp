// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/portal_reduce_motion.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaType>

namespace dadav {

std::optional<bool> portalFlag(const QVariant& value) {
    QVariant inner = value;
    // A few layers at most; a value that keeps wrapping itself is not a flag.
    for (int layer = 0; layer < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++layer)
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    if (inner.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return inner.toBool();
}

PortalReduceMotion::PortalReduceMotion(QDBusConnection bus) {
    // Without a session bus nobody answers: animations stay on.
    if (!bus.isConnected())
        return;
    auto* settings = new PortalSettings(bus, this);
    connect(settings, &PortalSettings::SettingChanged, this,
            [this](const QString& space, const QString& key, const QDBusVariant& value) {
                if (space != kDesktopInterfaceNamespace || key != kEnableAnimationsKey)
                    return;
                m_changeSeen = true;
                apply(value.variant());
            });
    auto* watcher =
        new QDBusPendingCallWatcher(settings->read(kDesktopInterfaceNamespace, kEnableAnimationsKey), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // A change reported meanwhile is newer than this answer; an error leaves animations on.
        if (m_changeSeen || reply.isError())
            return;
        apply(reply.argumentAt(0));
    });
}

void PortalReduceMotion::apply(const QVariant& enableAnimations) {
    const std::optional<bool> enabled = portalFlag(enableAnimations);
    if (!enabled)
        return;
    const bool disable = !*enabled;
    if (disable == m_disable)
        return;
    m_disable = disable;
    Q_EMIT disableAnimationsChanged(disable);
}

} // namespace dadav
