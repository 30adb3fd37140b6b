// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <filesystem>

namespace dadav {

// An exclusive lock on a lock file that other processes respect: flock(LOCK_EX) on the file opened
// for appending. The file is created when missing and never written or deleted (unlike QLockFile,
// which writes its holder's PID and removes the file, racing a second locker that opened it).
class ExclusiveFileLock final {
public:
    // Blocks on a worker thread until the lock is held, so the UI loop never waits. Throws
    // FileSystemError when the file cannot be opened or locked.
    [[nodiscard]] static QCoro::Task<ExclusiveFileLock> acquire(std::filesystem::path lockFile);

    ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    // Releases quietly when still held.
    ~ExclusiveFileLock();

    // Unlocks, then closes; a failed unlock still closes, then throws FileSystemError.
    void release();
    [[nodiscard]] bool held() const { return m_fd >= 0; }

private:
    ExclusiveFileLock(int fd, std::filesystem::path path)
        : m_fd(fd)
        , m_path(std::move(path)) {}

    int m_fd = -1;
    std::filesystem::path m_path;
};

} // namespace dadav
