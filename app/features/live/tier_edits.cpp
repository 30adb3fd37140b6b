// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_edits.h"

#include <algorithm>
#include <numeric>

namespace dadav {

namespace {

// A bucket as a number: -1 for the tray, else the row.
int bucketOf(const std::optional<int>& tier) {
    // A piece whose row is stored as -1 therefore shares the tray's bucket.
    return tier ? *tier : -1;
}

// Positions into `items` of the pieces of one bucket (leaving out `skip`), sorted by order.
std::vector<std::size_t> bucketPositions(const std::vector<TierItem>& items, int bucket,
                                         const QString* skip) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (bucketOf(items[i].tier) == bucket && !(skip && items[i].id == *skip))
            at.push_back(i);
    }
    // The sort is stable, so pieces with equal orders keep their list order and renumbering gives
    // the same result each time.
    std::stable_sort(at.begin(), at.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].order < items[b].order; });
    return at;
}

// Maps each old row index to its index after the move. `old` holds the old indices in their new
// sequence and `newOf` inverts it: count 3, from 0, to 2 gives old {1, 2, 0} and newOf {2, 0, 1}.
// Both indices must lie within 0 to count - 1, which moveTier checks first.
std::vector<int> movedIndexMap(int count, int from, int to) {
    std::vector<int> old(static_cast<std::size_t>(count));
    std::iota(old.begin(), old.end(), 0);
    const int moved = old[static_cast<std::size_t>(from)];
    old.erase(old.begin() + from);
    // The row is already taken out, so `to` is its final position, also when it moves down.
    old.insert(old.begin() + to, moved);
    std::vector<int> newOf(static_cast<std::size_t>(count));
    for (int position = 0; position < count; ++position)
        newOf[static_cast<std::size_t>(old[static_cast<std::size_t>(position)])] = position;
    return newOf;
}

} // namespace

std::vector<TierItem> placeItem(const std::vector<TierItem>& items, const QString& itemId,
                                std::optional<int> tier, int index) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const TierItem& i) { return i.id == itemId; });
    if (found == items.end())
        return items;
    const int source = bucketOf(found->tier);
    const int target = bucketOf(tier);
    // The piece is left out even when it already lies in this bucket, so the slot counts only its
    // future neighbours.
    std::vector<std::size_t> targetList = bucketPositions(items, target, &itemId);
    // The upper bound is the list's size, not size - 1, so a piece can go after the last one. In
    // an empty row both 7 and -3 become 0.
    const auto slot =
        static_cast<std::size_t>(std::clamp<qsizetype>(index, 0, static_cast<qsizetype>(targetList.size())));
    // No real position equals items.size(), so the marker cannot be mistaken for a piece; it must
    // be skipped before indexing into `out`.
    const std::size_t movedMarker = items.size(); // stands for the moved piece in the target list
    targetList.insert(targetList.begin() + static_cast<std::ptrdiff_t>(slot), movedMarker);

    std::vector<TierItem> out = items;
    // Only a move to another bucket leaves a gap behind. Within one bucket the target list already
    // holds all the pieces to renumber.
    if (source != target) {
        const std::vector<std::size_t> sourceList = bucketPositions(items, source, &itemId);
        for (std::size_t p = 0; p < sourceList.size(); ++p)
            out[sourceList[p]].order = static_cast<int>(p);
    }
    // Each entry's place in the list becomes its order; the marker's place stays free for the
    // moved piece.
    for (std::size_t p = 0; p < targetList.size(); ++p) {
        if (targetList[p] != movedMarker)
            out[targetList[p]].order = static_cast<int>(p);
    }
    // Walks the whole list because bucketPositions left out every piece of this id, so each of
    // them needs its row and order here.
    for (TierItem& item : out) {
        if (item.id == itemId) {
            item.tier = tier;
            item.order = static_cast<int>(slot);
        }
    }
    return out;
}

std::vector<TierItem> removeItem(const std::vector<TierItem>& items, const QString& itemId) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const TierItem& i) { return i.id == itemId; });
    if (found == items.end())
        return items;
    const int bucket = bucketOf(found->tier);
    std::vector<TierItem> out = items;
    const std::vector<std::size_t> rest = bucketPositions(items, bucket, &itemId);
    for (std::size_t p = 0; p < rest.size(); ++p)
        out[rest[p]].order = static_cast<int>(p);
    // Erased last, because `rest` holds positions into the full list and an earlier erase would
    // shift them.
    std::erase_if(out, [&](const TierItem& i) { return i.id == itemId; });
    return out;
}

TierBuckets itemsByTier(const std::vector<TierItem>& items, int rowCount) {
    TierBuckets buckets;
    // A negative row count is taken as no rows, which sends every piece to the tray.
    buckets.rows.resize(static_cast<std::size_t>(std::max(rowCount, 0)));
    for (const TierItem& item : items) {
        // The check also guards the index below. A piece with a row out of range is listed in the
        // tray but keeps its stored row.
        if (item.tier && *item.tier >= 0 && *item.tier < rowCount)
            buckets.rows[static_cast<std::size_t>(*item.tier)].push_back(item);
        else
            buckets.tray.push_back(item);
    }
    const auto byOrder = [](const TierItem& a, const TierItem& b) { return a.order < b.order; };
    for (auto& row : buckets.rows)
        std::stable_sort(row.begin(), row.end(), byOrder);
    std::stable_sort(buckets.tray.begin(), buckets.tray.end(), byOrder);
    return buckets;
}

