// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/restarted_devstack.h"

#include "testing/run_task.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QUuid>

#include <chrono>

namespace dadav::test {

namespace {

// A loopback port free right now; the server takes it a moment later.
quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

RestartedDevstack::RestartedDevstack() {
    const QString binary = qEnvironmentVariable("DADAV_DEVSTACK_BIN");
    const QString database = qEnvironmentVariable("DADAV_DEVSTACK_PG");
    if (binary.isEmpty() || database.isEmpty()) {
        m_failure = QStringLiteral("DADAV_DEVSTACK_BIN and DADAV_DEVSTACK_PG must be set (scripts/test and "
                                   "the test's build set them)");
        return;
    }
    QFile secret(m_state.filePath(QStringLiteral("jwt_secret")));
    if (!secret.open(QIODevice::WriteOnly) ||
        secret.write(QUuid::createUuid().toByteArray(QUuid::Id128) +
                     QUuid::createUuid().toByteArray(QUuid::Id128)) <= 0) {
        m_failure = QStringLiteral("cannot write the secret file");
        return;
    }
    secret.close();
    const quint16 port = freePort();
    quint16 sitePort = freePort();
    while (sitePort == port)
        sitePort = freePort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DADAV_DEVSTACK_DB"), database);
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.start(binary, {QStringLiteral("--port"), QString::number(port), QStringLiteral("--site-port"),
                            QString::number(sitePort), QStringLiteral("--state-dir"), m_state.qpath(),
                            QStringLiteral("--jwt-secret-file"), secret.fileName()});
    const bool ready = processEventsUntil(
        [this] {
            return QFile::exists(m_state.filePath(QStringLiteral("ready"))) ||
                   m_server.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20));
    if (!ready || m_server.state() != QProcess::Running) {
        m_failure = QStringLiteral("the second server did not start: ") + m_server.errorString();
        return;
    }
    m_config.url = QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port));
    m_config.anonKey = QString::fromUtf8(readAll(m_state.filePath(QStringLiteral("anon_key"))));
}

RestartedDevstack::~RestartedDevstack() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(2000);
    }
}

} // namespace dadav::test
