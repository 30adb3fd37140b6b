// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/live/tier_records.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace dadav {

inline const QString kTierPlaceEvent = QStringLiteral("place");
inline const QString kTierBoardEvent = QStringLiteral("board");

// "tier:" followed by the share token, unchanged.
[[nodiscard]] QString tierChannelName(const QString& shareToken);

// One piece moved; `index` is the slot in the target row or tray, counted without the piece.
struct TierPlaceEvent {
    QString version;
    double nonce = 0;
    QString itemId;
    std::optional<int> tier;
    int index = 0;

    // itemId, tier, index, nonce, version.
    [[nodiscard]] Json toJson() const;
};

// The board's rows and pieces replaced, both already sanitized.
struct TierBoardEvent {
    QString version;
    double nonce = 0;
    std::vector<TierDef> tiers;
    std::vector<TierItem> items;

    // tiers, items, nonce, version.
    [[nodiscard]] Json toJson() const;
};

using TierEvent = std::variant<TierPlaceEvent, TierBoardEvent>;

// The event object of a received message: its "payload" entry when that is an object (the web
// pages nest it), else the message itself.
[[nodiscard]] const Json& unwrapTierMessage(const Json& message);

[[nodiscard]] std::optional<TierPlaceEvent> asPlaceEvent(const Json& message);
[[nodiscard]] std::optional<TierBoardEvent> asBoardEvent(const Json& message);
// The event of that name ("place" or "board"), or none for another name or a payload that does not
// validate.
[[nodiscard]] std::optional<TierEvent> asTierEvent(const QString& name, const Json& message);

} // namespace dadav
