// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table against the local backend: rows edited in the grid and saved through the
// vault screen's row save, a row changed behind the table's back, saves while offline, and the
// column order and sort a new table finds in the window's preferences.
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/table/ui/collection_table.h"
#include "features/collection_screen/table/ui/collection_table_model.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/vault/vault_e2e_fixture.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "testing/fake_clipboard.h"
#include "testing/gallery.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::WidgetTest;

// Drives a shown table with synthetic clicks and keys, then compares what it displays, what its
// controller holds and what the backend stores. A test inserts rows, calls open() and works
// through the helpers, which find cells and headers by the keys the model gives them; those
// helpers need an open table. An edit goes from the cell editor into the controller's draft, and
// on Save through onSaveRow to the vault screen's saveTableRow. The preferences file sits in the
// fixture's directory, so a second open() within a test reads what the first table stored.
class CollectionTableE2eTest : public test::VaultE2eTest {
protected:
    void SetUp() override {
        // The base comes first because the overrides are built from its member and repo(); the
        // screen then takes a reference to the container.
        test::VaultE2eTest::SetUp();
        container = std::make_unique<ProviderContainer>(test::vaultScreenOverTheBackend(member, repo()));
        screen = std::make_unique<VaultScreenController>(*container, std::nullopt, nullptr);
    }
    void TearDown() override {
        // Users go before what they use: the table's save callback holds a plain pointer to the
        // screen, and the screen was built on the container.
        table.reset();
        screen.reset();
        container.reset();
        test::drainEvents();
    }

    // A table over `items` whose rows save through the vault screen, on `preferences` (the window's
    // store, kept in a file as the application keeps it).
    CollectionTable& open(const std::vector<Knife>& items) {
        // The previous table goes first, so two tables are not attached to the same scrollbar and
        // preferences file at once.
        table.reset();
        std::vector<KnifeRef> refs;
        // Each row is a copy of the knife as the test passed it, so a later change in the backend
        // leaves the table with the older version.
        for (const Knife& item : items)
            refs.push_back(std::make_shared<const Knife>(item));
        VaultScreenController* owner = screen.get();
        CollectionTableInputs inputs{
            .items = std::move(refs),
            .horizontalController = &bottom,
            .onSaveRow =
                [owner](Knife item, Json patch) {
                    return owner->saveTableRow(std::move(item), std::move(patch));
                },
        };
        // Each table gets its own preferences object over the same path, so a layout that a second
        // table restores is handed over by the file and not by a shared object.
        table = std::make_unique<CollectionTable>(
            member, std::move(inputs),
            CollectionTableServices{
                .preferences = std::make_shared<JsonFilePreferences>(dir.path() / "preferences.json"),
                .clipboard = &clipboard});
        table->resize(test::kGalleryWidth, test::kGalleryHeight);
        WidgetTest::checkModel(table->model());
        table->show();
        EXPECT_TRUE(WidgetTest::waitFor([&] { return table->isVisible(); }));
        test::drainEvents();
        return *table;
    }

