// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace dadav::test {

// A D-Bus bus of the test's own (dbus-daemon); not up when dbus-daemon is missing. The
// connections it opens are closed with it.
class PrivateBus {
public:
    // Owner: a session bus, open to this user alone. EveryUser: a bus that any user may join and
    // own names on, for a system daemon that drops to a user of its own (polkitd).
    enum class Access { Owner, EveryUser };

    explicit PrivateBus(Access access = Access::Owner);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] bool isUp() const { return !m_address.isEmpty(); }
    [[nodiscard]] QDBusConnection connect(const QString& name);
    [[nodiscard]] const QString& address() const { return m_address; }

private:
    QTemporaryDir m_config;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace dadav::test
