// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/linux_process.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dadav::host::platform {

namespace {

constexpr qsizetype kMaxPathUnits = 32768;

std::optional<QString> readLink(const QByteArray& link) {
    QByteArray buffer(4 * kMaxPathUnits, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), buffer.data(), static_cast<std::size_t>(buffer.size()));
    if (n <= 0 || n >= buffer.size())
        return std::nullopt;
    const QString path = QString::fromUtf8(buffer.constData(), n);
    if (path.isEmpty() || path.size() >= kMaxPathUnits)
        return std::nullopt;
    return path;
}

bool isPrivateFolder(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::optional<QString> privateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(native))
        return std::nullopt;
    return path;
}

std::optional<QString> runtimeDirectory() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && isPrivateFolder(QFile::encodeName(xdg)))
        return xdg;
    return privateFolder(QStringLiteral("/tmp/dadav-") + QString::number(::getuid()));
}

std::optional<QString> LinuxProcessInfo::executablePath() {
    return readLink("/proc/self/exe");
}

std::optional<QString> LinuxProcessInfo::imagePathOf(pid_t pid) {
    return readLink("/proc/" + QByteArray::number(pid) + "/exe");
}

bool LinuxProcessInfo::isAlive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

pid_t LinuxProcessInfo::currentPid() {
    return ::getpid();
}

FlockStartupLock::~FlockStartupLock() {
    release();
}

StartupLock::Result FlockStartupLock::acquire(const QString& name, std::chrono::milliseconds timeout) {
    release();
    const auto folder = runtimeDirectory();
    // The session-local namespace of the name is the per-user runtime folder here.
    const QString file = name.startsWith(QLatin1String("Local\\")) ? name.mid(6) : name;
    if (!folder || file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')))
        return Result::CannotCreate;
    const QByteArray path = QFile::encodeName(*folder + QLatin1Char('/') + file + QStringLiteral(".lock"));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return Result::CannotCreate;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return Result::Owned;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            release();
            return Result::CannotCreate;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            release();
            return Result::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void FlockStartupLock::release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace dadav::host::platform
