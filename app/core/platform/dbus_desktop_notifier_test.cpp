// SPDX-License-Identifier: GPL-3.0-or-later
// The notifier against a small notification service of our own on a private session bus.
#include "core/platform/dbus_desktop_notifier.h"

#include "testing/private_bus.h"
#include "testing/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::runTask;

const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Answers Notify with its own ids (from 41 up) and records every call.
class NotificationServer final : public QDBusVirtualObject {
public:
    explicit NotificationServer(QDBusConnection bus)
        : m_bus(std::move(bus)) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        if (message.member() == QLatin1String("Notify")) {
            connection.send(message.createReply(QVariant::fromValue(uint(m_nextId++))));
            return true;
        }
        if (message.member() == QLatin1String("CloseNotification")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

    [[nodiscard]] std::vector<QDBusMessage> callsOf(const char* member) const {
        std::vector<QDBusMessage> found;
        for (const QDBusMessage& call : calls) {
            if (call.member() == QLatin1String(member))
                found.push_back(call);
        }
        return found;
    }

    std::vector<QDBusMessage> calls;

private:
    QDBusConnection m_bus;
    uint m_nextId = 41;
};

void sendActionInvoked(QDBusConnection& from, uint serverId, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << serverId << action;
    from.send(signal);
}

TEST(DbusDesktopNotifier, ShowsPlainNotificationsAndTakesClicksOnlyFromTheServiceThatShowedThem) {
    test::PrivateBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    QDBusConnection app = bus.connect(QStringLiteral("alerts-test-app"));
    QDBusConnection service = bus.connect(QStringLiteral("alerts-test-service"));
    QDBusConnection stranger = bus.connect(QStringLiteral("alerts-test-stranger"));
    ASSERT_TRUE(app.isConnected() && service.isConnected() && stranger.isConnected());

    DbusDesktopNotifier notifier(app, QStringLiteral("Dunmarrow.DADAV.DesktopPreview"));
    QStringList clicked;
    const auto onClick = [&](const QString& payload) { clicked.append(payload); };
    try {
        runTask(notifier.initialize(onClick));
        FAIL() << "no notification service on the bus yet";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "notification plugin failed to initialize");
    }

    NotificationServer server(service);
    ASSERT_TRUE(service.registerVirtualObject(kPath, &server));
    ASSERT_TRUE(service.registerService(kName));
    runTask(notifier.initialize(onClick)); // the next attempt finds it

    const QString payload = QStringLiteral(R"({"uid":"member-1","route":"/inbox"})");
    runTask(notifier.show(1, QStringLiteral("DADAV"), QStringLiteral("New message"), payload));
    runTask(notifier.show(2, QStringLiteral("Spring drop"), QStringLiteral("Knives out"),
                          QStringLiteral("second")));
    const auto notifies = server.callsOf("Notify");
    ASSERT_EQ(notifies.size(), 2u);
    const QList<QVariant> args = notifies[0].arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("DADAV"));
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[2].toString(), QString()) << "no icon";
    EXPECT_EQ(args[3].toString(), QStringLiteral("DADAV"));
    EXPECT_EQ(args[4].toString(), QStringLiteral("New message"));
    EXPECT_EQ(args[5].toStringList(), (QStringList{QStringLiteral("default"), QString()}));
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("Dunmarrow.DADAV.DesktopPreview"));
    EXPECT_EQ(args[7].toInt(), 0) << "no expiry";
    for (const QVariant& arg : args)
        EXPECT_FALSE(arg.toString().contains(QLatin1String("member-1")))
            << "the payload stays in the process";

    // A click sent by anyone but the service, or naming a notification it did not show us, is ignored.
    sendActionInvoked(stranger, 41, QStringLiteral("default"));
    sendActionInvoked(service, 99, QStringLiteral("default"));
    sendActionInvoked(service, 41, QStringLiteral("default"));
    ASSERT_TRUE(processEventsUntil([&] { return !clicked.isEmpty(); }, 5s));
    EXPECT_EQ(clicked, QStringList{payload});

    runTask(notifier.cancel(1));
    const auto closes = server.callsOf("CloseNotification");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].arguments().value(0).toUInt(), 41u);
    sendActionInvoked(service, 41, QStringLiteral("default"));
    runTask(notifier.cancelAll());
    ASSERT_EQ(server.callsOf("CloseNotification").size(), 2u);
    EXPECT_EQ(server.callsOf("CloseNotification")[1].arguments().value(0).toUInt(), 42u);
    sendActionInvoked(service, 42, QStringLiteral("default"));
    processEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(clicked.size(), 1) << "removed notifications no longer click";
    service.unregisterObject(kPath);
}

} // namespace
} // namespace dadav
