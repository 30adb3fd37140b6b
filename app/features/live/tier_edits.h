// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/live/tier_events.h"
#include "features/live/tier_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace dadav {

// Every function returns new lists with the pieces in the input's list order; only `tier` and
// `order` change, so writing the list back keeps the stored order stable.

// Moves the first piece of that id (and any other of the same id) to slot `index` of row `tier`
// (none: the tray), the slot clamped and counted without the piece; both buckets are renumbered.
[[nodiscard]] std::vector<TierItem> placeItem(const std::vector<TierItem>& items, const QString& itemId,
                                              std::optional<int> tier, int index);
// Drops every piece of that id and renumbers its bucket.
[[nodiscard]] std::vector<TierItem> removeItem(const std::vector<TierItem>& items, const QString& itemId);

struct TierBuckets {
    std::vector<std::vector<TierItem>> rows;
    std::vector<TierItem> tray;
};
// One list per row and the tray (no row or a row out of range), each sorted by order.
[[nodiscard]] TierBuckets itemsByTier(const std::vector<TierItem>& items, int rowCount);

struct TierStructure {
    std::vector<TierItem> items;
    std::vector<TierDef> tiers;
};
// The row's pieces join the end of the tray; rows below move up one.
[[nodiscard]] TierStructure removeTier(const std::vector<TierDef>& tiers, const std::vector<TierItem>& items,
                                       int index);
// The row moves from `from` to `to` and its pieces with it.
[[nodiscard]] TierStructure moveTier(const std::vector<TierDef>& tiers, const std::vector<TierItem>& items,
                                     int from, int to);

struct TierEventResult {
    std::vector<TierItem> items;
    std::vector<TierDef> tiers;
    QString version;
};
// The board after `event`, or the inputs unchanged when its version is not newer than `version`
// (the returned version then equals the one passed).
[[nodiscard]] TierEventResult applyTierEvent(const std::vector<TierDef>& tiers,
                                             const std::vector<TierItem>& items, const QString& version,
                                             const TierEvent& event);

struct TierRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};
struct TierInsertionSlot {
    int index = 0;
    int lineStart = 0;
    int lineEnd = 0;
    friend bool operator==(const TierInsertionSlot&, const TierInsertionSlot&) = default;
};
// The slot a piece dragged to (x, y) drops into among the laid-out tiles of one row or the tray
// (display order, without the dragged tile), and the line of tiles it lies on.
[[nodiscard]] TierInsertionSlot insertionSlotFromPointer(const std::vector<TierRect>& rects, double x,
                                                         double y);

// 0 without tray pieces, else the largest tray order plus one.
[[nodiscard]] int trayEnd(const std::vector<TierItem>& items);

} // namespace dadav
