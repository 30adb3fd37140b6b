// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav {

// One entry of this week's ballot: the row as the server sent it, each key read when asked, with the
// defaults below for absent or null keys. Entries are anonymous: a row names no owner, only whether
// it is the asking member's own.
class ContestEntry {
public:
    // Reads every key once, so a malformed row fails where the rows arrive, never when one is shown:
    // throws JsonFormatError for a row that is not an object or a value of another type.
    explicit ContestEntry(Json row);

    [[nodiscard]] QString entryId() const;
    [[nodiscard]] QString knifeName() const;
    // A category key, "knife" when absent.
    [[nodiscard]] QString category() const;
    // The entered cover photo.
    [[nodiscard]] QString imageUrl() const;
    // Truncated: 4.9 is 4.
    [[nodiscard]] std::int64_t votes() const;
    // The asking member's vote is on this entry.
    [[nodiscard]] bool myVote() const;
    [[nodiscard]] bool isMine() const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const ContestEntry&, const ContestEntry&) = default;

private:
    Json m_row;
};

// One past week's winner, read as ContestEntry is.
class ContestWinner {
public:
    explicit ContestWinner(Json row);

    // The contest week it won, "yyyy-MM-dd"; empty when absent.
    [[nodiscard]] QString weekStart() const;
    [[nodiscard]] QString knifeName() const;
    [[nodiscard]] QString category() const;
    [[nodiscard]] QString imageUrl() const;
    [[nodiscard]] std::int64_t votes() const;
    [[nodiscard]] std::optional<QString> displayName() const;
    // The owner's public handle, without "@".
    [[nodiscard]] std::optional<QString> handle() const;
    // The display name, else "@" and the handle, else "Collector". A blank name or handle counts as
    // absent, so a card never shows an empty owner.
    [[nodiscard]] QString ownerName() const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const ContestWinner&, const ContestWinner&) = default;

private:
    Json m_row;
};

} // namespace dadav
