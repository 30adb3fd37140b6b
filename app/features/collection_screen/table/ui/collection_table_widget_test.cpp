// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/ui/collection_table.h"

#include "core/prefs/preferences.h"
#include "core/theme/theme.h"
#include "features/collection_screen/table/ui/collection_grid_painter.h"
#include "features/collection_screen/table/ui/collection_table_header.h"
#include "features/collection_screen/table/ui/collection_table_model.h"
#include "testing/fake_clipboard.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Tests that drive a collection table widget with synthetic mouse, key and drag events, then read
// back its model, controller, child widgets and painted pixels. The fixture builds the table with
// fakes and logs its callbacks in vectors, so a test acts first and compares the logs and state
// afterwards. Cells, headers and editors are addressed by string keys, which helpers turn into
// model indexes, rectangles or widgets of the page now on show. Time moves by a manual clock, so
// drag timers and the slow cover download progress when a test advances it and then drains the
// event queue.
KnifeRef piece(int n, const QString& brand) {
    Knife k;
    // The number is padded to three digits, so item 1 becomes "id-001". The literal cell keys in
    // the tests, such as "collection-cell-id-001-brand", depend on this width.
    k.id = u"id-%1"_s.arg(n, 3, 10, QChar(u'0'));
    k.userId = u"member-1"_s;
    k.brand = brand;
    k.model = u"Model %1"_s.arg(n);
    k.updatedAt = u"2025-06-01T10:00:00.000000+00:00"_s;
    // Prices follow the item number, so a row can be told by its amounts: item 1 costs 101 and is
    // worth 151.
    k.purchasePrice = 100 + n;
    k.currentValue = 150 + n;
    // Items are shared as pointers to const. A test that needs a different knife copies the
    // object, changes the copy and wraps it in a new pointer.
    return std::make_shared<const Knife>(std::move(k));
}

// Builds items 0 to count - 1 in order, with the brand taken by remainder: item 5 gets "Benchmade"
// again, like item 0. The first four rows have four different brands, which lets the fill and
// paste tests see which cells were overwritten.
std::vector<KnifeRef> pieces(int count) {
    const QStringList brands{u"Benchmade"_s, u"Spyderco"_s, u"Chris Reeve"_s, u"Kershaw"_s, u"Olight"_s};
    std::vector<KnifeRef> items;
    for (int i = 0; i < count; ++i)
        items.push_back(piece(i, brands[i % brands.size()]));
    return items;
}

// Holds the fakes, the callback logs and the table under test. A test sets coverFetch and
// selectedIds before start(), because start() reads both while it builds the table; changing them
// later has no effect on a table that already exists.
class CollectionTableTest : public test::WidgetTest {
protected:
    test::ManualClock clock;
    test::FakeClipboard clipboard;
    // One entry per row save: the item as the table handed it over, and the patch of changed
    // fields.
    std::vector<std::pair<Knife, Json>> saves;
    std::vector<bool> editing;
    std::vector<QString> opened;
    // Stands in for the vault page's bottom scroll bar. The table gets its address as
    // horizontalController and keeps its range and value in step with the grid.
    QScrollBar bottom{Qt::Horizontal};

    CoverFetch coverFetch;
    std::vector<QString> fetched;

    // Without a value the table has no check box column; with a list, even one that names a single
    // item, it is in selection mode.
    std::optional<QStringList> selectedIds;
    std::vector<QString> toggled;
    std::vector<QString> managed;
    // Does not own the table. start() sets it again on each call, so helpers work on the table
    // built last.
    CollectionTable* shown = nullptr;

    CollectionTable& start(std::vector<KnifeRef> items) { return start(std::move(items), std::nullopt); }
    // With a page: the table inside a scroll view of that size, as the vault page holds it.
    CollectionTable& start(std::vector<KnifeRef> items, std::optional<QSize> page) {
        // Each callback just records its arguments in the fixture. Nothing is fed back into the
        // inputs, so a toggled check box, for instance, leaves selectedIds as it was.
        CollectionTableInputs inputs{
            .items = std::move(items),
            .horizontalController = &bottom,
            .selectedIds = selectedIds,
            .onOpen = [this](const Knife& item, const QStringList&) { opened.push_back(item.id); },
            .onToggleSelected = [this](const Knife& item) { toggled.push_back(item.id); },
            .onSaveRow = [this](Knife item, Json patch) -> QCoro::Task<std::optional<Knife>> {
                // Recorded before the time stamp below changes, so the log shows what the table
                // sent and not what the save returned.
                saves.emplace_back(item, patch);
                // Later than the stamp piece() gives, as a stored row would come back after a
                // successful save.
                item.updatedAt = u"2025-07-01T00:00:00.000000+00:00"_s;
                co_return item;
            },
            .onEditingChanged = [this](bool on) { editing.push_back(on); },
            .onManagedField = [this](const Knife& item,
                                     const QString& key) { managed.push_back(item.id + u':' + key); },
        };
        // Every call makes fresh in-memory preferences, so column choices made in one table cannot
        // leak into the next one. The clock and clipboard are the fixture's own and are shared by
        // address, so a test can steer them after the table is built.
        auto made = std::make_unique<CollectionTable>(
            u"member-1"_s, std::move(inputs),
            CollectionTableServices{.preferences = std::make_shared<InMemoryPreferences>(),
                                    .clipboard = &clipboard,
                                    .clock = &clock,
                                    .coverFetch = coverFetch});
        // The raw pointer and the reference are taken while the unique_ptr still holds the table;
        // after the branches below it is empty.
        shown = made.get();
        CollectionTable& table = *made;
        if (page) {
            auto area = std::make_unique<QScrollArea>();
            // Lets the scroll area stretch the table to its viewport width while a table taller
            // than the viewport still scrolls.
            area->setWidgetResizable(true);
            // QScrollArea takes ownership of the widget it is given, so the unique_ptr has to let
            // go here or the table would be deleted twice.
            area->setWidget(made.release());
            show(std::move(area)).resize(*page);
        } else {
            show(std::move(made)).resize(test::kGalleryWidth, test::kGalleryHeight);
        }
        checkModel(table.model());
        // Geometry is meaningful once the table is visible and the events queued by showing it
        // have run. Tests read cell rectangles right after start(), so both steps belong here.
        EXPECT_TRUE(waitFor([&] { return table.isVisible(); }));
        test::drainEvents();
        return table;
    }

