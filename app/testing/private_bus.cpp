// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/private_bus.h"

#include <QFile>
#include <QStandardPaths>

namespace dadav::test {

namespace {

// Every user may connect, own any name and talk to anyone: the daemons under test run as their own
// users, and the bus lives only as long as the test.
constexpr char kEveryUserConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::PrivateBus(Access access) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    QStringList arguments{QStringLiteral("--session")};
    if (access == Access::EveryUser) {
        QFile config(m_config.filePath(QStringLiteral("bus.conf")));
        if (!m_config.isValid() || !config.open(QIODevice::WriteOnly) || config.write(kEveryUserConfig) < 0)
            return;
        config.close();
        arguments = {QStringLiteral("--config-file=") + config.fileName()};
    }
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   arguments << QStringLiteral("--nofork") << QStringLiteral("--print-address"));
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
}

PrivateBus::~PrivateBus() {
    for (const QString& name : m_names)
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished();
}

QDBusConnection PrivateBus::connect(const QString& name) {
    m_names.push_back(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace dadav::test