TierStructure removeTier(const std::vector<TierDef>& tiers, const std::vector<TierItem>& items, int index) {
    if (index < 0 || index >= static_cast<int>(tiers.size()))
        return {items, tiers};
    TierStructure out{items, tiers};
    out.tiers.erase(out.tiers.begin() + index);
    // Both lists are read from the untouched input, so `tray` can be extended and renumbered as
    // one run: two tray pieces and two from the row end up as 0, 1, 2, 3.
    std::vector<std::size_t> tray = bucketPositions(items, -1, nullptr);
    const std::vector<std::size_t> removed = bucketPositions(items, index, nullptr);
    tray.insert(tray.end(), removed.begin(), removed.end());
    for (std::size_t p = 0; p < tray.size(); ++p)
        out.items[tray[p]] = items[tray[p]].placed(std::nullopt, static_cast<int>(p));
    // The removed row's pieces have no row by now. Deleting row 1 turns row 2 into 1 and leaves
    // row 0 alone.
    for (TierItem& item : out.items) {
        if (item.tier && *item.tier > index)
            item.tier = *item.tier - 1;
    }
    return out;
}

TierStructure moveTier(const std::vector<TierDef>& tiers, const std::vector<TierItem>& items, int from,
                       int to) {
    const int count = static_cast<int>(tiers.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return {items, tiers};
    TierStructure out{items, tiers};
    // A copy, since the erase below shifts or destroys the element a reference would point to.
    const TierDef moved = out.tiers[static_cast<std::size_t>(from)];
    out.tiers.erase(out.tiers.begin() + from);
    out.tiers.insert(out.tiers.begin() + to, moved);
    const std::vector<int> newOf = movedIndexMap(count, from, to);
    // A piece whose row lies outside the list keeps its number; newOf has no entry for it.
    for (TierItem& item : out.items) {
        if (item.tier && *item.tier >= 0 && *item.tier < count)
            item.tier = newOf[static_cast<std::size_t>(*item.tier)];
    }
    return out;
}

TierEventResult applyTierEvent(const std::vector<TierDef>& tiers, const std::vector<TierItem>& items,
                               const QString& version, const TierEvent& event) {
    // The explicit return type makes this a reference to the string inside `event`, not to a copy.
    const QString& next = std::visit([](const auto& e) -> const QString& { return e.version; }, event);
    // An equal version is refused too, so an event delivered twice is applied once.
    if (!isNewerTierVersion(version, next))
        return {items, tiers, version};
    if (const auto* place = std::get_if<TierPlaceEvent>(&event)) {
        // A row past the end of this board's list becomes the tray, so the piece stays visible.
        std::optional<int> row = place->tier;
        if (row && *row >= static_cast<int>(tiers.size()))
            row.reset();
        return {placeItem(items, place->itemId, row, place->index), tiers, place->version};
    }
    // A board event carries the whole state and replaces rows and pieces without merging.
    const auto& board = std::get<TierBoardEvent>(event);
    return {board.items, board.tiers, board.version};
}

// Groups the tiles into lines by their vertical extent, then lets y choose the line and x the slot
// by comparing tile centres. A line's `end` is exclusive, and indices count across all lines.
TierInsertionSlot insertionSlotFromPointer(const std::vector<TierRect>& rects, double x, double y) {
    if (rects.empty())
        return {};
    struct Line {
        int start;
        int end;
        double bottom;
    };
    std::vector<Line> lines;
    Line open{0, 0, rects[0].bottom};
    const int count = static_cast<int>(rects.size());
    for (int i = 1; i < count; ++i) {
        const TierRect& r = rects[static_cast<std::size_t>(i)];
        // A tile starts a new line only at or below the lowest bottom so far: after a tile ending
        // at 150, one with its top at 120 still joins the line.
        if (r.top >= open.bottom) {
            open.end = i;
            lines.push_back(open);
            open = {i, 0, r.bottom};
        } else {
            open.bottom = std::max(open.bottom, r.bottom);
        }
    }
    open.end = count;
    lines.push_back(open);
    // The first line ending at or below the pointer wins, so a gap between lines belongs to the
    // lower one. With bottoms 90 and 190, y 95 picks the second line.
    const auto chosen =
        std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.bottom >= y; });
    const Line& line = chosen == lines.end() ? lines.back() : *chosen;
    // Below every line the piece goes after the last tile, whatever x is.
    if (y > lines.back().bottom)
        return {count, line.start, line.end};
    for (int p = line.start; p < line.end; ++p) {
        const TierRect& r = rects[static_cast<std::size_t>(p)];
        // The piece drops before the first tile whose centre is not left of the pointer. For a
        // tile from 0 to 90, x 45 is before it and x 46 after it.
        if ((r.left + r.right) / 2 >= x)
            return {p, line.start, line.end};
    }
    // This index can equal the next line's first slot; the line bounds in the result tell the two
    // apart.
    return {line.end, line.start, line.end};
}

int trayEnd(const std::vector<TierItem>& items) {
    int end = 0;
    for (const TierItem& item : items) {
        // Takes the highest order and not the number of pieces, so gaps cause no clash: orders 4
        // and 1 give 5, not 2.
        if (!item.tier)
            end = std::max(end, item.order + 1);
    }
    return end;
}

} // namespace dadav