    CollectionTable& table() { return *shown; }
    // The scroll view around the table, when it has one.
    QScrollArea* page() { return qobject_cast<QScrollArea*>(&root()); }
    // The grid as it paints now, cells through the painter.
    QImage paintedGrid() {
        // The image has one pixel per viewport unit, so rectangles from keyRect() can be used on
        // it directly to copy a cell or probe a pixel.
        QWidget* viewport = table().grid().viewport();
        QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Filling it with the background colour gives spots
        // that nothing paints a known value, which the panel test compares against.
        image.fill(theme::color(theme::Role::Background));
        viewport->render(&image);
        return image;
    }
    // A window point (for the edges) as a point of the grid's viewport.
    QPoint inGrid(const QPoint& inWindow) {
        // The result depends on how far the page has scrolled at that moment, so a point must be
        // mapped again after scrolling and not kept. It may lie outside the viewport's rectangle.
        return table().grid().viewport()->mapFrom(table().window(), inWindow);
    }
    // Advances one drag interval at a time and drains in between, so the work of one tick is
    // finished before the next begins and scroll distances can be counted in ticks.
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock.advance(CollectionTable::kDragTick);
            test::drainEvents();
        }
    }

    // The index whose key role is `key`, or an invalid one.
    QModelIndex keyIndex(const QString& key) {
        // Scans the whole model, which holds just the rows of the current page. A key from another
        // page or of a hidden column therefore gives an invalid index, and tests use that to show
        // that a row or column is gone.
        auto& model = table().model();
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                if (model.index(r, c).data(CollectionTableModel::KeyRole).toString() == key)
                    return model.index(r, c);
        return {};
    }
    // The rectangle of a cell's or header's key, in the grid's viewport or header.
    QRect keyRect(const QString& key) {
        // Works out the rectangle by the kind of key: headers from their section, the fill handle
        // from the table itself, the rest through the model index. Header results are in the
        // header's coordinates and the others in the grid viewport's, so callers must pick the
        // matching widget. A key that is not found gives an invalid rectangle.
        QTableView& grid = table().grid();
        if (key.startsWith(u"collection-header-")) {
            auto& model = table().model();
            for (int c = 0; c < model.columnCount(); ++c)
                if (model.headerData(c, Qt::Horizontal, CollectionTableModel::KeyRole).toString() == key) {
                    QHeaderView& header = *grid.horizontalHeader();
                    // sectionViewportPosition() already allows for horizontal scrolling, so the
                    // rectangle follows the column as the grid moves sideways.
                    return QRect(header.sectionViewportPosition(c), 0, header.sectionSize(c),
                                 header.height());
                }
            return {};
        }
        if (key == u"collection-fill-handle")
            return table().fillHandleRect();
        const QModelIndex index = keyIndex(key);
        return index.isValid() ? grid.visualRect(index) : QRect();
    }
    void clickKey(const QString& key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect box = keyRect(key);
        // In a helper that returns void, ASSERT leaves the helper and not the test. After a
        // missing key the test runs on without the click, and later failures may simply follow
        // from this one.
        ASSERT_TRUE(box.isValid()) << key.toStdString();
        // Mirrors the split in keyRect(): the event must go to the widget whose coordinates the
        // rectangle uses.
        QWidget* target = key.startsWith(u"collection-header-")
                              ? table().grid().horizontalHeader()->viewport()
                              : table().grid().viewport();
        QTest::mouseClick(target, Qt::LeftButton, modifiers, box.center());
        test::drainEvents();
    }
    // The open editor of `key` (closed ones wait for their deletion hidden).
    QLineEdit* editor(const QString& key) {
        // Searches widgets by object name, unlike keyIndex(), which reads the model. The prefix is
        // shared: "collection-edit-brand" is an editor widget, while "collection-edit-id-001" is a
        // row's number cell. A null result means no such editor is open, so the call also serves
        // as a waitFor condition.
        for (QLineEdit* line : root().findChildren<QLineEdit*>(key))
            if (line->isVisible())
                return line;
        return nullptr;
    }
    // A held primary button moved to the middle of `key`.
    void dragTo(const QString& key) { dragTo(keyRect(key).center()); }
    void dragTo(const QPoint& at) {
        // As Qt defines for move events, button() is NoButton while buttons() holds the left
        // button; the second is what marks the move as part of a drag. The event goes straight to
        // the viewport, so the point may lie beyond its edges.
        QMouseEvent moved(QEvent::MouseMove, at, table().grid().viewport()->mapToGlobal(at), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table().grid().viewport(), &moved);
        test::drainEvents();
    }
    void pressAt(const QString& key) {
        // Unlike clickKey(), the press and release helpers send to the grid's viewport whatever
        // the key is, so they fit cells and the fill handle but not headers.
        QTest::mousePress(table().grid().viewport(), Qt::LeftButton, Qt::NoModifier, keyRect(key).center());
        test::drainEvents();
    }
    void releaseAt(const QString& key) {
        // The rectangle is looked up at release time, so the key must be on the page shown then,
        // which may differ from the page where the drag began.
        QTest::mouseRelease(table().grid().viewport(), Qt::LeftButton, Qt::NoModifier, keyRect(key).center());
        test::drainEvents();
    }
    // A key that is not on the page gives an empty string, because an invalid index has no data.
    // Comparing with a non-empty text therefore also checks that the cell exists.
    QString cellText(const QString& key) { return keyIndex(key).data().toString(); }
    void gridKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        // Goes to the grid even when another widget has the focus. Keys meant for an open editor
        // have to be sent to that editor instead.
        QTest::keyClick(&table().grid(), key, modifiers);
        (void)text;
        test::drainEvents();
    }
    QStringList pageSizes() {
        auto& sizes = find<QComboBox>(u"collection-page-size"_s);
        QStringList texts;
        for (int i = 0; i < sizes.count(); ++i)
            texts << sizes.itemText(i);
        return texts;
    }
};