    // Searches the model's current rows and returns an invalid index when no cell has the key;
    // clickKey() fails on that and cellText() reads it as an empty string.
    QModelIndex keyIndex(const QString& key) {
        CollectionTableModel& model = table->model();
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                if (model.index(r, c).data(CollectionTableModel::KeyRole).toString() == key)
                    return model.index(r, c);
        return {};
    }
    // For the id "k1" and the column "brand" this gives "collection-cell-k1-brand".
    QString cellKey(const Knife& item, const char* column) {
        return u"collection-cell-"_s + item.id + u'-' + QString::fromUtf8(column);
    }
    QString cellText(const Knife& item, const char* column) {
        return keyIndex(cellKey(item, column)).data().toString();
    }
    void clickKey(const QString& key) {
        const QModelIndex index = keyIndex(key);
        ASSERT_TRUE(index.isValid()) << key.toStdString();
        // visualRect() is in viewport coordinates, so the click goes to the viewport. Nothing is
        // scrolled first: the cell has to be in view already.
        QTest::mouseClick(table->grid().viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->grid().visualRect(index).center());
        test::drainEvents();
    }
    void clickHeader(const char* column) {
        const QString key = u"collection-header-"_s + QString::fromUtf8(column);
        CollectionTableModel& model = table->model();
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal, CollectionTableModel::KeyRole).toString() == key) {
                QHeaderView& header = *table->grid().horizontalHeader();
                // Aims at the middle of the section: one that starts at 100 and is 80 wide is
                // clicked at x = 140.
                QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(header.sectionViewportPosition(c) + header.sectionSize(c) / 2,
                                         header.height() / 2));
                test::drainEvents();
                return;
            }
        ADD_FAILURE() << "no header " << column;
    }
    // A first click selects the cell, a second opens its editor; the text replaces the cell's and
    // Enter keeps it in the row's draft.
    void typeInto(const Knife& item, const char* column, const QString& text) {
        clickKey(cellKey(item, column));
        clickKey(cellKey(item, column));
        const QString name = u"collection-edit-"_s + QString::fromUtf8(column);
        QLineEdit* field = nullptr;
        ASSERT_TRUE(WidgetTest::waitFor([&] {
            // Hidden editors of the same name may be found as well, so only a visible one counts.
            for (QLineEdit* line : table->findChildren<QLineEdit*>(name))
                if (line->isVisible())
                    field = line;
            return field != nullptr;
        })) << column;
        // Selecting the old text first makes the typed text replace it instead of being added to
        // it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        test::drainEvents();
    }
    template <typename W>
    W& find(const char* key) {
        // Throws because the method returns a reference: the ASSERT macros of GoogleTest work only
        // in functions that return void.
        W* found = table->findChild<W*>(QString::fromUtf8(key));
        if (!found)
            throw std::runtime_error(std::string("no ") + key);
        return *found;
    }
    // Clicks Save and waits for the save loop to end.
    void save() {
        QPushButton& button = find<QPushButton>("collection-save");
        // Checked before the click: a disabled button would ignore it, and the wait below would
        // end at once because no save is running.
        ASSERT_TRUE(button.isEnabled());
        QTest::mouseClick(&button, Qt::LeftButton);
        ASSERT_TRUE(
            WidgetTest::waitFor([&] { return !table->controller().saving(); }, std::chrono::seconds(20)));
        test::drainEvents();
    }
    // A hidden line counts as no message, whatever text it still holds.
    QString message() {
        QLabel& line = find<QLabel>("collection-message");
        return line.isVisible() ? line.text() : QString();
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<VaultScreenController> screen;
    // GoogleTest builds a new fixture for each test, so stored preferences do not carry over from
    // one test to another.
    TempDir dir;
    test::FakeClipboard clipboard;
    QScrollBar bottom{Qt::Horizontal};
    // Declared last and so destroyed first, as it holds pointers to the clipboard and the
    // scrollbar above.
    std::unique_ptr<CollectionTable> table;
};

// Edits a text column in one row and a number column in the other, saves both at once, then saves
// the first row a second time to show that the table took over the version the first save
// produced.
TEST_F(CollectionTableE2eTest, EditsAreSavedAndReadBack) {
    const Knife first = insert("Benchmade");
    const Knife second = insert("Spyderco");
    open({first, second});

    typeInto(first, "brand", u"Microtech"_s);
    typeInto(second, "purchase_price", u"245.5"_s);
    EXPECT_EQ(find<QPushButton>("collection-save").text(), u"Save 2 changed rows"_s);
    save();

    EXPECT_FALSE(table->controller().hasDraft());
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(find<QLabel>("collection-change-line").text(), u"No unsaved changes"_s);
    EXPECT_EQ(test::storedKnifeRow(*client, first.id)["brand"], "Microtech");
    // The typed text "245.5" has to arrive as a JSON number, not as a string.
    EXPECT_EQ(test::storedKnifeRow(*client, second.id)["purchase_price"], 245.5);
    EXPECT_EQ(test::storedKnifeRow(*client, second.id)["brand"], "Spyderco")
        << "only the edited cell is sent";

    // The rows shown are the saved ones: a second edit of the same row goes over its new version.
    EXPECT_EQ(cellText(first, "brand"), u"Microtech"_s);
    typeInto(first, "model", u"Ultratech"_s);
    save();
    EXPECT_EQ(message(), QString());
    const Json stored = test::storedKnifeRow(*client, first.id);
    // The second patch leaves the first edit in place.
    EXPECT_EQ(stored["brand"], "Microtech");
    EXPECT_EQ(stored["model"], "Ultratech");
    // Reads the row through the repository too, so the conversion back into a Knife is covered
    // along with the stored columns.
    const Knife read = test::runTask(repo().get(first.id, true));
    EXPECT_EQ(read.brand, u"Microtech"_s);
    EXPECT_EQ(read.model, u"Ultratech"_s);
}

