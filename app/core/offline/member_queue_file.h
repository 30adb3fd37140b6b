// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/errors/errors.h"
#include "core/json/json.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dadav {

// A queue file that cannot be trusted: a symbolic link at the file or its folder, or anything but
// the queue's own JSON. It is left as it is.
class UntrustedQueueFileError final : public FormatError {
public:
    UntrustedQueueFileError();
};

// One member's queue of writes made offline, as one JSON file in the member's outbox folder
// (offlineOutboxFolder): {"version":1,"entries":[...]}, the entries in queue order. Reads are
// strict, writes atomic (a reader finds the old or the new file, whole), and a symbolic link at the
// file or its folder is refused rather than followed, so that the queue cannot be pointed anywhere
// else. What an entry holds is the business of the feature that queues it.
//
// Nothing here is synchronised: callers run every operation on one member's file in that member's
// chain (MemberChains).
class MemberQueueFile final {
public:
    // `fileName`: the file in each member's outbox folder, e.g. "vault_writes_v1.json".
    MemberQueueFile(std::filesystem::path applicationSupport, std::string fileName);

    [[nodiscard]] std::filesystem::path file(const QString& member) const;
    // The entries; none without a file. Throws UntrustedQueueFileError; FileSystemError as is.
    [[nodiscard]] std::vector<Json> read(const QString& member) const;
    // Replaces the file. Throws FileSystemError, also for a link at the file or its folder.
    void write(const QString& member, const std::vector<Json>& entries) const;
    // Deletes the file; false when there was none. Throws FileSystemError.
    bool remove(const QString& member) const;
    // Reads every member's file in turn and hands over its entries (none without a file). Throws
    // UntrustedQueueFileError for a link among the members' folders or a file that cannot be
    // trusted; FileSystemError when the folders cannot be listed.
    void forEachMember(const std::function<void(const std::vector<Json>& entries)>& visit) const;

private:
    [[nodiscard]] std::vector<Json> readAt(const std::filesystem::path& file) const;

    std::filesystem::path m_applicationSupport;
    std::string m_fileName;
};

} // namespace dadav