TEST_F(CollectionTableTest, PageSizesPagerAndEmptyText) {
    struct Case {
        int rows;
        QStringList sizes;
        QString range;
    };
    // A collection smaller than the usual 25 gets its own size as the first choice, so 7 rows
    // offer 7, 25, 50 and 100. An empty one offers 1, not 0. With 60 rows the fixed sizes stand
    // alone.
    const Case cases[] = {
        {0, {u"1"_s, u"25"_s, u"50"_s, u"100"_s}, u"0 of 0"_s},
        {7, {u"7"_s, u"25"_s, u"50"_s, u"100"_s}, u"1–7 of 7"_s},
        {60, {u"25"_s, u"50"_s, u"100"_s}, u"1–25 of 60"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        // Builds a new table for each case; the one with 60 rows is left in place for the checks
        // after the loop.
        start(pieces(c.rows));
        EXPECT_EQ(pageSizes(), c.sizes);
        EXPECT_EQ(find<QLabel>(u"collection-page-range"_s).text(), c.range);
        EXPECT_EQ(find<QLabel>(u"collection-empty"_s).isVisible(), c.rows == 0);
        // The page starts at 25 rows, so 60 items give a model of 25 rows and 7 items a model of
        // 7.
        EXPECT_EQ(table().model().rowCount(), std::min(c.rows, 25));
    }
    // The last case: the next page shows rows 26 to 50, numbered on from the first page.
    click(u"collection-page-next"_s);
    EXPECT_EQ(find<QLabel>(u"collection-page-range"_s).text(), u"26–50 of 60"_s);
    // Row numbers count through the whole collection: index 25 is the first row of page two and
    // shows 26.
    EXPECT_EQ(cellText(u"collection-edit-id-025"_s), u"26"_s);
    EXPECT_FALSE(keyIndex(u"collection-edit-id-000"_s).isValid()) << "no row of the first page stays";
    EXPECT_EQ(table().rowHeight(), 48);
    EXPECT_EQ(table().grid().rowHeight(0), 48);
    EXPECT_GT(bottom.maximum(), 0) << "the bottom bar gets the columns' overflow";
}

TEST_F(CollectionTableTest, CellTextsAndHeaderSortLine) {
    start(pieces(3));
    EXPECT_EQ(cellText(u"collection-cell-id-001-brand"_s), u"Spyderco"_s);
    // The amount comes from piece(): 100 + 1 for the item with number 1.
    EXPECT_EQ(cellText(u"collection-cell-id-001-purchase_price"_s), u"$101 USD"_s);
    EXPECT_EQ(cellText(u"collection-cell-id-001-current_value"_s), u"$151 USD"_s);
    // An unset field shows a dash, so an empty value can be told from a cell that failed to load.
    EXPECT_EQ(cellText(u"collection-cell-id-001-variant"_s), u"—"_s);
    EXPECT_EQ(find<QLabel>(u"collection-sort-line"_s).text(),
              u"Click a header to sort. Control/Command-click adds a sort level."_s);

    clickKey(u"collection-header-brand"_s);
    EXPECT_EQ(find<QLabel>(u"collection-sort-line"_s).text(),
              u"Sort: Brand ↑. Control/Command-click toggles or removes a level."_s);
    // The brands arrive as Benchmade, Spyderco, Chris Reeve. Sorted upwards, Chris Reeve moves to
    // the middle, so id-002 takes row number 2 and Spyderco ends last.
    EXPECT_EQ(table().model().index(0, table().model().firstDataColumn()).data().toString(), u"Benchmade"_s);
    EXPECT_EQ(table().model().index(2, table().model().firstDataColumn()).data().toString(), u"Spyderco"_s);
    EXPECT_EQ(cellText(u"collection-edit-id-002"_s), u"2"_s) << "row numbers follow the sorted order";
    // The header's arrow is the line's.
    EXPECT_TRUE(test::renderGalleryShot(root(), u"collection_table_sorted"_s));
}

TEST_F(CollectionTableTest, VocabularyCellsShowNamesNotStoredKeys) {
    const struct {
        QString condition;
        QString shown;
    } cases[] = {
        {u"like_new"_s, u"Like New"_s},
        {u"very_good"_s, u"Very Good"_s},
        {u"user"_s, u"User"_s},
        {u"Carried, honest wear"_s, u"Carried, honest wear"_s}, // the member's own words stay
    };
    std::vector<KnifeRef> items;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Copies the const item so that its condition and steel can be set before it is wrapped
        // again.
        Knife k = *piece(i, u"Benchmade"_s);
        k.condition = cases[i].condition;
        k.bladeSteel = u"420hc"_s;
        items.push_back(std::make_shared<const Knife>(std::move(k)));
    }
    start(items);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Uses the same three-digit padding as piece(), so case i is looked up in the row that was
        // built from it.
        const QString cell = u"collection-cell-id-%1-"_s.arg(i, 3, 10, QChar(u'0'));
        EXPECT_EQ(cellText(cell + u"condition"_s), cases[i].shown);
        EXPECT_EQ(cellText(cell + u"blade_steel"_s), u"420HC"_s);
    }
    EXPECT_TRUE(test::renderGalleryShot(root(), u"collection_table_vocabulary"_s));
}

TEST_F(CollectionTableTest, SecondClickEditsAndEnterKeepsTheDraft) {
    start(pieces(3));
    clickKey(u"collection-cell-id-000-brand"_s);
    // The first click just makes the cell active. Clicking the cell that is already active is what
    // opens its editor, as the second click shows.
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-000"_s, u"brand"_s}));
    EXPECT_FALSE(table().controller().editingKey().has_value()) << "a first click selects";

    clickKey(u"collection-cell-id-000-brand"_s);
    ASSERT_TRUE(waitFor([&] { return editor(u"collection-edit-brand"_s); }));
    // The reference is good while the editor is open. Once Return has closed it the widget is due
    // for deletion, so the later checks look it up again by name.
    QLineEdit& field = *editor(u"collection-edit-brand"_s);
    EXPECT_EQ(field.text(), u"Benchmade"_s);
    EXPECT_TRUE(waitFor([&] { return field.hasFocus(); }));
    EXPECT_EQ(find<QLabel>(u"collection-change-line"_s).text(),
              u"1 changed row · 0 hidden by filters · Save includes every changed row."_s)
        << "an open edit already counts";
    EXPECT_TRUE(find<QPushButton>(u"collection-save"_s).isEnabled());

    // Selects the old text so that typing replaces it; otherwise "Microtech" would be added to
    // "Benchmade".
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, u"Microtech"_s);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !this->editor(u"collection-edit-brand"_s); }));
    EXPECT_EQ(cellText(u"collection-cell-id-000-brand"_s), u"Microtech"_s)
        << "the draft shows, no stale cell";
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-001"_s, u"brand"_s}))
        << "Enter moves down";
    EXPECT_EQ(find<QPushButton>(u"collection-save"_s).text(), u"Save 1 changed row"_s);
    // Opening, typing and accepting give a single report. The callback tells when unsaved work
    // begins and, after the save below, when it ends.
    EXPECT_EQ(editing, std::vector<bool>{true});

    click(u"collection-save"_s);
    // Saving runs as a coroutine, so the test waits for the draft to clear before it reads the
    // log.
    ASSERT_TRUE(waitFor([&] { return !table().controller().hasDraft(); }));
    ASSERT_EQ(saves.size(), 1u);
    // The patch carries just the field that changed, not the whole knife.
    EXPECT_EQ(saves[0].second, Json({{"brand", "Microtech"}}));
    EXPECT_EQ(find<QLabel>(u"collection-change-line"_s).text(), u"No unsaved changes"_s);
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
}

TEST_F(CollectionTableTest, GridKeysTypingEscapeAndNumberButton) {
    start(pieces(3));
    clickKey(u"collection-cell-id-000-brand"_s);
    gridKey(Qt::Key_Right);
    gridKey(Qt::Key_Down);
    // From brand in the first row, Right goes to model and Down to id-001.
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-001"_s, u"model"_s}));
    gridKey(Qt::Key_Down, Qt::ShiftModifier);
    // Rows id-001 and id-002 are now in the range. With three rows, id-002 is the last, so the
    // next Down has nowhere further to go.
    EXPECT_EQ(table().controller().range().size(), 2u) << "Shift extends the range";
    gridKey(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-002"_s, u"model"_s}))
        << "clamped at the end";

    // A letter opens the editor with that letter as its whole text; Escape restores and closes.
    QTest::keyClick(&table().grid(), Qt::Key_Q, Qt::NoModifier);
    ASSERT_TRUE(waitFor([&] { return editor(u"collection-edit-model"_s); }));
    QLineEdit& field = *editor(u"collection-edit-model"_s);
    EXPECT_EQ(field.text(), u"q"_s);
    ASSERT_TRUE(waitFor([&] { return field.hasFocus(); }));
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !this->editor(u"collection-edit-model"_s); }));
    // Escape drops the typed "q" entirely: the cell shows its stored text and no draft remains, so
    // the row does not count as changed.
    EXPECT_EQ(cellText(u"collection-cell-id-002-model"_s), u"Model 2"_s);
    EXPECT_FALSE(table().controller().hasDraft());

    // Tab moves on without editing; Escape in the grid clears the selection.
    table().grid().setFocus();
    gridKey(Qt::Key_Tab);
    // Tab goes one column to the right in the same row, from model to variant.
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-002"_s, u"variant"_s}));
    EXPECT_FALSE(table().controller().editingKey().has_value());
    gridKey(Qt::Key_Escape);
    EXPECT_FALSE(table().controller().activeCell().has_value());

    // "#" opens the row's Brand cell; while it is open the photo does not open the item.
    clickKey(u"collection-edit-id-001"_s);
    ASSERT_TRUE(waitFor([&] { return editor(u"collection-edit-brand"_s); }));
    EXPECT_EQ(table().controller().editingRow()->id, u"id-001"_s);
    clickKey(u"collection-photo-id-001"_s);
    // The photo click that opens an item elsewhere is ignored here because the row is in edit.
    EXPECT_TRUE(opened.empty());
}

