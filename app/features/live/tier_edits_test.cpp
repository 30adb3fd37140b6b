// SPDX-License-Identifier: GPL-3.0-or-later
// Where pieces lie: moves, removals, buckets, row deletes and moves, events, and drop slots.
#include "features/live/tier_edits.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Checks the list edits by comparing text. Small boards are built by helpers, edited, and written
// out with one token per piece in list order, so a single comparison catches a wrong row, a wrong
// order or a disturbed list order. Tables of cases cover placing and drop slots, while row changes
// and versioned events run against shared boards whose untouched pieces must come back as they
// were.
TierItem at(const char* id, std::optional<int> tier, int order) {
    return {QString::fromLatin1(id), {}, QStringLiteral("https://x/") + QLatin1String(id), {}, tier, order};
}

// "id:tier:order" for each piece in list order ("t" for the tray).
QString layout(const std::vector<TierItem>& items) {
    QStringList out;
    for (const TierItem& i : items)
        out << i.id + u':' + (i.tier ? QString::number(*i.tier) : QStringLiteral("t")) + u':' +
                   QString::number(i.order);
    return out.join(u' ');
}

// Each label is the row's original index, so after a removal or a move it tells which row ended up
// where.
std::vector<TierDef> rows(int n) {
    std::vector<TierDef> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QString::number(i), QStringLiteral("#fff")});
    return out;
}

TEST(TierEdits, PlaceItem) {
    const std::vector<TierItem> tray{at("a", std::nullopt, 0), at("b", std::nullopt, 1),
                                     at("c", std::nullopt, 2)};
    // Row 0 holds three pieces, row 1 one and the tray one, so a move can close a gap in one
    // bucket and open one in another.
    const std::vector<TierItem> board{at("r0", 0, 0), at("m", 0, 1), at("r2", 0, 2), at("x", 1, 0),
                                      at("t", std::nullopt, 0)};
    struct Case {
        const char* name;
        std::vector<TierItem> items;
        const char* id;
        std::optional<int> tier;
        int index;
        const char* expected;
    };
    // For "row to the tray's end", index 9 is clamped to 1 because the tray holds only "t"; "m"
    // gets order 1 and "r2" drops from 2 to 1 to close row 0. For "between rows", "x" takes slot 1
    // of row 0 and pushes "m" to 2 and "r2" to 3.
    const Case cases[] = {
        {"unknown id", tray, "zz", 0, 0, "a:t:0 b:t:1 c:t:2"},
        {"inside the tray", tray, "c", std::nullopt, 0, "a:t:1 b:t:2 c:t:0"},
        {"empty row, index past the end", tray, "b", 2, 7, "a:t:0 b:2:0 c:t:1"},
        {"empty row, negative index", tray, "b", 2, -3, "a:t:0 b:2:0 c:t:1"},
        {"row to the tray's end", board, "m", std::nullopt, 9, "r0:0:0 m:t:1 r2:0:1 x:1:0 t:t:0"},
        {"row to the tray's front", board, "m", std::nullopt, 0, "r0:0:0 m:t:0 r2:0:1 x:1:0 t:t:1"},
        {"inside its row, to the end", board, "r0", 0, 5, "r0:0:2 m:0:0 r2:0:1 x:1:0 t:t:0"},
        {"between rows", board, "x", 0, 1, "r0:0:0 m:0:2 r2:0:3 x:0:1 t:t:0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout(placeItem(c.items, QString::fromLatin1(c.id), c.tier, c.index)),
                  QString::fromLatin1(c.expected))
            << c.name;
    // Every piece with the id moves, together.
    const std::vector<TierItem> twice{at("d", std::nullopt, 0), at("d", std::nullopt, 1),
                                      at("e", std::nullopt, 2)};
    // Both "d" pieces get the same slot, and "e", alone in the tray, is renumbered from 2 to 0.
    EXPECT_EQ(layout(placeItem(twice, QStringLiteral("d"), 0, 0)), QStringLiteral("d:0:0 d:0:0 e:t:0"));
}

TEST(TierEdits, RemoveItemAndBuckets) {
    const std::vector<TierItem> tray{at("a", std::nullopt, 0), at("b", std::nullopt, 1),
                                     at("c", std::nullopt, 2), at("r", 0, 4)};
    // "r" keeps order 4 although its row has no other piece: only the bucket of the removed piece
    // is renumbered.
    EXPECT_EQ(layout(removeItem(tray, QStringLiteral("b"))), QStringLiteral("a:t:0 c:t:1 r:0:4"));
    EXPECT_EQ(layout(removeItem(tray, QStringLiteral("zz"))), layout(tray));

    // With three rows, row 5 and row -1 are both out of range, so "y" and "v" belong in the tray
    // beside "w".
    const std::vector<TierItem> mixed{at("x", 1, 1), at("y", 5, 0), at("z", 1, 0), at("w", std::nullopt, 3),
                                      at("v", -1, 0)};
    const TierBuckets buckets = itemsByTier(mixed, 3);
    ASSERT_EQ(buckets.rows.size(), 3u);
    EXPECT_EQ(layout(buckets.rows[1]), QStringLiteral("z:1:0 x:1:1"));
    EXPECT_TRUE(buckets.rows[0].empty());
    // "y" and "v" tie at order 0 and keep their list order; the written rows 5 and -1 show that
    // sorting into buckets leaves the pieces unchanged.
    EXPECT_EQ(layout(buckets.tray), QStringLiteral("y:5:0 v:-1:0 w:t:3"));
    const TierBuckets none = itemsByTier(mixed, 0);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.tray.size(), 5u);
}

