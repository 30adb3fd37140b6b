// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/io/atomic_file.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dadav {

namespace fs = std::filesystem;

FileSystemError::FileSystemError(const std::string& what, fs::path path)
    : std::runtime_error(what + ": " + path.string())
    , m_path(std::move(path)) {}

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw FileSystemError(std::string(what) + " (" + std::strerror(error) + ")", path);
}

// Opens `file` for writing, created owner-only and never through a link, and writes all of `bytes`;
// the descriptor stays open for the caller to flush and close.
int createAndWrite(const fs::path& file, const QByteArray& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail("Could not create file", file, errno);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail("Could not write file", file, error);
        }
        data += n;
        left -= n;
    }
    return fd;
}

void closeWritten(int fd, const fs::path& file) {
    if (::close(fd) != 0)
        fail("Could not close file", file, errno);
}

} // namespace

void syncFolder(const fs::path& folder) noexcept {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder that cannot be opened for sync is not worth failing a finished write
    ::fsync(fd);
    ::close(fd);
}

void writeUnflushed(const fs::path& file, const QByteArray& bytes) {
    closeWritten(createAndWrite(file, bytes), file);
}

void writeFlushed(const fs::path& file, const QByteArray& bytes) {
    const int fd = createAndWrite(file, bytes);
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail("Could not flush file", file, error);
    }
    closeWritten(fd, file);
}

void renameOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail("Could not replace file", to, errno);
    syncFolder(to.parent_path());
}

void removeQuietly(const fs::path& file) noexcept {
    std::error_code ignored;
    fs::remove(file, ignored);
}

void writeFileAtomically(const fs::path& target, const QByteArray& bytes, const AtomicWriteOptions& options) {
    const fs::path temporary = options.temporaryPath.value_or(fs::path(target.string() + ".tmp"));
    if (options.createParents && target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            fail("Could not create folder", target.parent_path(), ec.value());
    }
    if (options.refuseSymlink) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(target, ec)))
            throw FileSystemError("Refusing to write through a symbolic link", target);
    }
    try {
        writeFlushed(temporary, bytes);
        renameOver(temporary, target);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    removeQuietly(temporary);
}

std::optional<QByteArray> readWholeFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        fail("Could not open file", file, errno);
    }
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail("Could not read file", file, error);
        }
        if (n == 0)
            break;
        out.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return out;
}

fs::path toPath(const QString& path) {
    return fs::path(path.toStdString());
}

} // namespace dadav