TEST_F(CollectionTableTest, ColumnChooserSearchesTicksAndApplies) {
    start(pieces(3));
    click(u"collection-columns"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLineEdit>(u"collection-column-search"_s).isVisible(); }));
    EXPECT_FALSE(find<QCheckBox>(u"collection-column-brand"_s).isEnabled()) << "brand always shows";
    EXPECT_TRUE(find<QCheckBox>(u"collection-column-notes"_s).isChecked());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"collection_column_chooser"_s));

    // Searching hides other rows and keeps their ticks; untick the variant, find and tick the serial number.
    click(u"collection-column-variant"_s);
    // The variant is unticked before the search because the search hides its box, and a hidden box
    // cannot be clicked. Applying must still honour that earlier tick change.
    type(u"collection-column-search"_s, u"serial"_s);
    test::drainEvents();
    EXPECT_FALSE(find<QCheckBox>(u"collection-column-variant"_s).isVisible());
    click(u"collection-column-serial_number"_s);
    click(u"collection-column-apply"_s);
    EXPECT_TRUE(waitFor([&] { return !table().controller().visibleKeys().contains(u"variant"_s); }));
    // A header that is not in the model gives an invalid rectangle, so this pair shows that one
    // column came in and the other left.
    EXPECT_TRUE(keyRect(u"collection-header-serial_number"_s).isValid());
    EXPECT_FALSE(keyRect(u"collection-header-variant"_s).isValid()) << "no stale column";
    EXPECT_TRUE(keyIndex(u"collection-cell-id-000-serial_number"_s).isValid());

    // Cancel changes nothing.
    click(u"collection-columns"_s);
    click(u"collection-column-category"_s);
    click(u"collection-column-cancel"_s);
    // Waits until the chooser's search field no longer exists under the root, so the final check
    // runs after the cancel has been dealt with.
    EXPECT_TRUE(
        waitFor([&] { return root().findChildren<QLineEdit*>(u"collection-column-search"_s).isEmpty(); }));
    EXPECT_TRUE(table().controller().visibleKeys().contains(u"category"_s));
}

TEST_F(CollectionTableTest, HeaderDropMovesTheColumnAndRefusesOtherTables) {
    start(pieces(3));
    auto& header = static_cast<CollectionTableHeader&>(*table().grid().horizontalHeader());
    // Drops a header payload on the target's header; answers whether the drop was taken.
    auto drop = [&](const QByteArray& payload, const QString& target) {
        // Qt's drag events keep a pointer to the mime data and not a copy, so this object has to
        // outlive all three sends.
        QMimeData data;
        data.setData(kCollectionColumnMime, payload);
        const QPoint at = keyRect(u"collection-header-"_s + target).center();
        // Enter, move and drop are sent in the order of a real drag, since the header tracks the
        // hovered column from the earlier events.
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header.viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header.viewport(), &move);
        // Has to be read before the drop, which clears the hover whether or not the column moves.
        const bool hovered = header.hoverColumn() == target;
        QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header.viewport(), &dropped);
        test::drainEvents();
        // Qt creates drop events as ignored, so acceptance shows that the header took it. Both
        // signs are required: the right column lit up and the drop was accepted.
        return hovered && dropped.isAccepted();
    };
    EXPECT_TRUE(drop(header.payload(u"notes"_s), u"model"_s));
    // Moving a column changes the order in columns() but not visibleKeys(), where notes keeps
    // index 8. Code that needs the order on screen must use columns().
    EXPECT_EQ(table().controller().visibleKeys().indexOf(u"notes"_s), 8)
        << "the visible set is not the order";
    EXPECT_EQ(table().controller().columns()[1].key, u"notes"_s) << "moving left lands before the target";
    EXPECT_EQ(table()
                  .model()
                  .headerData(table().model().firstDataColumn() + 1, Qt::Horizontal, Qt::DisplayRole)
                  .toString(),
              u"Notes"_s);
    EXPECT_EQ(cellText(u"collection-cell-id-000-notes"_s), u"—"_s);
    EXPECT_FALSE(header.hoverColumn().has_value());

    // A header of another table, or a column that is not shown, is refused.
    EXPECT_FALSE(drop("notes\nsomeone-else", u"brand"_s));
    // The payload is this table's own, but serial_number is not among the columns shown at the
    // start.
    EXPECT_FALSE(drop(header.payload(u"serial_number"_s), u"brand"_s));
    // Had one of the refused drops been carried out, brand would have been the target and notes
    // would no longer be at index 1.
    EXPECT_EQ(table().controller().columns()[1].key, u"notes"_s);

    // While a cell is open, headers do not move.
    table().controller().edit(u"id-000"_s);
    // The order is by now brand, notes, model, so this would be a valid move if no cell were open.
    EXPECT_FALSE(drop(header.payload(u"brand"_s), u"notes"_s));
    EXPECT_TRUE(table()
                    .model()
                    .headerData(table().model().firstDataColumn(), Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .startsWith(u"Finish editing before moving columns\n"_s));
}