TEST(TierEdits, RemoveAndMoveTier) {
    // The list order differs from the display order on purpose: "t1" comes before "t0" and "r1"
    // before "r0", so numbering by list position would fail.
    const std::vector<TierItem> items{at("t1", std::nullopt, 1), at("r1", 1, 1), at("a", 0, 0),
                                      at("t0", std::nullopt, 0), at("r0", 1, 0), at("b", 2, 3)};
    const TierStructure removed = removeTier(rows(3), items, 1);
    EXPECT_EQ(removed.tiers.size(), 2u);
    EXPECT_EQ(removed.tiers[1].label, QStringLiteral("2"));
    // The tray becomes t0, t1, r0, r1 with orders 0 to 3, and "b" moves up from row 2 to row 1
    // with its order 3 kept.
    EXPECT_EQ(layout(removed.items), QStringLiteral("t1:t:1 r1:t:3 a:0:0 t0:t:0 r0:t:2 b:1:3"));
    // The nearest indices outside the valid range of 0 to 2.
    for (int bad : {-1, 3}) {
        const TierStructure same = removeTier(rows(3), items, bad);
        EXPECT_EQ(same.tiers.size(), 3u);
        EXPECT_EQ(layout(same.items), layout(items));
    }

    // "far" lies in row 7 of a three-row board and must keep that number through both moves.
    const std::vector<TierItem> placed{at("p0", 0, 0), at("p1", 1, 0), at("p2", 2, 1),
                                       at("t", std::nullopt, 0), at("far", 7, 0)};
    const TierStructure moved = moveTier(rows(3), placed, 0, 2);
    EXPECT_EQ(moved.tiers[0].label, QStringLiteral("1"));
    EXPECT_EQ(moved.tiers[2].label, QStringLiteral("0"));
    EXPECT_EQ(layout(moved.items), QStringLiteral("p0:2:0 p1:0:0 p2:1:1 t:t:0 far:7:0"));
    // The opposite direction: row 2 goes to the front, so 0 becomes 1 and 1 becomes 2, while the
    // orders stay.
    EXPECT_EQ(layout(moveTier(rows(3), placed, 2, 0).items),
              QStringLiteral("p0:1:0 p1:2:0 p2:0:1 t:t:0 far:7:0"));
    // In turn: a move onto itself, a target past the end and a source before the start.
    for (auto [from, to] : {std::pair{1, 1}, std::pair{0, 3}, std::pair{-1, 0}}) {
        const TierStructure same = moveTier(rows(3), placed, from, to);
        EXPECT_EQ(same.tiers, rows(3));
        EXPECT_EQ(layout(same.items), layout(placed));
    }
}