// The outside change touches notes and the draft touches brand, yet the save is refused: the
// conflict is judged for the row, not for the field. The refusal must not stop the other row from
// being saved.
TEST_F(CollectionTableE2eTest, ARowChangedElsewhereIsRefusedWithItsDraftKept) {
    const Knife stale = insert("Hinderer");
    const Knife fresh = insert("Kershaw");
    open({stale, fresh});
    // Another device edits the first row after the table read it.
    test::DevstackMembers::runAsSuperuser("update public.knives set notes = 'from elsewhere' where id = $1",
                                          {stale.id.toUtf8()});

    typeInto(stale, "brand", u"Zero Tolerance"_s);
    typeInto(fresh, "brand", u"Kizer"_s);
    save();

    EXPECT_TRUE(message().contains(u"This piece changed elsewhere. Your edits are still here. "
                                   u"Review the latest version before retrying."_s))
        << message().toStdString();
    ASSERT_NE(table->controller().draft(stale.id), nullptr) << "the refused row keeps its draft";
    // The exact list also shows that the saved row's draft is gone.
    EXPECT_EQ(table->controller().draftIds(), QStringList{stale.id});
    EXPECT_EQ(cellText(stale, "brand"), u"Zero Tolerance"_s) << "the draft still shows";
    EXPECT_EQ(find<QPushButton>("collection-save").text(), u"Save 1 changed row"_s);

    const Json row = test::storedKnifeRow(*client, stale.id);
    EXPECT_EQ(row["brand"], "Hinderer");
    EXPECT_EQ(row["notes"], "from elsewhere") << "the other change is not overwritten";
    EXPECT_EQ(test::storedKnifeRow(*client, fresh.id)["brand"], "Kizer") << "the other row is saved";
    // A refused row must not end up in the offline queue either, where it would be sent again
    // later.
    EXPECT_TRUE(harness->queued().empty());
}

// One save covers both offline outcomes: the brand change is queued and its draft cleared, while
// the sold_at change is refused and stays a draft.
TEST_F(CollectionTableE2eTest, OfflineASaveIsQueuedAndASaleChangeIsRefused) {
    const Knife edited = insert("Buck");
    const Knife sold = insert("Opinel");
    open({edited, sold});
    // Adds sold_at to the visible columns, since typeInto() needs a cell to click.
    table->controller().chooseColumns(table->controller().visibleKeys() + QStringList{u"sold_at"_s});
    test::drainEvents();
    // Goes offline only after both rows exist in the backend and the table shows them.
    harness->setOnline(false);

    typeInto(edited, "brand", u"Case"_s);
    typeInto(sold, "sold_at", u"2024-05-01"_s);
    save();

    EXPECT_TRUE(message().contains(
        u"Selling or unselling a piece requires a connection. Your edits are still here."_s))
        << message().toStdString();
    EXPECT_EQ(table->controller().draftIds(), QStringList{sold.id}) << "the sale change keeps its draft";
    EXPECT_EQ(cellText(sold, "sold_at"), u"2024-05-01"_s);

    EXPECT_TRUE(table->controller().isQueued(edited.id));
    EXPECT_TRUE(find<QLabel>("collection-queued").isVisible());
    EXPECT_EQ(cellText(edited, "brand"), u"Case"_s) << "the queued row shows what was saved";
    const std::vector<VaultMutation> queued = harness->queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, edited.id);
    // The queued patch holds just the edited field, not the whole row.
    EXPECT_EQ(queued[0].payload, Json({{"brand", "Case"}}));

    // This check reads the backend directly, which still works while the harness is offline.
    EXPECT_EQ(test::storedKnifeRow(*client, edited.id)["brand"], "Buck") << "nothing reached the backend";
    EXPECT_TRUE(test::storedKnifeRow(*client, sold.id)["sold_at"].is_null());
}

// The brands are inserted out of order, so Benchmade can come first only if the restored sort is
// applied and not merely listed.
TEST_F(CollectionTableE2eTest, ANewTableRestoresTheColumnOrderAndSort) {
    const Knife a = insert("Spyderco");
    const Knife b = insert("Benchmade");
    const Knife c = insert("Kershaw");
    open({a, b, c});
    const QStringList before = table->controller().columnOrder();
    clickHeader("brand");
    // This is the controller call that a drop on the header ends in.
    table->controller().moveColumn(u"model"_s, u"brand"_s);
    test::drainEvents();
    const QStringList order = table->controller().columnOrder();
    const std::vector<CollectionSortLevel> levels = table->controller().sortLevels();
    ASSERT_EQ(levels, (std::vector<CollectionSortLevel>{{u"brand"_s, true}}));
    ASSERT_NE(order, before) << "the move changed the order";

    open({a, b, c});
    // The stored layout may arrive after the table is shown; the sort levels appearing are the
    // sign that it has.
    ASSERT_TRUE(WidgetTest::waitFor([&] { return !table->controller().sortLevels().empty(); }));
    EXPECT_EQ(table->controller().columnOrder(), order);
    EXPECT_EQ(table->controller().sortLevels(), levels);
    EXPECT_EQ(find<QLabel>("collection-sort-line").text(),
              u"Sort: Brand ↑. Control/Command-click toggles or removes a level."_s);
    EXPECT_EQ(cellText(b, "brand"), u"Benchmade"_s);
    // The expected key uses whichever column is now in front, because the move may have changed
    // it, and firstDataColumn() skips the columns that hold no field.
    EXPECT_EQ(table->model()
                  .index(0, table->model().firstDataColumn())
                  .data(CollectionTableModel::KeyRole)
                  .toString(),
              cellKey(b, table->controller().columns().front().key.toUtf8().constData()))
        << "the first row is the first by brand";
}

} // namespace
} // namespace dadav
