// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>

namespace dadav {

// Desktop notifications through org.freedesktop.Notifications on a session bus. A click counts
// only when the service's current owner on the bus sends it, for a notification it showed to this
// instance; the payload never goes over the bus.
class DbusDesktopNotifier final : public QObject, protected QDBusContext, public DesktopNotifier {
    Q_OBJECT

public:
    // `desktopEntry` names the app's desktop entry (the "desktop-entry" hint).
    DbusDesktopNotifier(QDBusConnection bus, QString desktopEntry, QObject* parent = nullptr);
    ~DbusDesktopNotifier() override;

    QCoro::Task<void> initialize(std::function<void(const QString& payload)> onClick) override;
    QCoro::Task<void> show(int id, QString title, QString body, QString payload) override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<void> cancelAll() override;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Shown {
        int id = 0;
        QString payload;
        QString sender; // the bus name that showed it
    };

    QCoro::Task<void> close(uint serverId);

    QDBusConnection m_bus;
    QString m_desktopEntry;
    bool m_connected = false;
    std::function<void(const QString& payload)> m_onClick;
    QHash<uint, Shown> m_byServerId;
    QHash<int, uint> m_serverIds;
};

} // namespace dadav
