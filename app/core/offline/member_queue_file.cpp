// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/member_queue_file.h"

#include "core/io/atomic_file.h"
#include "core/offline/offline_paths.h"

#include <system_error>

namespace dadav {

namespace fs = std::filesystem;

namespace {

// Stores each member's offline queue as a small versioned JSON file and reads it back strictly.
// Reading one member and walking all members go through the same checks, so a file refused by one
// is refused by the other. Reads report a link or foreign content as UntrustedQueueFileError,
// while writing and removing report FileSystemError. No state is kept between calls except the
// base folder and the file name.
constexpr int kVersion = 1;

// Looks at the path itself without following it. A missing path, or one that cannot be inspected,
// counts as no link.
bool isLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

} // namespace

UntrustedQueueFileError::UntrustedQueueFileError()
    : FormatError("The queue file is a link or not a queue this app wrote.") {}

MemberQueueFile::MemberQueueFile(fs::path applicationSupport, std::string fileName)
    : m_applicationSupport(std::move(applicationSupport))
    , m_fileName(std::move(fileName)) {}

fs::path MemberQueueFile::file(const QString& member) const {
    return offlineOutboxFolder(m_applicationSupport, member) / m_fileName;
}

std::vector<Json> MemberQueueFile::read(const QString& member) const {
    return readAt(file(member));
}

std::vector<Json> MemberQueueFile::readAt(const fs::path& path) const {
    // A link at the file or its folder could point the queue anywhere; refuse rather than follow.
    if (isLink(path) || isLink(path.parent_path()))
        throw UntrustedQueueFileError();
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return {};
    try {
        const Json parsed = parseJson(*bytes);
        if (!parsed.is_object())
            throw UntrustedQueueFileError();
        const Json* version = json::member(parsed, "version");
        const Json* list = json::member(parsed, "entries");
        // The type is checked before the value, so the text "1" is refused just like the number 2.
        if (!version || !version->is_number() || *version != kVersion || !list || !list->is_array())
            throw UntrustedQueueFileError();
        return std::vector<Json>(list->begin(), list->end());
    } catch (const JsonFormatError&) {
        // Broken JSON becomes the same error as a wrong structure, so callers have one case to
        // handle.
        throw UntrustedQueueFileError();
    }
}

void MemberQueueFile::write(const QString& member, const std::vector<Json>& entries) const {
    const fs::path target = file(member);
    Json list = Json::array();
    for (const auto& entry : entries)
        list.push_back(entry);
    Json text = Json::object();
    text["version"] = kVersion;
    text["entries"] = std::move(list);
    // A linked folder is refused before anything is written; a link at the file itself is left to
    // refuseSymlink below.
    if (isLink(target.parent_path()))
        throw FileSystemError("Refusing to write through a symbolic link", target.parent_path());
    // The temporary file lies beside the target, in the folder just checked: queue_v1.json is
    // first written as queue_v1.json.tmp.
    writeFileAtomically(target, dumpJson(text),
                        {.temporaryPath = fs::path(target.string() + ".tmp"), .refuseSymlink = true});
}

bool MemberQueueFile::remove(const QString& member) const {
    const fs::path target = file(member);
    std::error_code ec;
    // A link counts as present even when its target is gone, and fs::remove deletes the link, not
    // what it points to.
    if (!fs::exists(fs::symlink_status(target, ec)))
        return false;
    if (!fs::remove(target, ec) || ec)
        throw FileSystemError("Could not delete the outbox (" + ec.message() + ")", target);
    return true;
}

void MemberQueueFile::forEachMember(const std::function<void(const std::vector<Json>&)>& visit) const {
    const fs::path root = offlineCacheRoot(m_applicationSupport);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec)))
        return;
    if (isLink(root))
        throw UntrustedQueueFileError();
    fs::directory_iterator it(root, ec);
    if (ec)
        throw FileSystemError("Could not list offline data (" + ec.message() + ")", root);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            throw FileSystemError("Could not list offline data (" + ec.message() + ")", root);
        const auto status = it->symlink_status(ec);
        if (ec)
            throw FileSystemError("Could not inspect offline data (" + ec.message() + ")", it->path());
        // Links are refused before the folder test, so even a link to a plain file ends the walk,
        // while a real stray file is skipped.
        if (fs::is_symlink(status))
            throw UntrustedQueueFileError();
        if (!fs::is_directory(status))
            continue;
        // Files are handed over while the folders are being listed, so members visited before an
        // untrusted file have already reached the callback.
        visit(readAt(it->path() / kOfflineOutboxFolder / m_fileName));
    }
}

} // namespace dadav
