// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/scripted_system_bus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>

namespace dadav::test {

// Stands in for polkit and fprintd on a private bus. Qt hands calls on a registered object path to
// that object's handleMessage, which records the call and replies from fields the test can change
// at any time. ScriptedSystemBus owns the bus, both objects and two connections, one for the app
// and one for the services. A service can be reached only after its serve method has succeeded.
// For polkit, the interaction bit of the flags selects which scripted result is sent.
bool ScriptedPolkitAuthority::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.member() != QLatin1String("CheckAuthorization") || message.arguments().size() != 5)
        return false;
    PolkitCall call;
    // The subject is a D-Bus structure and has to be unpacked by hand in wire order: the kind,
    // then a map of details. The name stays empty when the map has no "name" entry.
    const QDBusArgument subject = message.arguments().at(0).value<QDBusArgument>();
    QVariantMap subjectDetails;
    subject.beginStructure();
    subject >> call.subjectKind >> subjectDetails;
    subject.endStructure();
    call.subjectName = subjectDetails.value(QStringLiteral("name")).toString();
    call.action = message.arguments().at(1).toString();
    call.flags = message.arguments().at(3).toUInt();
    calls.push_back(call);

    const PolkitResult& answer = (call.flags & 1) ? prompt : check;
    // An error wins over the result fields, which are then not sent.
    if (!answer.error.isEmpty()) {
        connection.send(message.createErrorReply(answer.error, QStringLiteral("Action is not registered")));
        return true;
    }
    QDBusArgument result;
    result.beginStructure();
    result << answer.authorized << answer.challenge;
    QMap<QString, QString> details;
    if (answer.dismissed)
        details.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
    // The map is sent even when empty, because the reply's structure has a fixed shape: two
    // booleans, then a string map.
    result << details;
    result.endStructure();
    connection.send(message.createReply(QVariant::fromValue(result)));
    return true;
}

bool ScriptedFprint::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    // A call without arguments is recorded with a trailing space, as in "GetDefaultDevice ".
    calls.push_back(
        member + QLatin1Char(' ') +
        (message.arguments().isEmpty() ? QString() : message.arguments().constFirst().toString()));
    QDBusConnection bus = connection;
    if (member == QLatin1String("GetDefaultDevice")) {
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kScriptedFprintDevice))));
    } else if (member == QLatin1String("ListEnrolledFingers")) {
        bus.send(fingers.isEmpty() ? message.createErrorReply(
                                         QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                                         QStringLiteral("No prints"))
                                   : message.createReply(fingers));
    } else if (member == QLatin1String("Claim")) {
        bus.send(claimError.isEmpty() ? message.createReply()
                                      : message.createErrorReply(claimError, claimError));
    } else if (member == QLatin1String("VerifyStart")) {
        // The reply goes out before the signals on the same connection, so the caller learns that
        // verification started before it gets a result. The signals follow at once, in list order.
        bus.send(message.createReply());
        for (const auto& [result, done] : statuses) {
            QDBusMessage status = QDBusMessage::createSignal(kScriptedFprintDevice,
                                                             QStringLiteral("net.reactivated.Fprint.Device"),
                                                             QStringLiteral("VerifyStatus"));
            status << result << done;
            bus.send(status);
        }
    } else {
        bus.send(message.createReply());
    }
    return true;
}

// Two separately named connections make the app's calls travel over the bus as they would between
// processes. Both come from `bus`, so it must stay declared before them in the class.
ScriptedSystemBus::ScriptedSystemBus()
    : app(bus.connect(QStringLiteral("scripted-system-bus-app")))
    , services(bus.connect(QStringLiteral("scripted-system-bus-services"))) {}

bool ScriptedSystemBus::serveAuthority() {
    // The object is registered before the name is requested, so a client that sees the name finds
    // the object there. If registration fails, the name is not requested.
    return services.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                          &authority) &&
           services.registerService(QStringLiteral("org.freedesktop.PolicyKit1"));
}

bool ScriptedSystemBus::serveFprint() {
    // SubPath lets this one object also receive calls for the device path, which lies below the
    // registered one.
    return services.registerVirtualObject(QStringLiteral("/net/reactivated/Fprint"), &fprint,
                                          QDBusConnection::SubPath) &&
           services.registerService(QStringLiteral("net.reactivated.Fprint"));
}

} // namespace dadav::test