TEST(TierEdits, ApplyTierEventByVersion) {
    const QString held = QStringLiteral("2026-01-01T12:00:00.000002Z");
    const std::vector<TierItem> items{at("a", std::nullopt, 0), at("b", 0, 0)};
    const auto placeAt = [](const char* version, std::optional<int> tier) {
        return TierEvent(TierPlaceEvent{QString::fromLatin1(version), 1, QStringLiteral("a"), tier, 0});
    };
    // One microsecond older than the held version, so the fraction must count in the comparison.
    const TierEventResult older =
        applyTierEvent(rows(3), items, held, placeAt("2026-01-01T12:00:00.000001Z", 1));
    EXPECT_EQ(older.version, held);
    EXPECT_EQ(layout(older.items), layout(items));
    // The same version again is not newer, so the place event is dropped.
    EXPECT_EQ(applyTierEvent(rows(3), items, held, placeAt("2026-01-01T12:00:00.000002Z", 1)).version, held);

    // This version has no fraction and is still newer, as its whole seconds are later.
    const TierEventResult newer = applyTierEvent(rows(3), items, held, placeAt("2026-01-01T12:00:01Z", 0));
    EXPECT_EQ(newer.version, QStringLiteral("2026-01-01T12:00:01Z"));
    EXPECT_EQ(layout(newer.items), QStringLiteral("a:0:0 b:0:1"));
    // Row 5 does not exist among three rows, so the piece goes from row 0 to the tray.
    const TierEventResult beyond =
        applyTierEvent(rows(3), {at("a", 0, 0)}, held, placeAt("2026-01-01T12:00:01Z", 5));
    EXPECT_EQ(layout(beyond.items), QStringLiteral("a:t:0"));

    // One row and one unknown piece, to show that nothing of the held board survives.
    const TierBoardEvent board{QStringLiteral("2026-01-01T12:00:01Z"), 2, rows(1), {at("z", 0, 0)}};
    const TierEventResult replaced = applyTierEvent(rows(3), items, held, board);
    EXPECT_EQ(replaced.tiers.size(), 1u);
    EXPECT_EQ(layout(replaced.items), QStringLiteral("z:0:0"));
}

TEST(TierEdits, InsertionSlotFromPointer) {
    // Two lines of three tiles, 90 wide and 100 apart: the centres are at 45, 145 and 245, and the
    // lines end at 90 and 190.
    std::vector<TierRect> two;
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 3; ++i)
            two.push_back({i * 100.0, line * 100.0, i * 100.0 + 90, line * 100.0 + 90});
    }
    struct Case {
        double x;
        double y;
        TierInsertionSlot slot;
    };
    // At (150, 50) the centre 145 is passed and 245 is not, giving slot 2. At (46, 95) the pointer
    // is in the gap, so the second line counts, and just past its first centre gives slot 4. At
    // (-5, 250) it is below everything, giving slot 6 in spite of the small x.
    const Case cases[] = {
        {-10, 50, {0, 0, 3}},  {150, 50, {2, 0, 3}}, {400, 50, {3, 0, 3}}, {400, 150, {6, 3, 6}},
        {140, 150, {4, 3, 6}}, {-5, 250, {6, 3, 6}}, {45, 90, {0, 0, 3}},  {46, 95, {4, 3, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(insertionSlotFromPointer(two, c.x, c.y), c.slot) << c.x << "," << c.y;
    EXPECT_EQ(insertionSlotFromPointer({}, 5, 5), (TierInsertionSlot{0, 0, 0}));
    // A taller tile keeps its line open for a tile whose top is above the line's new bottom.
    const std::vector<TierRect> ragged{{0, 0, 90, 150}, {100, 0, 190, 90}, {0, 120, 90, 200}};
    // The third tile stretches the single line's bottom to 200, and x 500 is past all three
    // centres, so the slot is 3.
    EXPECT_EQ(insertionSlotFromPointer(ragged, 500, 100), (TierInsertionSlot{3, 0, 3}));
}

TEST(TierEdits, TrayEnd) {
    EXPECT_EQ(trayEnd({}), 0);
    EXPECT_EQ(trayEnd({at("a", 0, 4)}), 0);
    // The row piece with order 9 is ignored; the largest tray order, 4, gives 5.
    EXPECT_EQ(trayEnd({at("a", std::nullopt, 4), at("b", std::nullopt, 1), at("c", 0, 9)}), 5);
}

} // namespace
} // namespace dadav