TEST_F(CollectionTableTest, HeaderAccessibilityActionsMoveTheColumn) {
    start(pieces(3));
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(table().grid().horizontalHeader());
    ASSERT_NE(header, nullptr);
    // The accessible header cell of a column key (or of the "#" column with an empty key).
    auto cell = [&](const QString& key) -> QAccessibleInterface* {
        // Looks the cell up by key on each call. A move changes which child belongs to a column,
        // so an interface kept from before would answer for another column.
        auto& model = table().model();
        for (int c = 0; c < model.columnCount(); ++c)
            if (key.isEmpty()
                    ? c == model.firstDataColumn() - 1
                    : model.headerData(c, Qt::Horizontal, CollectionTableModel::KeyRole).toString() ==
                          u"collection-header-"_s + key)
                return header->child(c);
        return nullptr;
    };
    auto actions = [&](const QString& key) {
        // A header cell without an action interface counts as having no actions, so both ways of
        // offering nothing give an empty list.
        QAccessibleInterface* found = cell(key);
        return found && found->actionInterface() ? found->actionInterface()->actionNames() : QStringList();
    };
    struct Case {
        QString key;
        QStringList actions;
    };
    // Brand is first and notes is last, so each lacks the move that would leave the table. The
    // number column, reached with an empty key, cannot be moved.
    const Case cases[] = {
        {u"brand"_s, {kMoveColumnRight}},
        {u"model"_s, {kMoveColumnLeft, kMoveColumnRight}},
        {u"notes"_s, {kMoveColumnLeft}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(actions(c.key), c.actions);
    }
    ASSERT_NE(cell(u"brand"_s), nullptr);
    EXPECT_EQ(cell(u"brand"_s)->text(QAccessible::Name), u"Brand"_s);
    EXPECT_EQ(cell(u"brand"_s)->role(), QAccessible::ColumnHeader);

    // Right past the neighbour, then back left: each through the same move a drop makes.
    cell(u"brand"_s)->actionInterface()->doAction(kMoveColumnRight);
    test::drainEvents();
    EXPECT_EQ(table().controller().columns()[0].key, u"model"_s);
    EXPECT_EQ(table().controller().columns()[1].key, u"brand"_s);
    EXPECT_EQ(actions(u"brand"_s), (QStringList{kMoveColumnLeft, kMoveColumnRight}));
    cell(u"notes"_s)->actionInterface()->doAction(kMoveColumnLeft);
    test::drainEvents();
    const auto& columns = table().controller().columns();
    // Notes was last and changes places with its left neighbour, current_value, which is now at
    // the end.
    EXPECT_EQ(columns[columns.size() - 1].key, u"current_value"_s);
    EXPECT_EQ(columns[columns.size() - 2].key, u"notes"_s);

    // While a cell is open, no header offers a move and an action changes nothing.
    table().controller().edit(u"id-000"_s);
    test::drainEvents();
    EXPECT_TRUE(actions(u"model"_s).isEmpty());
    // An assistive tool may still hold an action it read earlier, so calling one that is no longer
    // offered must leave the order alone.
    cell(u"model"_s)->actionInterface()->doAction(kMoveColumnRight);
    EXPECT_EQ(table().controller().columns()[0].key, u"model"_s);
}

TEST_F(CollectionTableTest, FillHandleDragRepeatsTheRange) {
    start(pieces(4));
    clickKey(u"collection-cell-id-000-brand"_s);
    // The handle has a rectangle once a cell is selected, so the click has to come first.
    ASSERT_TRUE(keyRect(u"collection-fill-handle"_s).isValid());
    pressAt(u"collection-fill-handle"_s);
    EXPECT_TRUE(table().controller().filling());
    dragTo(u"collection-cell-id-002-brand"_s);
    // The range grows during the drag, while the values are written on release. It covers rows 0
    // to 2, the source row included.
    EXPECT_EQ(table().controller().range().size(), 3u);
    releaseAt(u"collection-cell-id-002-brand"_s);
    EXPECT_FALSE(table().controller().filling());
    EXPECT_EQ(cellText(u"collection-cell-id-001-brand"_s), u"Benchmade"_s);
    EXPECT_EQ(cellText(u"collection-cell-id-002-brand"_s), u"Benchmade"_s);
    EXPECT_EQ(cellText(u"collection-cell-id-003-brand"_s), u"Kershaw"_s);
    // Three rows are in the range but the source keeps its own value, so two count as changed.
    EXPECT_EQ(find<QPushButton>(u"collection-save"_s).text(), u"Save 2 changed rows"_s);
    EXPECT_TRUE(table().controller().editingKey() == std::nullopt) << "a fill never opens an editor";
}

TEST_F(CollectionTableTest, ALostGrabCancelsTheFill) {
    start(pieces(3));
    clickKey(u"collection-cell-id-000-brand"_s);
    pressAt(u"collection-fill-handle"_s);
    dragTo(u"collection-cell-id-002-brand"_s);
    ASSERT_TRUE(table().controller().filling());
    // Losing the window's activation in mid-drag means that the release may go elsewhere, so the
    // table gives up the fill at once. The release sent afterwards must not finish it.
    QEvent lost(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(table().window(), &lost);
    EXPECT_FALSE(table().controller().filling());
    releaseAt(u"collection-cell-id-002-brand"_s);
    EXPECT_EQ(cellText(u"collection-cell-id-002-brand"_s), u"Chris Reeve"_s) << "nothing filled";
    EXPECT_FALSE(table().controller().hasDraft());
}

TEST_F(CollectionTableTest, SelectionDragHeldAtThePageEdgeTurnsThePage) {
    start(pieces(30));
    pressAt(u"collection-cell-id-000-model"_s);
    // Held on the last row's bottom edge.
    const QRect last = keyRect(u"collection-cell-id-024-model"_s);
    // The lowest pixel of the last row counts as the page edge. All 25 rows of the first page are
    // selected before the page turns.
    dragTo(QPoint(last.center().x(), last.bottom()));
    EXPECT_EQ(table().controller().range().size(), 25u);
    // The pointer must stay at the edge for kEdgeTicks ticks. The loop stops one short, and the
    // single advance after it turns the page, which pins the exact count.
    for (int tick = 0; tick < CollectionTable::kEdgeTicks - 1; ++tick) {
        clock.advance(CollectionTable::kDragTick);
        test::drainEvents();
    }
    EXPECT_EQ(table().controller().firstRowIndex(), 0) << "not yet";
    clock.advance(CollectionTable::kDragTick);
    test::drainEvents();
    EXPECT_EQ(table().controller().firstRowIndex(), 25);
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-025"_s, u"model"_s}));
    // The anchor stays on a row that the page no longer shows. The selection is kept by item id
    // and field key, so it can span pages.
    EXPECT_EQ(table().controller().anchorCell(), (CellAddress{u"id-000"_s, u"model"_s}));
    EXPECT_EQ(find<QLabel>(u"collection-page-range"_s).text(), u"26–30 of 30"_s);
    EXPECT_FALSE(keyIndex(u"collection-cell-id-024-model"_s).isValid()) << "the old page is gone";
    releaseAt(u"collection-cell-id-025-model"_s);
    clock.advance(CollectionTable::kDragTick * 10);
    test::drainEvents();
    EXPECT_EQ(table().controller().firstRowIndex(), 25) << "the released drag stops turning pages";
}

TEST_F(CollectionTableTest, PhotoColumnFetchesEachCoverOnceAndRepaintsItsRow) {
    coverFetch = [this](QString url) -> QCoro::Task<QByteArray> {
        fetched.push_back(url);
        // The sleep keeps the first request pending while the second row with the same address
        // asks for its cover, so a download under way has to be shared, not just a finished one.
        co_await clock.sleep(std::chrono::seconds(1)); // the download takes a while
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return bytes;
    };
    std::vector<KnifeRef> items = pieces(3);
    // Rows 0 and 2 share one address and row 1 has none, so one fetch must repaint two rows and
    // leave the middle one alone.
    for (int i : {0, 2}) {
        Knife k = *items[size_t(i)];
        k.coverImageUrl = u"https://img.example/cover.png"_s;
        items[size_t(i)] = std::make_shared<const Knife>(std::move(k));
    }
    auto& shown = start(std::move(items));
    // Attached after start() has drained its events but before the clock lets the download finish,
    // so it catches the repaints that the arriving cover causes.
    QSignalSpy repaint(&shown.model(), &QAbstractItemModel::dataChanged);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(
        waitFor([&] { return !shown.thumbnails()->cover(u"https://img.example/cover.png"_s).isNull(); }));
    EXPECT_EQ(fetched.size(), 1u) << "one address, one fetch";
    // The source image is 300 pixels wide; the cache keeps a cover no wider than twice
    // kCoverDecodeWidth.
    EXPECT_LE(shown.thumbnails()->cover(u"https://img.example/cover.png"_s).width(),
              CollectionTable::kCoverDecodeWidth * 2);
    QSet<int> rows;
    // Reads just the top-left index of each signal, so it relies on one signal per row. A single
    // signal spanning rows 0 to 2 would be counted as row 0 alone.
    for (const auto& call : repaint)
        if (call[0].toModelIndex().column() == shown.model().photoColumn())
            rows.insert(call[0].toModelIndex().row());
    EXPECT_EQ(rows, (QSet<int>{0, 2}));
}

TEST_F(CollectionTableTest, SelectionModeAddsTheCheckBoxColumn) {
    // Set before start(), which copies it into the inputs and so turns on selection mode.
    selectedIds = QStringList{u"id-001"_s};
    auto& shown = start(pieces(3));
    EXPECT_EQ(shown.model().checkColumn(), 0);
    EXPECT_EQ(keyIndex(u"collection-select-id-001"_s).data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(keyIndex(u"collection-select-id-000"_s).data(Qt::CheckStateRole), Qt::Unchecked);
    clickKey(u"collection-select-id-000"_s);
    EXPECT_EQ(toggled, std::vector<QString>{u"id-000"_s});
    clickKey(u"collection-photo-id-002"_s);
    EXPECT_EQ(opened, std::vector<QString>{u"id-002"_s});

    // While a row is being edited no check box toggles; leaving selection mode drops the column.
    shown.controller().edit(u"id-002"_s);
    clickKey(u"collection-select-id-002"_s);
    // The count stays at 1 from the earlier toggle, so the click on id-002 was ignored during the
    // edit.
    EXPECT_EQ(toggled.size(), 1u);
    shown.controller().acceptCell(true);
    // Takes a copy of the current inputs and changes one member, so the items and callbacks stay
    // the same when they are handed back.
    CollectionTableInputs next = shown.inputs();
    next.selectedIds.reset();
    shown.setInputs(std::move(next));
    EXPECT_EQ(shown.model().checkColumn(), -1);
    EXPECT_FALSE(keyIndex(u"collection-select-id-000"_s).isValid());
    EXPECT_TRUE(keyIndex(u"collection-cell-id-000-brand"_s).isValid());
}

TEST_F(CollectionTableTest, CommandCopyAndPasteGoThroughTheClipboard) {
    start(pieces(4));
    clickKey(u"collection-cell-id-000-brand"_s);
    gridKey(Qt::Key_Down, Qt::ShiftModifier);
    gridKey(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return clipboard.text.has_value(); }));
    // A range within one column is copied as one line per row, with no line break at the end.
    EXPECT_EQ(*clipboard.text, u"Benchmade\nSpyderco"_s);

    clickKey(u"collection-cell-id-002-brand"_s);
    gridKey(Qt::Key_V, Qt::ControlModifier);
    // The paste starts at the single active cell and spreads down over as many rows as were
    // copied: Benchmade to id-002, Spyderco to id-003. Waiting for the lower cell covers the
    // asynchronous read.
    ASSERT_TRUE(waitFor([&] { return cellText(u"collection-cell-id-003-brand"_s) == u"Spyderco"_s; }));
    EXPECT_EQ(cellText(u"collection-cell-id-002-brand"_s), u"Benchmade"_s);

    // A clipboard that cannot be read leaves every cell and shows why.
    clipboard.failReads = true;
    clickKey(u"collection-cell-id-000-model"_s);
    gridKey(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"collection-message"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"collection-message"_s).text(), kClipboardUnavailable);
    EXPECT_EQ(cellText(u"collection-cell-id-000-model"_s), u"Model 0"_s);
}

