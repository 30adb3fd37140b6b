// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/rendezvous_folder.h"

#include "core/io/atomic_file.h"
#include "core/json/json.h"
#include "host/platform/linux_process.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace dadav::host::platform {

namespace {

// Lets running copies of the program find each other through a shared folder and exchange one
// message and one reply over a local socket. The publisher opens its socket, then writes its
// properties to a record named after its pid; the finder lists the records, drops those of dead
// processes and connects to the socket belonging to the chosen pid. Both sides must agree on these
// file names and on the message format: an 8-byte little-endian header, the payload, then an
// 8-byte little-endian reply. Without a folder, publishing fails and the finder sees no instances.
QString recordPath(const QString& folder, pid_t pid) {
    return folder + QLatin1Char('/') + QString::number(pid) + QStringLiteral(".json");
}

QString socketPath(const QString& folder, pid_t pid) {
    return folder + QLatin1Char('/') + QString::number(pid) + QStringLiteral(".sock");
}

std::optional<InstanceRecord> readRecord(const QString& folder, pid_t pid) {
    try {
        const auto bytes = readWholeFile(toPath(recordPath(folder, pid)));
        if (!bytes)
            return std::nullopt;
        const Json record = Json::parse(bytes->constBegin(), bytes->constEnd());
        // The order matters: value() throws on anything but an object, and reading a missing key
        // of a const object is undefined. The pid inside must match the file name, so a 4242.json
        // that says 17 is rejected.
        if (!record.is_object() || record.value("pid", Json()) != pid || !record.contains("properties") ||
            !record["properties"].is_object())
            return std::nullopt;
        InstanceRecord out;
        out.pid = pid;
        // The socket is always derived from the pid, never taken from the file.
        out.socketName = socketPath(folder, pid);
        for (const auto& [name, value] : record["properties"].items()) {
            // Negative, fractional and non-numeric values are skipped one by one; the rest of the
            // record still counts.
            if (value.is_number_unsigned())
                out.properties.insert(QString::fromStdString(name), value.get<std::uint64_t>());
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Asks the kernel, not the peer, which user is at the other end of the socket; a failed query
// counts as a stranger.
bool peerIsUs(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

std::optional<QString> rendezvousFolder() {
    const auto runtime = runtimeDirectory();
    if (!runtime)
        return std::nullopt;
    return privateFolder(*runtime + QStringLiteral("/dadav-instances"));
}

RendezvousPublisher::RendezvousPublisher(ProcessInfo& process, std::optional<QString> folder)
    : m_process(process)
    , m_folder(std::move(folder)) {}

RendezvousPublisher::~RendezvousPublisher() {
    // The record goes before the socket closes, so that new searches stop finding this process
    // first.
    if (m_folder)
        removeQuietly(toPath(recordPath(*m_folder, m_process.currentPid())));
    if (m_server)
        m_server->close();
}

bool RendezvousPublisher::set(const QString& name, std::uint64_t value) {
    auto next = m_properties;
    next.insert(name, value);
    // Listening comes first, so whoever finds the record also finds a socket to connect to. The
    // new value is tried on a copy: when either step fails, get() still returns the old one.
    if (!listen() || !writeRecord(next))
        return false;
    m_properties = std::move(next);
    return true;
}

std::optional<std::uint64_t> RendezvousPublisher::get(const QString& name) const {
    const auto it = m_properties.constFind(name);
    if (it == m_properties.constEnd())
        return std::nullopt;
    return *it;
}

void RendezvousPublisher::remove(const QString& name) {
    if (!m_properties.remove(name) || !m_folder)
        return;
    // Without properties there is no record and finders no longer see this process, but the server
    // keeps listening and a later set() reuses it.
    if (m_properties.isEmpty())
        removeQuietly(toPath(recordPath(*m_folder, m_process.currentPid())));
    else
        (void)writeRecord(m_properties);
}

bool RendezvousPublisher::writeRecord(const QMap<QString, std::uint64_t>& properties) {
    if (!m_folder)
        return false;
    const pid_t pid = m_process.currentPid();
    Json props = Json::object();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        props[it.key().toStdString()] = it.value();
    const Json record{
        {"pid", pid}, {"socket", socketPath(*m_folder, pid).toStdString()}, {"properties", props}};
    // Renamed into place, so that a reader sees a whole record, but never flushed to the disk: the
    // record lives only as long as this process and the folder does not outlast a restart, while a
    // flush on a busy disk held up the main window's first frame by a fifth of a second.
    const std::filesystem::path target = toPath(recordPath(*m_folder, pid));
    // The name ends in .json.tmp, which the finder's *.json filter passes over. Staying in the
    // same folder keeps the rename within one file system, where it replaces the old record in one
    // step.
    const std::filesystem::path temporary(target.string() + ".tmp");
    try {
        writeUnflushed(temporary, QByteArray::fromStdString(record.dump()));
    } catch (const FileSystemError&) {
        removeQuietly(temporary);
        return false;
    }
    std::error_code failed;
    std::filesystem::rename(temporary, target, failed);
    if (failed) {
        removeQuietly(temporary);
        return false;
    }
    return true;
}

bool RendezvousPublisher::listen() {
    // m_server is filled only after a successful listen, so a failed attempt is tried again by the
    // next set().
    if (m_server)
        return true;
    if (!m_folder)
        return false;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(*m_folder, m_process.currentPid());
    QLocalServer::removeServer(path); // a stale socket of an earlier process with our pid
    if (!server->listen(path))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &RendezvousPublisher::accept);
    m_server = std::move(server);
    return true;
}

void RendezvousPublisher::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Connected before the peer check, so that an aborted socket is deleted as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsUs(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard || guard->property("dadavAnswered").toBool())
                return;
            // Too few bytes just means waiting for the next readyRead. The header is only peeked
            // at, so each attempt starts again from the beginning: with a 12-byte payload nothing
            // is consumed until 20 bytes are there.
            if (guard->bytesAvailable() < 8)
                return;
            const QByteArray header = guard->peek(8);
            const auto dwData = qFromLittleEndian<std::uint32_t>(header.constData());
            const auto cbData = qFromLittleEndian<std::uint32_t>(header.constData() + 4);
            std::int64_t reply = 0;
            if (cbData <= kMaxCopyDataBytes) {
                if (guard->bytesAvailable() < 8 + static_cast<qint64>(cbData))
                    return;
                guard->read(8);
                const QByteArray payload = guard->read(cbData);
                // The payload has to stay alive during the handler call, which gets a pointer into
                // it, or null for an empty message.
                const engine::CopyData data{dwData, cbData,
                                            payload.isEmpty() ? nullptr : payload.constData()};
                reply = m_handler ? m_handler(data) : 0;
            }
            // The socket may be gone by now if the handler let events run, hence the second check.
            if (!guard)
                return;
            guard->setProperty("dadavAnswered", true);
            char raw[8];
            qToLittleEndian(reply, raw);
            guard->write(raw, sizeof raw);
            guard->flush();
            // Closes only after pending bytes are written; the disconnected signal then deletes
            // the socket.
            guard->disconnectFromServer();
        });
        // Data that arrived before the connect above may raise no further signal, so the lambda is
        // run once by hand; with nothing to read it simply returns.
        Q_EMIT socket->readyRead();
    }
}

