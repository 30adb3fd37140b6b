// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/dbus_desktop_notifier.h"

#include "core/platform/dbus_call.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

#include <stdexcept>
#include <utility>

namespace dadav {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

class NotifierError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reply message of a call, once it is in; an error answer throws.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage call) {
    QDBusMessage reply = co_await callDbus(std::move(bus), std::move(call));
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw NotifierError(reply.errorMessage().isEmpty() ? reply.errorName().toStdString()
                                                           : reply.errorMessage().toStdString());
    co_return reply;
}

} // namespace

DbusDesktopNotifier::DbusDesktopNotifier(QDBusConnection bus, QString desktopEntry, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_desktopEntry(std::move(desktopEntry)) {}

DbusDesktopNotifier::~DbusDesktopNotifier() = default;

QCoro::Task<void> DbusDesktopNotifier::initialize(std::function<void(const QString& payload)> onClick) {
    const auto failed = [] { return NotifierError("notification plugin failed to initialize"); };
    if (!m_bus.isConnected() || !m_bus.interface())
        throw failed();
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << kService;
    QDBusMessage reply;
    try {
        reply = co_await callAsync(m_bus, ask);
    } catch (const NotifierError&) {
        throw failed();
    }
    if (reply.arguments().isEmpty() || !reply.arguments().constFirst().toBool())
        throw failed();
    m_onClick = std::move(onClick);
    if (!m_connected) {
        // Any sender: the slots compare it with the service that showed the notification.
        const bool invoked = m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"),
                                           this, SLOT(onActionInvoked(uint, QString)));
        const bool closed = m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"),
                                          this, SLOT(onNotificationClosed(uint, uint)));
        if (!invoked || !closed)
            throw failed();
        m_connected = true;
    }
}

QCoro::Task<void> DbusDesktopNotifier::show(int id, QString title, QString body, QString payload) {
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_desktopEntry}};
    notify << QStringLiteral("DADAV") << uint(0) << QString() << title << body
           << QStringList{QStringLiteral("default"), QString()} << hints << qint32(0);
    const QDBusMessage reply = co_await callAsync(m_bus, notify);
    if (reply.arguments().isEmpty())
        throw NotifierError("the notification service gave no id");
    const uint serverId = reply.arguments().constFirst().toUInt();
    m_byServerId.insert(serverId, Shown{id, std::move(payload), reply.service()});
    m_serverIds.insert(id, serverId);
}

QCoro::Task<void> DbusDesktopNotifier::cancel(int id) {
    const auto found = m_serverIds.constFind(id);
    if (found == m_serverIds.constEnd())
        co_return;
    const uint serverId = *found;
    m_serverIds.erase(found);
    m_byServerId.remove(serverId);
    co_await close(serverId);
}

QCoro::Task<void> DbusDesktopNotifier::cancelAll() {
    const QList<uint> ids = m_serverIds.values();
    m_serverIds.clear();
    m_byServerId.clear();
    for (const uint serverId : ids)
        co_await close(serverId);
}

QCoro::Task<void> DbusDesktopNotifier::close(uint serverId) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << serverId;
    co_await callAsync(m_bus, call);
}

void DbusDesktopNotifier::onActionInvoked(uint serverId, const QString& actionKey) {
    const auto found = m_byServerId.constFind(serverId);
    // Only the service that showed this notification to us can report its click.
    if (found == m_byServerId.constEnd() || !calledFromDBus() || message().service() != found->sender)
        return;
    if (actionKey != QLatin1String("default") || !m_onClick)
        return;
    m_onClick(found->payload);
}

void DbusDesktopNotifier::onNotificationClosed(uint serverId, uint /*reason*/) {
    const auto found = m_byServerId.constFind(serverId);
    if (found == m_byServerId.constEnd() || !calledFromDBus() || message().service() != found->sender)
        return;
    // Closed by a click as well: the click's signal comes first, so it has been handled.
    m_serverIds.remove(found->id);
    m_byServerId.erase(found);
}

} // namespace dadav