TEST_F(CollectionTableTest, ABadNumberKeepsItsEditorOpenUntilMended) {
    start(pieces(2));
    clickKey(u"collection-cell-id-000-purchase_price"_s);
    // Typing opens the editor with "x" as its text, which is no valid price. The Tab that follows
    // must then be refused.
    QTest::keyClick(&table().grid(), Qt::Key_X);
    ASSERT_TRUE(waitFor([&] { return editor(u"collection-edit-purchase_price"_s); }));
    QLineEdit& field = *editor(u"collection-edit-purchase_price"_s);
    ASSERT_TRUE(waitFor([&] { return field.hasFocus(); }));
    QTest::keyClick(&field, Qt::Key_Tab);
    test::drainEvents();
    EXPECT_TRUE(find<QLabel>(u"collection-message"_s).isVisible());
    EXPECT_FALSE(find<QLabel>(u"collection-message"_s).text().isEmpty());
    // Comparing addresses shows that it is the same widget, not a new editor opened in place of a
    // closed one.
    EXPECT_EQ(editor(u"collection-edit-purchase_price"_s), &field) << "the editor stays";
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-000"_s, u"purchase_price"_s}));
    EXPECT_TRUE(waitFor([&] { return field.hasFocus(); })) << "and keeps the focus";

    // Mended, Tab accepts and moves on; the message goes.
    field.selectAll();
    QTest::keyClicks(&field, u"120"_s);
    QTest::keyClick(&field, Qt::Key_Tab);
    test::drainEvents();
    EXPECT_FALSE(find<QLabel>(u"collection-message"_s).isVisible());
    // Accepting moves one column to the right, from purchase_price to current_value, as Tab does
    // in the grid.
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-000"_s, u"current_value"_s}));
    EXPECT_EQ(cellText(u"collection-cell-id-000-purchase_price"_s), u"$120 USD"_s);
}

