// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_table_controller.h"

#include "features/collection_screen/table/collection_table_fixture.h"
#include "features/vault/vault_errors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dadav {
namespace {

using test::shared;
using test::tablePiece;

// Drives the table controller without a window: a test starts it with a list of items, calls it as
// the view would, and reads back cell texts, row order, drafts and messages. Typed texts become
// drafts, saving hands them row by row to a scripted owner, and the next scripted answer decides
// whether a draft goes, stays or stops the loop. The script, clock, clipboard and preference store
// belong to the harness and must be set before the call that uses them. Some work waits for a
// later turn of the event loop, so tests drain events before checking it, or act before draining
// to get in first.
QString k(const char* text) {
    return QString::fromUtf8(text);
}

// Five knives a..e, brands A..E, each with a condition text.
std::vector<KnifeRef> fivePieces() {
    // The brand is the upper-case id, so a refusal about row b starts with "B M:", brand and then
    // model. The shared condition text "used" lets later tests tell an untouched cell from a
    // written one.
    std::vector<KnifeRef> out;
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        Knife piece = tablePiece(k(id), k(id).toUpper());
        piece.condition = QStringLiteral("used");
        out.push_back(shared(piece));
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so scripts, stored preferences and clipboard
// contents do not carry over. The table is looked up through the harness on every call because one
// test starts it repeatedly and another destroys it; call it only after a start.
class CollectionTableTest : public ::testing::Test {
protected:
    test::TableHarness h;
    CollectionTableController& table() { return *h.table; }
    void startWith(std::vector<KnifeRef> items) {
        h.start(std::move(items));
        test::drainEvents(); // the preference restore has had its turn
    }
    // The first call sets the anchor and the second, with extend on, moves only the active end, so
    // the range is the rectangle between the two cells.
    void selectRange(const char* fromId, const char* fromKey, const char* toId, const char* toKey) {
        table().select({k(fromId), k(fromKey)});
        table().select({k(toId), k(toKey)}, true);
    }
};

// --- saving ------------------------------------------------------------------------------------------

TEST_F(CollectionTableTest, SavesEveryDraftAndKeepsTheOneThatConflicted) {
    startWith(fivePieces());
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(h.type(k(id), k("notes"), k("oiled ") + k(id)));
    // Three drafts give one report, because the owner is told when the table starts or stops
    // holding edits and not for every row.
    EXPECT_EQ(h.editingReports, (std::vector<bool>{true}));
    // One answer is used per row in draft order: a is saved, b conflicts, and c is still tried
    // after that failure.
    h.script = {test::TableHarness::savedAsIs(), test::TableHarness::fails<VaultEditConflictException>(),
                test::TableHarness::savedAsIs()};
    h.save();
    // The refused write counts as well, since the owner was asked for all three rows.
    ASSERT_EQ(h.saves.size(), 3u);
    // The patch holds just the column that was edited, not the whole row.
    EXPECT_EQ(h.saves[0].second, (Json{{"notes", "oiled a"}}));
    // The item passed along is the one the draft began from. Its old updated time is the condition
    // of the write, which is how a change made elsewhere shows up as a conflict.
    EXPECT_EQ(h.saves[0].first.updatedAt, k("2025-06-01T10:00:00.000000+00:00"));
    EXPECT_EQ(table().draftIds(), QStringList{k("b")});
    EXPECT_EQ(h.message(),
              k("B M: This piece changed elsewhere. Your edits are still here. Review the latest "
                "version before retrying."));
    EXPECT_EQ(table().item(k("a"))->notes, k("oiled a"));
    EXPECT_EQ(h.text(k("b"), k("notes")), k("oiled b"));
    EXPECT_FALSE(table().saving());
    EXPECT_EQ(h.editingReports, (std::vector<bool>{true})); // b still holds a draft

    // One answer is enough this time, as b is the only draft left; its success also clears the
    // earlier message and brings the closing report.
    h.script = {test::TableHarness::savedAsIs()};
    h.save();
    EXPECT_TRUE(table().draftIds().isEmpty());
    EXPECT_FALSE(table().message());
    EXPECT_EQ(h.editingReports, (std::vector<bool>{true, false}));
}

// Covers two stages at which a row can fail: while its patch is made, before the owner is
// involved, and in the owner's save. Each failed row adds one line to the message, joined by line
// breaks.
TEST_F(CollectionTableTest, EachFailureGetsItsOwnLine) {
    startWith(fivePieces());
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(h.type(k(id), k("acquired_date"), k("2025-12-31")));
    h.clock.setNow(Timestamp::parse(std::string_view("2025-06-01T12:00:00Z"))); // now the date is ahead
    // Two answers for three drafts. The first save uses neither, because all three patches are
    // refused beforehand, so both are still waiting for the second save.
    h.script = {test::TableHarness::fails<VaultOfflineWriteException>(
                    k("Selling or unselling a piece requires a connection.")),
                test::TableHarness::fails<std::runtime_error>("socket closed")};
    h.save();
    EXPECT_EQ(h.saves.size(), 0u); // each patch is refused before the owner is asked
    EXPECT_EQ(h.message(), k("A M: Acquired and sold dates cannot be in the future.\n"
                             "B M: Acquired and sold dates cannot be in the future.\n"
                             "C M: Acquired and sold dates cannot be in the future."));
    // With the clock past 2025-12-31 the same drafts make valid patches. Row a takes the offline
    // answer, b the runtime error, and c finds the script used up, which the harness treats as an
    // ordinary successful save.
    h.clock.setNow(Timestamp::parse(std::string_view("2026-01-01T12:00:00Z")));
    h.save();
    // The offline error's own text is shown to the member, while the text of an unexpected
    // exception ("socket closed") is replaced by a general line.
    EXPECT_EQ(h.message(),
              k("A M: Selling or unselling a piece requires a connection. Your edits are still here.\n"
                "B M: Could not save. Your edits are still here. Try again."));
    EXPECT_EQ(table().draftIds(), (QStringList{k("a"), k("b")}));
}

TEST_F(CollectionTableTest, AnAccountChangeStopsTheLoop) {
    startWith(fivePieces());
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(h.type(k(id), k("notes"), k("n")));
    h.script = {test::TableHarness::savedAsIs(), test::TableHarness::fails<CollectionSaveAborted>()};
    h.save();
    // Row c is never offered to the owner: an abort ends the whole loop, whereas a conflict ends
    // only its own row. The drafts of b and c survive, and a keeps its saved result.
    EXPECT_EQ(h.saves.size(), 2u);
    // The message stands alone, without a row name in front, since it concerns the whole run.
    EXPECT_EQ(h.message(), kAccountChangedMessage);
    EXPECT_EQ(table().draftIds(), (QStringList{k("b"), k("c")}));
    EXPECT_EQ(table().item(k("a"))->notes, k("n"));
    EXPECT_FALSE(table().saving());
}

TEST_F(CollectionTableTest, AQueuedSaveShowsItsTextsAndLocksTheRowUntilANewVersionArrives) {
    auto items = fivePieces();
    startWith(items);
    ASSERT_TRUE(h.type(k("a"), k("notes"), k("queued text")));
    // A queued answer returns no item, so the controller has no new row to show and must keep the
    // sent texts itself.
    h.script = {test::TableHarness::queued()};
    h.save();
    EXPECT_TRUE(table().isQueued(k("a")));
    EXPECT_TRUE(table().draftIds().isEmpty());
    // The draft is gone and the list still has the old notes, so this text can only come from what
    // was kept for the queued save.
    EXPECT_EQ(h.text(k("a"), k("notes")), k("queued text"));
    // A queued row refuses an editor, and the bulk path below refuses it too; both ways of
    // changing a cell have to respect the lock.
    table().edit(k("a"), k("notes"));
    EXPECT_FALSE(table().editingRow());
    table().select({k("a"), k("notes")});
    EXPECT_FALSE(table().applyCells({{{k("a"), k("notes")}, k("x")}}));
    EXPECT_EQ(h.message(),
              k("Notes cannot be changed in this selection. Select only editable cells. No cells were "
                "changed."));

    table().setItems(items); // the same version: still waiting
    EXPECT_TRUE(table().isQueued(k("a")));
    // A different updated time releases the row. From then on the list's text wins over the queued
    // one, even though the two differ.
    Knife newer = *items[0];
    newer.updatedAt = k("2025-08-01T00:00:00.000000+00:00");
    newer.notes = k("from the server");
    items[0] = shared(newer);
    table().setItems(items);
    EXPECT_FALSE(table().isQueued(k("a")));
    EXPECT_EQ(h.text(k("a"), k("notes")), k("from the server"));
}

TEST_F(CollectionTableTest, TheSavedItemStandsInUntilTheListShowsAnotherVersion) {
    auto items = fivePieces();
    startWith(items);
    ASSERT_TRUE(h.type(k("a"), k("brand"), k("Saved brand")));
    h.save();
    // The list still carries the version from before the save. Taking it at face value would make
    // the saved brand jump back, so the save's answer stands in for it.
    table().setItems(std::vector<KnifeRef>(items)); // a reload that still has the old version
    EXPECT_EQ(table().item(k("a"))->brand, k("Saved brand"));
    Knife third = *items[0];
    third.updatedAt = k("2025-09-09T00:00:00.000000+00:00");
    third.brand = k("Third");
    items[0] = shared(third);
    table().setItems(items);
    EXPECT_EQ(table().item(k("a"))->brand, k("Third"));
    EXPECT_EQ(table().item(k("a")), items[0]); // the owner's very object
}

TEST_F(CollectionTableTest, ATableGoneDuringAWriteIsLeftAlone) {
    startWith(fivePieces());
    ASSERT_TRUE(h.type(k("a"), k("notes"), k("n")));
    ASSERT_TRUE(h.type(k("b"), k("notes"), k("n")));
    Completer<void> gate;
    // The owner's save of row a stays suspended until the gate opens, which leaves room to destroy
    // the table in the middle of a write.
    h.script = {test::TableHarness::waitsFor(gate.future())};
    QCoro::Task<void> running = table().save();
    // The task starts running at the call and goes on to its first real wait, so the saving flag
    // is already set here.
    EXPECT_TRUE(table().saving());
    h.table.reset();
    // The coroutine resumes after its controller is gone. It must notice that before touching any
    // member, and so it also never reaches row b.
    gate.complete();
    EXPECT_NO_THROW(test::runTask(std::move(running)));
    EXPECT_EQ(h.saves.size(), 1u);
}

TEST_F(CollectionTableTest, ADraftHiddenByAFilterIsStillSaved) {
    auto items = fivePieces();
    startWith(items);
    table().setPage(25); // as if on a second page
    ASSERT_TRUE(h.type(k("e"), k("notes"), k("n")));
    table().setItems({items[0], items[1]}); // the vault's filter hides e
    // The row is no longer in the list, but its draft holds its own copy of the row reference,
    // which is what the later save and its message use.
    EXPECT_FALSE(table().item(k("e")));
    EXPECT_EQ(table().draftIds(), QStringList{k("e")});
    // The page is not moved inside the list change itself but on a later turn. Two rows at 25 per
    // page leave only the page that starts at 0.
    test::drainEvents();
    EXPECT_EQ(table().firstRowIndex(), 0); // the page no longer existed
    h.script = {test::TableHarness::fails<VaultEditConflictException>()};
    h.save();
    ASSERT_EQ(h.saves.size(), 1u);
    EXPECT_EQ(h.saves[0].first.id, k("e"));
    EXPECT_TRUE(h.message().startsWith(k("E M: This piece changed elsewhere.")));
}

TEST_F(CollectionTableTest, CancelDropsEveryDraft) {
    startWith(fivePieces());
    ASSERT_TRUE(h.type(k("a"), k("notes"), k("n")));
    ASSERT_TRUE(h.type(k("b"), k("brand"), k("Bee")));
    table().finish();
    EXPECT_TRUE(table().draftIds().isEmpty());
    // With the draft gone the cell falls back to the item's own brand.
    EXPECT_EQ(h.text(k("b"), k("brand")), k("B"));
    EXPECT_EQ(h.editingReports, (std::vector<bool>{true, false}));
}

// --- sort --------------------------------------------------------------------------------------------

TEST_F(CollectionTableTest, HeaderClicksSortAndAreRemembered) {
    std::vector<KnifeRef> items;
    for (const auto& [id, brand, model] : {std::tuple{"1", "Buck", "110"}, std::tuple{"2", "Arno", "Z"},
                                           std::tuple{"3", "Buck", "112"}, std::tuple{"4", "Case", "A"}})
        items.push_back(shared(tablePiece(k(id), k(brand), k(model))));
    startWith(items);
    // Plain clicks on one header go from ascending to descending. Command clicks add a further
    // level, turn it to descending, and remove it at the third click.
    table().sort(k("brand"), false);
    EXPECT_EQ(h.rowIds(), (QStringList{k("2"), k("1"), k("3"), k("4")}));
    table().sort(k("brand"), false);
    EXPECT_EQ(h.rowIds(), (QStringList{k("4"), k("1"), k("3"), k("2")})); // ties by id, ascending
    table().sort(k("model"), true);
    table().sort(k("model"), true);
    // Brand descending still decides first. Inside the Buck tie the second level puts model 112
    // (row 3) before 110 (row 1).
    EXPECT_EQ(h.rowIds(), (QStringList{k("4"), k("3"), k("1"), k("2")}));
    EXPECT_EQ(h.preferences->getStringList(kCollectionSortKey),
              (QStringList{k("brand"), k("desc"), k("model"), k("desc")}));
    table().sort(k("model"), true);
    table().sort(k("brand"), true); // descending: removed
    EXPECT_TRUE(table().sortLevels().empty());
    // Without levels the key is removed rather than stored as an empty list.
    EXPECT_FALSE(h.preferences->contains(kCollectionSortKey));
    EXPECT_EQ(h.rowIds(), (QStringList{k("1"), k("2"), k("3"), k("4")})); // the owner's order again
}

TEST_F(CollectionTableTest, BlanksStayLastAndPaidGroupsByCurrency) {
    std::vector<KnifeRef> items;
    const struct {
        const char* id;
        std::optional<double> paid;
        const char* currency;
        const char* variant;
    } rows[] = {{"1", 10, "USD", nullptr},
                {"2", 50, "EUR", "b"},
                {"3", std::nullopt, "USD", "a"},
                {"4", 5, "USD", nullptr}};
    for (const auto& r : rows) {
        Knife piece = tablePiece(k(r.id), k("X"));
        piece.purchasePrice = r.paid;
        piece.purchaseCurrency = k(r.currency);
        if (r.variant)
            piece.variant = k(r.variant);
        items.push_back(shared(piece));
    }
    startWith(items);
    table().sort(k("purchase_price"), false);
    // Amounts are compared only within one currency: EUR 50 comes first, then USD 5 and USD 10.
    // The row without a price stays at the end.
    EXPECT_EQ(h.rowIds(), (QStringList{k("2"), k("4"), k("1"), k("3")}));
    table().sort(k("purchase_price"), false);
    // Descending reverses both the currencies and the amounts, giving USD 10, USD 5, EUR 50, yet
    // the blank does not move to the front.
    EXPECT_EQ(h.rowIds(), (QStringList{k("1"), k("4"), k("2"), k("3")}));
    table().sort(k("variant"), false);
    table().sort(k("variant"), false);
    EXPECT_EQ(h.rowIds(), (QStringList{k("2"), k("3"), k("1"), k("4")}));
}

TEST_F(CollectionTableTest, CategorySortsByTheLabelOfTheCategoryShown) {
    std::vector<KnifeRef> items;
    for (const auto& [id, category] :
         {std::pair{"1", "knife"}, std::pair{"2", "bag"}, std::pair{"3", "zippo"}}) {
        Knife piece = tablePiece(k(id), k("X"));
        piece.category = k(category);
        items.push_back(shared(piece));
    }
    startWith(items);
    // Stored as zippo, row 3 has only a draft saying flashlight. The order below holds only if
    // sorting reads the draft and compares labels instead of keys.
    ASSERT_TRUE(h.type(k("3"), k("category"), k("flashlight")));
    table().sort(k("category"), false);
    // "Bag / Pouch" < "Flashlight" < "Knife"
    EXPECT_EQ(h.rowIds(), (QStringList{k("2"), k("3"), k("1")}));
}

TEST_F(CollectionTableTest, AColumnMixingNumbersAndTextsSortsTheSameFromAnyStart) {
    // Comparing pair by pair could run in a circle: 2 is below 10 as numbers, "10" below "1x" as
    // texts, and "1x" below "2" as texts. A sort would then depend on the starting order, so
    // numbers have to rank before texts as a group.
    const std::vector<Json> values{2, 10, "1x"};
    std::vector<int> order{0, 1, 2};
    // Walks through all six starting orders. next_permutation needs the sorted order at the start
    // to visit every one.
    do {
        std::vector<KnifeRef> items;
        for (int i : order) {
            Knife piece = tablePiece(k("id") + QString::number(i), k("X"));
            piece.specs = Json{{"blade_hq", values[static_cast<std::size_t>(i)]}};
            items.push_back(shared(piece));
        }
        items.push_back(shared(tablePiece(k("id9"), k("X")))); // no such spec: blank
        h.start(items);
        test::drainEvents();
        // The spec column is not among the defaults, and a sort level on a hidden column is not
        // active, so it has to be shown before it can order the rows.
        table().chooseColumns(kCollectionDefaultColumns + QStringList{k("spec:blade_hq")});
        table().sort(k("spec:blade_hq"), false);
        EXPECT_EQ(h.rowIds(), (QStringList{k("id0"), k("id1"), k("id2"), k("id9")}));
        table().sort(k("spec:blade_hq"), false);
        EXPECT_EQ(h.rowIds(), (QStringList{k("id2"), k("id1"), k("id0"), k("id9")}));
    } while (std::next_permutation(order.begin(), order.end()));
}

// --- preferences -------------------------------------------------------------------------------------

TEST_F(CollectionTableTest, StoredOrderAndSortAreRestoredOnALaterTurn) {
    // Holds a repeated key and one that matches no column. The repeat is dropped, while the
    // unknown key keeps its place in the stored order and is merely not drawn.
    h.preferences->setStringList(kCollectionColumnsKey, {k("notes"), k("gone"), k("notes"), k("model")});
    // Sort levels are stored flat, as a key followed by its direction.
    h.preferences->setStringList(kCollectionSortKey, {k("model"), k("desc"), k("serial_number"), k("asc")});
    h.start(fivePieces());
    // Nothing is restored during construction, which leaves a turn in which the member can act
    // first.
    EXPECT_TRUE(table().sortLevels().empty());
    test::drainEvents();
    EXPECT_EQ(table().columnOrder(), (QStringList{k("notes"), k("gone"), k("model")}));
    EXPECT_EQ(table().columns()[0].key, k("notes"));
    EXPECT_EQ(table().columns()[1].key, k("model"));
    ASSERT_EQ(table().sortLevels().size(), 2u);
    // The serial number column is hidden: its level waits.
    EXPECT_EQ(table().activeSortLevels(), (std::vector<CollectionSortLevel>{{k("model"), false}}));
    EXPECT_EQ(table().sortColumnKey(), k("model"));

    table().chooseColumns(kCollectionDefaultColumns + QStringList{k("serial_number")});
    EXPECT_EQ(table().activeSortLevels().size(), 2u);
    // Hiding a column through the chooser deletes its level and rewrites the stored sort, unlike a
    // level restored for a column that was hidden already, which is kept.
    table().chooseColumns(kCollectionDefaultColumns);
    EXPECT_EQ(table().sortLevels(), (std::vector<CollectionSortLevel>{{k("model"), false}}));
    EXPECT_EQ(h.preferences->getStringList(kCollectionSortKey), (QStringList{k("model"), k("desc")}));
}

TEST_F(CollectionTableTest, WhatTheMemberDidFirstIsNotOverruled) {
    h.preferences->setStringList(kCollectionSortKey, {k("model"), k("desc")});
    h.preferences->setStringList(kCollectionColumnsKey, {k("notes")});
    h.start(fivePieces());
    // The selection comes before any events are drained, which is why the usual start helper
    // cannot be used here. One action holds back both the order and the sort.
    table().select({k("a"), k("brand")});
    test::drainEvents();
    EXPECT_TRUE(table().sortLevels().empty());
    EXPECT_TRUE(table().columnOrder().isEmpty());
}

TEST_F(CollectionTableTest, MovingAColumnStoresTheWholeOrder) {
    startWith(fivePieces());
    // The side depends on the direction: brand moves right, so it lands after notes. Further down
    // notes moves left onto model and lands before it.
    table().moveColumn(k("brand"), k("notes"));
    EXPECT_EQ(table().columns()[7].key, k("notes"));
    EXPECT_EQ(table().columns()[8].key, k("brand"));
    const auto stored = h.preferences->getStringList(kCollectionColumnsKey);
    ASSERT_TRUE(stored);
    // The stored order covers the hidden columns too, so their places are known when they are
    // shown later.
    EXPECT_EQ(stored->size(), static_cast<qsizetype>(collectionFields().size()));
    EXPECT_EQ(stored->indexOf(k("brand")), stored->indexOf(k("notes")) + 1);
    table().moveColumn(k("notes"), k("model"));
    EXPECT_EQ(table().columns()[0].key, k("notes"));
    EXPECT_FALSE(table().message());

    h.preferences->setFailWrites(true);
    // A failed write does not undo the move; the table keeps the new order and only reports that
    // it will not be remembered.
    table().moveColumn(k("model"), k("notes"));
    EXPECT_EQ(table().columns()[0].key, k("model"));
    EXPECT_EQ(h.message(), k("Column order changed, but could not be saved on this device."));
    table().sort(k("brand"), false); // a failed sort write says nothing
    EXPECT_EQ(h.message(), k("Column order changed, but could not be saved on this device."));
}

// --- clipboard, apply and fill -------------------------------------------------------------------------

TEST_F(CollectionTableTest, CopyWritesTheCellTextsAsLines) {
    auto items = fivePieces();
    Knife withBreak = *items[1];
    withBreak.notes = k("two\nlines");
    items[1] = shared(withBreak);
    startWith(items);
    selectRange("a", "brand", "b", "model");
    h.copy();
    // Tabs part the columns and line breaks part the rows, with none after the last row.
    EXPECT_EQ(h.clipboard.text, k("A\tM\nB\tM"));

    selectRange("b", "notes", "b", "notes");
    h.copy();
    // A line break inside a cell would read as a new row, so the text is quoted. The paste below
    // turns it back into one cell instead of two rows.
    EXPECT_EQ(h.clipboard.text, k("\"two\nlines\""));
    table().select({k("d"), k("notes")});
    h.paste();
    EXPECT_EQ(h.text(k("d"), k("notes")), k("two\nlines"));

    h.clipboard.failWrites = true;
    h.copy();
    EXPECT_EQ(h.message(), kClipboardUnavailable);
}

TEST_F(CollectionTableTest, PasteCoversTheBlockOrRepeatsASingleValue) {
    startWith(fivePieces());
    selectRange("a", "condition", "c", "notes"); // 3 rows by 4 columns
    // A single value is repeated over the whole selection, here twelve cells, and each column has
    // to accept it.
    h.clipboard.text = k("5");
    h.paste();
    for (const char* id : {"a", "b", "c"})
        for (const char* key : {"condition", "purchase_price", "current_value", "notes"})
            EXPECT_EQ(h.text(k(id), k(key)), k("5")) << id << key;
    EXPECT_EQ(h.text(k("d"), k("condition")), k("used"));

    table().finish();
    selectRange("a", "condition", "c", "notes");
    // A block of two rows by two columns: the last line break ends row two and does not start a
    // third. It is laid once from the top left corner and not repeated, so row c and the last two
    // columns stay as they were.
    h.clipboard.text = k("x\t1\ny\t2\n");
    h.paste();
    EXPECT_EQ(h.text(k("b"), k("purchase_price")), k("2"));
    EXPECT_EQ(h.text(k("c"), k("condition")), k("used"));
    EXPECT_EQ(h.text(k("a"), k("current_value")), k(""));
    EXPECT_EQ(table().draftIds(), (QStringList{k("a"), k("b")}));

    // The last row and last column leave no room for the block. The paste is refused whole, so e
    // gets no draft, not even for the one cell that would fit.
    table().select({k("e"), k("notes")});
    h.paste();
    EXPECT_EQ(h.message(), k("Paste extends beyond the available rows or columns. No cells were changed."));
    EXPECT_EQ(table().draftIds(), (QStringList{k("a"), k("b")}));
}

TEST_F(CollectionTableTest, RefusedAppliesChangeNothingAndSaySo) {
    startWith(fivePieces());
    table().chooseColumns(kCollectionDefaultColumns + QStringList{k("created_at"), k("is_favorite")});
    ASSERT_TRUE(h.type(k("a"), k("notes"), k("kept")));
    // A copy, because later calls may change or replace the draft behind the pointer.
    const RowDraft before = *table().draft(k("a"));
    const auto apply = [&](std::vector<std::pair<CellAddress, QString>> cells) {
        return table().applyCells(cells);
    };
    // Some cases put an acceptable cell before the refused one, so writing cells as they are
    // checked would leave a trace. The category case shows that the label "Knife" is not accepted
    // where a key such as "pen" is.
    const struct {
        std::vector<std::pair<CellAddress, QString>> cells;
        const char* message;
    } cases[] = {
        {{{{k("a"), k("variant")}, k("v")}, {{k("a"), k("created_at")}, k("2020")}},
         "Added cannot be changed in this selection. Select only editable cells. No cells were changed."},
        {{{{k("a"), k("is_favorite")}, k("maybe")}},
         "Favorite must be Yes/No or True/False. No cells were changed."},
        {{{{k("a"), k("notes")}, k("x")}, {{k("b"), k("category")}, k("Knife")}},
         "Choose a valid Category. No cells were changed."},
        {{{{k("a"), k("brand")}, QString()}, {{k("b"), k("brand")}, QString()}},
         "Brand is required. No cells were changed."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(apply(c.cells));
        EXPECT_EQ(h.message(), k(c.message));
        EXPECT_EQ(table().draftIds(), QStringList{k("a")});
        // The notes "kept" would read "x" if the category case had written its first cell.
        EXPECT_EQ(table().draft(k("a"))->inputs, before.inputs);
    }
    // The clear of a brand selection is refused the same way.
    selectRange("a", "brand", "c", "brand");
    table().clearRange();
    EXPECT_EQ(h.message(), k("Brand is required. No cells were changed."));
    EXPECT_EQ(h.text(k("b"), k("brand")), k("B"));

    EXPECT_TRUE(apply({{{k("b"), k("category")}, k("pen")}}));
    EXPECT_FALSE(table().message());
    EXPECT_TRUE(apply({{{k("a"), k("is_favorite")}, k("yes")},
                       {{k("b"), k("is_favorite")}, k("No")},
                       {{k("c"), k("is_favorite")}, k("1")},
                       {{k("d"), k("is_favorite")}, QString()}}));
    // The different spellings are brought to one stored form: yes and 1 become true, No and an
    // empty text become false.
    EXPECT_EQ(h.text(k("a"), k("is_favorite")), k("true"));
    EXPECT_EQ(h.text(k("b"), k("is_favorite")), k("false"));
    EXPECT_EQ(h.text(k("c"), k("is_favorite")), k("true"));
    EXPECT_EQ(h.text(k("d"), k("is_favorite")), k("false"));
    EXPECT_FALSE(table().draft(k("d"))); // false was already stored
    // A pen has no steel: its cell cannot take a paste.
    EXPECT_FALSE(apply({{{k("b"), k("blade_steel")}, k("M390")}}));
    // The pen category exists only in b's draft, so whether a cell can be edited follows the
    // unsaved category and not the stored one.
    EXPECT_EQ(h.message(),
              k("Steel cannot be changed in this selection. Select only editable cells. No cells were "
                "changed."));
}

TEST_F(CollectionTableTest, APasteIsDroppedWhenTheTableChangedMeanwhile) {
    startWith(fivePieces());
    table().select({k("a"), k("notes")});
    h.clipboard.text = k("late");
    // Holds the clipboard's answer back so that the selection can move while the paste is waiting.
    h.clipboard.holdReads();
    QCoro::Task<void> waiting = table().paste();
    table().select({k("b"), k("notes")});
    h.clipboard.releaseReads();
    test::runTask(std::move(waiting));
    // The late text reaches neither the cell that was selected at the start nor the new one, and
    // no message is shown for it.
    EXPECT_TRUE(table().draftIds().isEmpty());
    EXPECT_FALSE(table().message());

    // An answer that comes at once still continues on a later turn.
    QCoro::Task<void> immediate = table().paste();
    table().select({k("c"), k("notes")});
    test::runTask(std::move(immediate));
    EXPECT_TRUE(table().draftIds().isEmpty());

    h.clipboard.failReads = true;
    h.paste();
    EXPECT_EQ(h.message(), kClipboardUnavailable);
}

TEST_F(CollectionTableTest, ACopiedEmptyLastCellPastesAsEmpty) {
    auto items = fivePieces();
    Knife withVariant = *items[0];
    withVariant.variant = k("a");
    items[0] = shared(withVariant);
    // Rows c and d begin with a text, so an emptied cell can be told from one the paste never
    // reached.
    for (int i : {2, 3}) {
        Knife other = *items[static_cast<std::size_t>(i)];
        other.variant = k("old");
        items[static_cast<std::size_t>(i)] = shared(other);
    }
    startWith(items);
    selectRange("a", "variant", "b", "variant");
    h.copy();
    selectRange("c", "variant", "d", "variant");
    h.paste();
    EXPECT_EQ(h.text(k("c"), k("variant")), k("a"));
    // Joined plainly, the copy would be "a" and one line break, which reads as a single value and
    // would be repeated into d. The empty second row has to survive the round trip.
    EXPECT_EQ(h.text(k("d"), k("variant")), k(""));
}

TEST_F(CollectionTableTest, FillRepeatsTheSourceBlockInEveryDirection) {
    startWith(fivePieces());
    ASSERT_TRUE(table().applyCells({{{k("b"), k("condition")}, k("1")}, {{k("c"), k("condition")}, k("2")}}));
    selectRange("b", "condition", "c", "condition");
    table().beginFill();
    table().extendFill({k("e"), k("condition")});
    // The range grows from the source's two cells to four, b to e, while the source block itself
    // stays remembered.
    EXPECT_EQ(table().range().size(), 4u);
    table().fill();
    // The block 1, 2 starts over after its end, so d gets 1 and e gets 2.
    EXPECT_EQ(h.text(k("d"), k("condition")), k("1"));
    EXPECT_EQ(h.text(k("e"), k("condition")), k("2"));

    selectRange("b", "condition", "c", "condition");
    table().beginFill();
    table().extendFill({k("a"), k("condition")});
    // Extending upwards moves the anchor to the new top and puts the active cell at the source's
    // far end, so the range still contains the source.
    EXPECT_EQ(table().anchorCell(), (CellAddress{k("a"), k("condition")}));
    EXPECT_EQ(table().activeCell(), (CellAddress{k("c"), k("condition")}));
    table().fill();
    // Upwards the pattern continues backwards: the cell just above 1, 2 takes the last value, 2.
    EXPECT_EQ(h.text(k("a"), k("condition")), k("2"));
    EXPECT_FALSE(table().filling());

    table().select({k("a"), k("notes")});
    ASSERT_TRUE(h.type(k("a"), k("notes"), k("5")));
    table().select({k("a"), k("notes")});
    table().beginFill();
    table().extendFill({k("d"), k("notes")});
    table().fill();
    for (const char* id : {"b", "c", "d"})
        EXPECT_EQ(h.text(k(id), k("notes")), k("5"));
}

TEST_F(CollectionTableTest, ANewListKeepsTheOpenEditAsADraftEvenWhenItDoesNotParse) {
    auto items = fivePieces();
    startWith(items);
    // The typed text is given but empty, which differs from not giving one: it replaces the brand.
    table().edit(k("a"), k("brand"), QString());
    EXPECT_EQ(h.editingReports, (std::vector<bool>{true})); // an open edit already counts
    EXPECT_FALSE(table().acceptCell());
    EXPECT_EQ(h.message(), k("Brand is required."));
    // A new list closes the editor without the check that just refused it, so the member's text is
    // not lost.
    table().setItems({items[1], items[0]});
    EXPECT_FALSE(table().editingRow());
    ASSERT_TRUE(table().draft(k("a")));
    EXPECT_EQ(*table().draft(k("a"))->inputs.find(k("brand")), k(""));
    test::drainEvents();
    // Going from open editor to draft is no gap in holding edits, so no false report comes in
    // between.
    EXPECT_EQ(h.editingReports, (std::vector<bool>{true}));
    h.save();
    // The row is named by its item's brand, not by the empty text in the draft.
    EXPECT_EQ(h.message(), k("A M: Brand is required."));
    EXPECT_TRUE(h.saves.empty());
}

TEST_F(CollectionTableTest, TheSameItemObjectsOnlyRedraw) {
    auto items = fivePieces();
    startWith(items);
    table().select({k("b"), k("brand")});
    const int generation = table().selectionGeneration();
    // The vector is a copy but points to the same objects, and that identity is what counts.
    table().setItems(items);
    EXPECT_EQ(table().selectionGeneration(), generation);
    table().setItems({items[1], items[0]});
    EXPECT_GT(table().selectionGeneration(), generation);
    // Cells are addressed by item id and column key, so the selection follows the item to its new
    // place.
    EXPECT_EQ(table().activeCell(), (CellAddress{k("b"), k("brand")}));
    EXPECT_EQ(table().rows()[0], items[1]);
}

} // namespace
} // namespace dadav
