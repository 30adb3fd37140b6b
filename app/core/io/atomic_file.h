// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace dadav {

// A failed file-system operation of our own, with the path it concerned. Callers that may ignore
// storage failures (a cache write) catch exactly this type.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const std::string& what, std::filesystem::path path);
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct AtomicWriteOptions {
    // Where the temporary file goes; by default "<target>.tmp" beside the target.
    std::optional<std::filesystem::path> temporaryPath;
    // Refuse to write through a symbolic link at the target.
    bool refuseSymlink = false;
    // Create missing parent folders.
    bool createParents = true;
};

// Writes `bytes` to a temporary file beside `target`, flushes it to disk, renames it over `target`
// (replacing it) and flushes the folder. Readers see either the old or the new content, never a
// mix. The temporary file is removed in every outcome. Throws FileSystemError.
void writeFileAtomically(const std::filesystem::path& target, const QByteArray& bytes,
                         const AtomicWriteOptions& options = {});

// The two halves of writeFileAtomically, for callers that must check something between the
// flushed write and the rename. `writeFlushed` leaves `file` complete on disk.
void writeFlushed(const std::filesystem::path& file, const QByteArray& bytes);
// `writeFlushed` without the flush, for a batch of files flushed once as a whole. The file is
// created owner-only and never written through a link.
void writeUnflushed(const std::filesystem::path& file, const QByteArray& bytes);
// Flushes a folder's entries (after a rename into it); a folder that cannot be opened is passed over.
void syncFolder(const std::filesystem::path& folder) noexcept;
void renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file if it is there; never throws.
void removeQuietly(const std::filesystem::path& file) noexcept;

// The whole file, or nullopt when it does not exist. Throws FileSystemError on other failures.
[[nodiscard]] std::optional<QByteArray> readWholeFile(const std::filesystem::path& file);

[[nodiscard]] std::filesystem::path toPath(const class QString& path);

} // namespace dadav