TEST_F(CollectionTableTest, ChoiceAndMultilineEditors) {
    start(pieces(2));
    // The category drop-down: a new category changes what the row's other cells show at once.
    clickKey(u"collection-cell-id-000-category"_s);
    gridKey(Qt::Key_F2);
    ASSERT_TRUE(waitFor([&] {
        for (auto* combo : root().findChildren<QComboBox*>(u"collection-edit-category"_s))
            if (combo->isVisible())
                return true;
        return false;
    }));
    QComboBox* combo = nullptr;
    for (auto* each : root().findChildren<QComboBox*>(u"collection-edit-category"_s))
        if (each->isVisible())
            combo = each;
    EXPECT_EQ(combo->accessibleName(), u"Category"_s);
    // Finds the entry by its stored key, so the test does not depend on the order of the list or
    // the text shown.
    const int flashlight = combo->findData(u"flashlight"_s);
    ASSERT_GE(flashlight, 0);
    combo->setCurrentIndex(flashlight);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand to act as that choice.
    Q_EMIT combo->activated(flashlight);
    test::drainEvents();
    // The steel cell changes before the drop-down is accepted, so the model reads the open edit
    // and not just finished drafts.
    EXPECT_EQ(cellText(u"collection-cell-id-000-blade_steel"_s), u"Not applicable"_s) << "no stale cell";
    QTest::keyClick(combo, Qt::Key_Return);
    test::drainEvents();
    EXPECT_EQ(cellText(u"collection-cell-id-000-category"_s), u"Flashlight"_s);
    EXPECT_EQ(table().controller().activeCell(), (CellAddress{u"id-001"_s, u"category"_s}));

    // Notes: Shift+Enter is a line break, Enter accepts.
    table().controller().select({u"id-000"_s, u"notes"_s});
    table().grid().setFocus();
    gridKey(Qt::Key_F2);
    QPlainTextEdit* notes = nullptr;
    // Waits for the focus as well as visibility, since the keys that follow are meant for an
    // editor ready to take them.
    ASSERT_TRUE(waitFor([&] {
        for (auto* each : root().findChildren<QPlainTextEdit*>(u"collection-edit-notes"_s))
            if (each->isVisible() && each->hasFocus())
                notes = each;
        return notes != nullptr;
    }));
    QTest::keyClicks(notes, u"Sharp"_s);
    QTest::keyClick(notes, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(notes, u"Oiled"_s);
    QTest::keyClick(notes, Qt::Key_Return);
    test::drainEvents();
    // Reads the edited text from the controller, where the line break is kept as typed, and not
    // from the cell's display text.
    EXPECT_EQ(
        table().controller().input(*table().controller().item(u"id-000"_s), *catalogueField(u"notes"_s)),
        u"Sharp\nOiled"_s);
    // Category and notes were both changed in id-000, and the button counts rows, not fields.
    EXPECT_EQ(find<QPushButton>(u"collection-save"_s).text(), u"Save 1 changed row"_s);
}

TEST_F(CollectionTableTest, GalleryShot) {
    auto& shown = start(pieces(12));
    clickKey(u"collection-cell-id-002-model"_s);
    // With the Right that follows, the range becomes two rows by two columns, so the picture shows
    // a block selection.
    gridKey(Qt::Key_Down, Qt::ShiftModifier);
    gridKey(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(test::renderGalleryShot(shown, u"collection_table"_s));
}

TEST_F(CollectionTableTest, CellDragNearTheWindowEdgesScrollsTheGridAndThePage) {
    auto& shownTable = start(pieces(25), QSize(1000, 600));
    QScrollBar& sideways = *shownTable.grid().horizontalScrollBar();
    QScrollBar& down = *page()->verticalScrollBar();
    // Checks that the layout leaves room to scroll; without it the exact step counts below could
    // be cut short by the end of the bar.
    ASSERT_GT(sideways.maximum(), 3 * CollectionTable::kEdgeScrollStep);
    ASSERT_GT(down.maximum(), 0);
    const QWidget& window = *shownTable.window();
    // The height of the first row in window coordinates. Dragging along it keeps the pointer on
    // id-000 while the columns move beneath it.
    const int firstRow =
        shownTable.grid().viewport()->mapTo(&window, keyRect(u"collection-cell-id-000-brand"_s).center()).y();
    pressAt(u"collection-cell-id-000-brand"_s);

    // Near the right edge: a step a tick, followed by the vault page's bottom bar, until the end.
    dragTo(inGrid(QPoint(window.width() - 10, firstRow)));
    EXPECT_EQ(sideways.value(), 0) << "the first move only starts the timer";
    tick();
    EXPECT_EQ(sideways.value(), CollectionTable::kEdgeScrollStep);
    EXPECT_EQ(bottom.value(), CollectionTable::kEdgeScrollStep);
    // Far more ticks than the distance needs, to show that scrolling stops at the maximum.
    tick(200);
    EXPECT_EQ(sideways.value(), sideways.maximum());
    const auto active = shownTable.controller().activeCell();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, u"id-000"_s);
    EXPECT_NE(active->key, u"brand"_s) << "the column scrolled under the pointer joins the range";

    // Near the left edge it comes back; near the bottom the page scrolls down.
    dragTo(inGrid(QPoint(10, window.height() - 10)));
    tick();
    EXPECT_EQ(sideways.value(), sideways.maximum() - CollectionTable::kEdgeScrollStep);
    EXPECT_EQ(down.value(), CollectionTable::kEdgeScrollStep);
    tick(3);
    // One tick before and three now make four steps. The pointer has not moved, so the timer alone
    // drives the scrolling.
    EXPECT_EQ(down.value(), 4 * CollectionTable::kEdgeScrollStep);
    EXPECT_GT(shownTable.controller().range().size(), 1u);

    // Away from the edges nothing scrolls; a release stops the timer.
    dragTo(inGrid(QPoint(window.width() / 2, window.height() / 2)));
    const int across = sideways.value();
    const int along = down.value();
    tick(3);
    EXPECT_EQ(sideways.value(), across);
    EXPECT_EQ(down.value(), along);
    // Back in the corner, but released before a tick passes, so both bars must still have the
    // values saved in the middle of the window.
    dragTo(inGrid(QPoint(window.width() - 10, window.height() - 10)));
    QTest::mouseRelease(shownTable.grid().viewport(), Qt::LeftButton, Qt::NoModifier,
                        inGrid(QPoint(window.width() - 10, window.height() - 10)));
    test::drainEvents();
    tick(5);
    EXPECT_EQ(sideways.value(), across);
    EXPECT_EQ(down.value(), along);
}

TEST_F(CollectionTableTest, MovingTheActiveCellScrollsThePageToShowIt) {
    auto& shownTable = start(pieces(25), QSize(1000, 500));
    QScrollBar& down = *page()->verticalScrollBar();
    ASSERT_EQ(down.value(), 0);
    clickKey(u"collection-cell-id-000-model"_s);
    auto visibleInPage = [&](const QString& key) {
        const QRect cell = keyRect(key);
        // The cell is measured against the page's viewport, not the grid's, because the outer
        // scroll area is what cuts rows off. Partly visible cells do not count.
        const QRect inPage(shownTable.grid().viewport()->mapTo(page()->viewport(), cell.topLeft()),
                           cell.size());
        return page()->viewport()->rect().contains(inPage);
    };
    for (int row = 0; row < 20; ++row)
        gridKey(Qt::Key_Down);
    // Rows are 48 high, so row 20 begins at least 960 below the top of the grid, well past a page
    // of 500. It can show only if the page followed the active cell.
    EXPECT_TRUE(visibleInPage(u"collection-cell-id-020-model"_s));
    EXPECT_GT(down.value(), 0);
    const int scrolled = down.value();
    gridKey(Qt::Key_Up);
    EXPECT_EQ(down.value(), scrolled) << "a cell that shows does not move the page";
    gridKey(Qt::Key_PageUp); // not a grid key: nothing moves
    // Twenty steps down, one up and nineteen more up end at row 0.
    for (int row = 0; row < 19; ++row)
        gridKey(Qt::Key_Up);
    EXPECT_TRUE(visibleInPage(u"collection-cell-id-000-model"_s));
    EXPECT_LT(down.value(), scrolled);
}

TEST_F(CollectionTableTest, ManagedCellsAreButtonsThatWaitWhileRowsAreBusy) {
    auto& shownTable = start(pieces(3));
    shownTable.controller().chooseColumns({u"brand"_s, u"model"_s, u"labels"_s, u"ask_price"_s});
    test::drainEvents();
    EXPECT_EQ(cellText(u"collection-manage-id-000-labels"_s), u"Labels · Manage"_s);
    EXPECT_TRUE(cellText(u"collection-manage-id-000-ask_price"_s).endsWith(u" · Sell / List"_s));
    // The button's soft panel shows inside the cell, away from its text.
    auto panelShows = [&] {
        const QRect cell = keyRect(u"collection-manage-id-001-labels"_s);
        // Probes 8 pixels in from the right edge at mid-height, where the panel is painted but the
        // text does not reach. A flat button leaves the background colour there.
        const QColor inside = paintedGrid().pixelColor(cell.right() - 8, cell.center().y());
        return inside != theme::color(theme::Role::Background);
    };
    EXPECT_TRUE(panelShows());
    EXPECT_TRUE(test::renderGalleryShot(shownTable, u"collection_table_managed"_s));
    clickKey(u"collection-manage-id-001-labels"_s);
    EXPECT_EQ(managed, (std::vector<QString>{u"id-001:labels"_s}));

    // A draft makes every row busy: the button goes flat and does nothing.
    clickKey(u"collection-cell-id-000-model"_s);
    gridKey(Qt::Key_X, Qt::NoModifier);
    // The draft is in id-000 while the button under test is in id-001, so a draft in one row holds
    // back the buttons of the others too.
    ASSERT_TRUE(shownTable.controller().hasDraft());
    EXPECT_FALSE(panelShows());
    clickKey(u"collection-manage-id-001-labels"_s);
    EXPECT_EQ(managed.size(), 1u);
}

TEST_F(CollectionTableTest, PaintedCellsFollowEveryChange) {
    auto& shownTable = start(pieces(3));
    auto cellPixels = [&](const QString& key) { return paintedGrid().copy(keyRect(key)); };
    const QImage before = cellPixels(u"collection-cell-id-001-brand"_s);
    // Two renders of an unchanged cell must match, or the differences found below would prove
    // nothing.
    EXPECT_EQ(cellPixels(u"collection-cell-id-001-brand"_s), before) << "an unchanged cell paints the same";

    // A typed draft, through the same page shape.
    clickKey(u"collection-cell-id-001-brand"_s);
    QTest::keyClicks(&shownTable.grid(), u"Z"_s);
    test::drainEvents();
    // Sent to the widget with the focus, which is the editor that the typed letter opened.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    test::drainEvents();
    // Moves the selection to another cell, so the difference found next comes from the new text
    // and not from a selection frame.
    clickKey(u"collection-cell-id-002-model"_s);
    const QImage typed = cellPixels(u"collection-cell-id-001-brand"_s);
    EXPECT_NE(typed, before);
    EXPECT_EQ(cellText(u"collection-cell-id-001-brand"_s), u"Z"_s);
    shownTable.controller().finish();
    test::drainEvents();
    // After finish() the cell matches the first picture exactly, so neither the draft text nor a
    // selection mark is left behind.
    EXPECT_EQ(cellPixels(u"collection-cell-id-001-brand"_s), before) << "the cancelled draft is gone";

    // New item objects from the screen: the row repaints with them.
    std::vector<KnifeRef> items = pieces(3);
    // Id and time stamp stay the same and only the brand differs. A paint cache that went by those
    // two would show the old text here.
    Knife renamed = *items[1];
    renamed.brand = u"Zero Tolerance"_s;
    items[1] = std::make_shared<const Knife>(std::move(renamed));
    CollectionTableInputs inputs = shownTable.inputs();
    inputs.items = items;
    shownTable.setInputs(std::move(inputs));
    test::drainEvents();
    EXPECT_NE(cellPixels(u"collection-cell-id-001-brand"_s), before);
    EXPECT_NE(cellPixels(u"collection-cell-id-001-brand"_s), typed);
}

TEST_F(CollectionTableTest, HeaderDragImageIsARaisedPanelAsWideAsTheColumn) {
    auto& shownTable = start(pieces(3));
    auto& header = static_cast<CollectionTableHeader&>(*shownTable.grid().horizontalHeader());
    const int section = shownTable.model().firstDataColumn();
    QPoint hotSpot;
    const QPixmap image = header.dragImage(section, &hotSpot);
    const QImage pixels = image.toImage();
    const QSize panel(header.sectionSize(section), shownTable.rowHeight());
    EXPECT_GT(hotSpot.x(), 0) << "room for the shadow";
    // The hot spot doubles as the margin around the panel: the image is wider by twice its x and
    // taller by twice its y, which leaves space for the shadow on every side.
    EXPECT_EQ(image.deviceIndependentSize().toSize(), panel + QSize(2 * hotSpot.x(), 2 * hotSpot.y()));
    // Four pixels in from the panel's top right corner, inside the fill and away from the label.
    EXPECT_EQ(pixels.pixelColor(hotSpot + QPoint(panel.width() - 4, 4)), theme::color(theme::Role::SnackBar));
    EXPECT_GT(pixels.pixelColor(hotSpot.x() + panel.width() / 2, hotSpot.y() + panel.height() + 2).alpha(), 0)
        << "the shadow falls below the panel";
    // The outermost corner stays fully transparent, so the shadow fades out before it reaches the
    // image border.
    EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0);
    const QString file = test::galleryFile(u"collection_header_drag"_s);
    // QPixmap::save() does not create folders, so the path has to exist first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    EXPECT_TRUE(image.save(file));
}

