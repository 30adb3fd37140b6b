// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

namespace dadav {

// A fresh random token: 32 bytes from the system's secure generator as base64url without padding,
// 43 characters of [A-Za-z0-9_-].
[[nodiscard]] QString cadCapability();

// The one pending conversion request of an account, kept byte for byte as the workspace page sent
// it, so that a request cut off by a crash, a reload or a restart is found again. Changes of one file
// run one after another in this process and under an exclusive lock against other processes.
class CadRequestStore final {
public:
    static constexpr qsizetype kMaxRequestBytes = 6'291'456;
    // Whether the view and account that sent the call are still the live ones.
    using StillLive = std::function<bool()>;

    // `root` is "cad-requests" under the application-support folder. Throws FormatError "Invalid
    // CAD account." unless `ownerId` is a UUID.
    CadRequestStore(std::filesystem::path root, QString ownerId);

    // {"ownerId", "body"}, or none when nothing is pending. Takes no lock: the file is replaced in
    // one rename.
    [[nodiscard]] QCoro::Task<std::optional<Json>> load() const;
    // Refuses a second, different request while one is pending, and a changed body under the same
    // id; the same body again is written again.
    [[nodiscard]] QCoro::Task<void> persist(QByteArray bytes, StillLive live);
    // Removes the pending request when its id is `requestId`; anything else stays.
    [[nodiscard]] QCoro::Task<void> clear(QString requestId, StillLive live);

    [[nodiscard]] const std::filesystem::path& pendingFile() const { return m_pending; }

private:
    [[nodiscard]] QCoro::Task<void> persistLocked(QByteArray bytes, StillLive live) const;
    [[nodiscard]] QCoro::Task<void> clearLocked(QString requestId, StillLive live) const;
    [[nodiscard]] QCoro::Task<void> locked(std::function<QCoro::Task<void>()> body) const;

    std::filesystem::path m_folder;
    std::filesystem::path m_pending;
    QString m_ownerId;
};

} // namespace dadav
