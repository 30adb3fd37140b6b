// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/io/file_lock.h"

#include "core/io/atomic_file.h"
#include "core/io/on_worker.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dadav {

namespace {

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The descriptor of the locked file.
int openAndLock(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileSystemError(systemError("cannot open the lock file"), path);
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const std::string message = systemError("cannot lock the lock file");
        ::close(fd);
        throw FileSystemError(message, path);
    }
    return fd;
}

} // namespace

QCoro::Task<ExclusiveFileLock> ExclusiveFileLock::acquire(std::filesystem::path lockFile) {
    const int fd = co_await onWorker([path = lockFile] { return openAndLock(path); });
    co_return ExclusiveFileLock(fd, std::move(lockFile));
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path)) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

void ExclusiveFileLock::release() {
    if (m_fd < 0)
        return;
    const int fd = std::exchange(m_fd, -1);
    const bool unlocked = ::flock(fd, LOCK_UN) == 0;
    const std::string message = unlocked ? std::string() : systemError("cannot unlock the lock file");
    ::close(fd);
    if (!unlocked)
        throw FileSystemError(message, m_path);
}

} // namespace dadav