TEST_F(CollectionTableTest, HeaderDragNearTheGridsEdgeScrollsItSideways) {
    auto& shownTable = start(pieces(3));
    auto& header = static_cast<CollectionTableHeader&>(*shownTable.grid().horizontalHeader());
    QScrollBar& sideways = *shownTable.grid().horizontalScrollBar();
    ASSERT_GT(sideways.maximum(), 0);
    QMimeData data;
    data.setData(kCollectionColumnMime, header.payload(u"brand"_s));
    // Sends a move without a drop, so the header's own edge timer can be watched while the drag is
    // still going on.
    auto moveTo = [&](const QPoint& at) {
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header.viewport(), &move);
        test::drainEvents();
    };
    auto step = [&] {
        // The header scrolls on its own interval, kEdgeTick, and not on the table's kDragTick that
        // tick() uses.
        clock.advance(CollectionTableHeader::kEdgeTick);
        test::drainEvents();
    };
    const QPoint start = keyRect(u"collection-header-brand"_s).center();
    QDragEnterEvent enter(start, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header.viewport(), &enter);
    moveTo(start);
    step();
    EXPECT_EQ(sideways.value(), 0) << "away from the edges nothing scrolls";

    // 10 pixels from the right edge the box reaches 26 past it: 26 a tick, and the hover follows.
    const int width = header.viewport()->width();
    moveTo(QPoint(width - 10, start.y()));
    step();
    EXPECT_EQ(sideways.value(), CollectionTableHeader::kEdgeBox / 2 - 10);
    step();
    // No move was sent between the two steps, so the timer goes on scrolling while the pointer
    // rests: 26, then 52.
    EXPECT_EQ(sideways.value(), 2 * (CollectionTableHeader::kEdgeBox / 2 - 10));
    const auto hovered = header.hoverColumn();
    ASSERT_TRUE(hovered);
    // The columns have slid under a still pointer, so the hovered column must be the one lying
    // there now, not the one from the last move event.
    EXPECT_EQ(keyRect(u"collection-header-"_s + *hovered).contains(QPoint(width - 10, start.y())), true);

    // The drop ends the scrolling.
    QDropEvent dropped(QPoint(width - 10, start.y()), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header.viewport(), &dropped);
    test::drainEvents();
    const int after = sideways.value();
    step();
    step();
    EXPECT_EQ(sideways.value(), after);
    // A column that moves right lands just after its target, the mirror of the leftward drop. With
    // the target at index 5, taking brand out from index 0 shifts the target to 4, and brand goes
    // in at 5.
    EXPECT_EQ(shownTable.controller().columnIndex(u"brand"_s),
              shownTable.controller().columnIndex(*hovered) + 1)
        << "dropped after the column scrolled under the pointer";
}

} // namespace
} // namespace dadav
