// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav {

// One ranked member of a board: the row as the server sent it, each key read when asked, with the
// defaults below for absent or null keys; whole numbers truncate. Construction reads every key once,
// so a malformed row fails where the rows arrive (JsonFormatError), never when one is shown.
class LeaderboardEntry final {
public:
    explicit LeaderboardEntry(Json row);

    [[nodiscard]] std::int64_t rank() const;
    [[nodiscard]] std::optional<std::int64_t> total() const;
    // "metric", else "score", else 0; not truncated.
    [[nodiscard]] double metric() const;
    [[nodiscard]] std::int64_t itemCount() const;
    [[nodiscard]] std::optional<QString> handle() const;
    [[nodiscard]] std::optional<QString> displayName() const;
    // The display name, else "@" and the handle, else "Collector"; blank ones count as absent.
    [[nodiscard]] QString name() const;
    [[nodiscard]] std::optional<QString> avatarUrl() const;
    // "upload" marks an uploaded picture.
    [[nodiscard]] std::optional<QString> avatarSource() const;
    [[nodiscard]] std::optional<QString> emailHash() const;
    // The uploaded picture; else, with an e-mail hash, its identicon at the configured Gravatar
    // service ("/avatar/<hash>?d=identicon&s=96"); else the avatar address, which may be none.
    [[nodiscard]] std::optional<QString> avatarResolved() const;
    // The same at the Gravatar service `gravatarBase`.
    [[nodiscard]] std::optional<QString> avatarResolved(const QString& gravatarBase) const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const LeaderboardEntry&, const LeaderboardEntry&) = default;

private:
    Json m_row;
};

// The signed-in member's own place on a board, read as LeaderboardEntry is.
class LeaderboardStanding final {
public:
    explicit LeaderboardStanding(Json row);

    [[nodiscard]] std::int64_t rank() const;
    [[nodiscard]] std::int64_t total() const;
    [[nodiscard]] std::optional<double> metric() const;
    [[nodiscard]] std::optional<double> score() const;
    [[nodiscard]] std::optional<std::int64_t> itemCount() const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const LeaderboardStanding&, const LeaderboardStanding&) = default;

private:
    Json m_row;
};

} // namespace dadav
