// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <filesystem>

namespace dadav {

// Member ids and cache keys as file names: base64url of the UTF-8 bytes, without "=" padding.
[[nodiscard]] std::string encodeOfflineName(const QString& text);

// The per-member offline store under the application-support folder.
[[nodiscard]] std::filesystem::path offlineCacheRoot(const std::filesystem::path& applicationSupport);
// Throws std::invalid_argument for an empty member id: its folder would be the root of every
// member's data.
[[nodiscard]] std::filesystem::path offlineMemberFolder(const std::filesystem::path& applicationSupport,
                                                        const QString& member);

// The folder in a member's offline folder that holds the queues of writes made offline
// (MemberQueueFile). Clearing the member's snapshots can keep it (OfflineCacheStore::clearUser).
inline constexpr char kOfflineOutboxFolder[] = "outbox";
[[nodiscard]] std::filesystem::path offlineOutboxFolder(const std::filesystem::path& applicationSupport,
                                                        const QString& member);

} // namespace dadav