RendezvousFinder::RendezvousFinder(ProcessInfo& process, std::optional<QString> folder)
    : m_process(process)
    , m_folder(std::move(folder)) {}

std::vector<InstanceRecord> RendezvousFinder::instances() {
    std::vector<std::pair<QDateTime, InstanceRecord>> found;
    if (!m_folder)
        return {};
    const QFileInfoList files = QDir(*m_folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo& file : files) {
        bool ok = false;
        // The file name supplies the pid: 4242.json gives 4242, while a name that is no number is
        // skipped.
        const int pid = file.completeBaseName().toInt(&ok);
        if (!ok || pid <= 0 || !m_process.isAlive(pid))
            continue;
        if (auto record = readRecord(*m_folder, pid))
            found.emplace_back(file.lastModified(), std::move(*record));
    }
    // Newest means the record written last, not the process started last, since each set()
    // replaces the file. Equal times fall back to the higher pid, which keeps the order definite.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second.pid > b.second.pid;
    });
    std::vector<InstanceRecord> out;
    for (auto& entry : found)
        out.push_back(std::move(entry.second));
    return out;
}

std::int64_t RendezvousFinder::sendCopyData(const InstanceRecord& target, std::uint32_t dwData,
                                            const QByteArray& bytes, std::chrono::milliseconds timeout) {
    // One deadline covers connecting, writing and reading: of 1000 ms, a connect that takes 300
    // leaves 700 for the rest.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped at 0 because Qt's waitFor functions take a negative time as no limit.
        return static_cast<int>(std::max<std::int64_t>(0, ms.count()));
    };
    QLocalSocket socket;
    socket.connectToServer(target.socketName);
    if (!socket.waitForConnected(left()))
        return -1;
    char header[8];
    // Bytes 0 to 3 hold dwData and 4 to 7 the payload size, as accept() decodes them.
    qToLittleEndian(dwData, header);
    qToLittleEndian(static_cast<std::uint32_t>(bytes.size()), header + 4);
    socket.write(header, sizeof header);
    socket.write(bytes);
    while (socket.bytesToWrite() > 0) {
        if (left() == 0 || !socket.waitForBytesWritten(left()))
            return -1;
    }
    // The reply may arrive in pieces; a listener that closes before all 8 bytes are here ends the
    // wait with -1.
    while (socket.bytesAvailable() < 8) {
        if (left() == 0 || !socket.waitForReadyRead(left()))
            return -1;
    }
    const QByteArray reply = socket.read(8);
    return qFromLittleEndian<std::int64_t>(reply.constData());
}

} // namespace dadav::host::platform
