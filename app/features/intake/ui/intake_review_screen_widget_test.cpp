// SPDX-License-Identifier: GPL-3.0-or-later
// The review over a real queue: sections, titles, status texts and prices as the painted rows get
// them, the row menu, opening entries, the question for unconfirmed saves, adding all with its
// progress and "Print labels", and the gallery shots.
#include "features/intake/ui/intake_review_screen.h"

#include "features/intake/ui/intake_entry_view.h"
#include "features/intake/ui/intake_review_model.h"
#include "features/intake/ui/intake_ui_test_support.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"

#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The status text expected for a ready entry that already carries a reserved item ID and a save
// payload; it names Retry save, the menu action such an entry gets.
const QString kInterrupted =
    u"A save was interrupted. Retry save checks the original item ID first; it does not repeat identification."_s;

// Builds a queue entry by hand in whatever state a test needs, without a scan or a lookup. The
// draft is JSON text, so the default is an empty object with neither brand nor model; prices,
// codes and save data are set by the caller afterwards.
IntakeEntry stored(const char* id, IntakeSource source, IntakeStatus status, const char* draft = "{}") {
    IntakeEntry e;
    e.id = QString::fromLatin1(id);
    e.source = source;
    e.status = status;
    e.draft = Json::parse(draft);
    return e;
}

// Runs the real screen against the queue of the base fixture and records navigation instead of
// performing it. A test fills the queue, calls open(), acts through clicks, menus or the
// repository, then reads the outcome from the model, from the entries and from pushed and went.
// Switches such as holdLookups and holdInserts have to be set before the work they should hold
// back begins.
class IntakeReviewTest : public test::IntakeUiTest {
protected:
    // Each push with its extra value, in call order. Pushes and go() calls are kept apart, so a
    // test also proves which kind of navigation was asked for.
    std::vector<std::pair<QString, QVariant>> pushed;
    QStringList went;
    // What the provider would call with the next member's queue.
    std::function<void(std::shared_ptr<IntakeRepository>)> followQueue;

    // Shows a screen on the queue the test made, or on a default one if there is none yet, so a
    // test with its own entries must call makeQueue() first. Ownership goes to show(); the
    // reference returned here is for use within the test.
    IntakeReviewScreen& open() {
        if (!repository)
            makeQueue();
        IntakeReviewScreen::Services s;
        s.repository = repository;
        s.haptics = haptics;
        s.go = [this](QString location) { went << location; };
        s.push = [this](QString location, QVariant extra) {
            pushed.emplace_back(location, std::move(extra));
        };
        // Keeps the callback without calling it, so that a test can play the part of the provider
        // and hand over a new queue at a moment of its choosing.
        s.followRepository = [this](QObject*, std::function<void(std::shared_ptr<IntakeRepository>)> follow) {
            followQueue = std::move(follow);
        };
        auto screen = std::make_unique<IntakeReviewScreen>(std::move(s));
        screen->resize(test::kGalleryWidth, test::kGalleryHeight);
        IntakeReviewScreen& shown = show(std::move(screen));
        checkModel(shown.model());
        EXPECT_TRUE(waitFor([&shown] { return shown.isVisible(); }));
        return shown;
    }

    // The queue of a typical batch: one of each kind a member meets.
    void typicalBatch() {
        // The seven entries stand in an order that differs from the one on screen, so the tests
        // can tell queue order from section order. They end up as two under Needs details, three
        // under Failed and two under Ready.
        std::vector<IntakeEntry> q;
        q.push_back(stored("looking", IntakeSource::barcode, IntakeStatus::looking));
        q.back().code = u"4006381333931"_s;
        // The spaces around the brand are deliberate input: the row title is expected without
        // them, while the draft handed to the editor is expected to keep them.
        q.push_back(
            stored("needs", IntakeSource::photo, IntakeStatus::needsDetails, R"({"brand":" Spyderco "})"));
        q.back().purchasePrice = 40;
        q.push_back(stored("lookupFailed", IntakeSource::barcode, IntakeStatus::failed));
        q.back().code = u"C81GP"_s;
        q.back().error = u"Lookup failed — try again."_s;
        // A failed save with a complete draft but no item ID. The row is expected to explain the
        // unconfirmed save instead of showing this stored error, and the entry is locked.
        q.push_back(
            stored("legacy", IntakeSource::barcode, IntakeStatus::failed, R"({"brand":"A","model":"B"})"));
        q.back().error = u"Couldn't add to the vault: timeout"_s;
        q.push_back(stored("ready1", IntakeSource::barcode, IntakeStatus::ready,
                           R"({"brand":"Benchmade","model":"Bugout"})"));
        q.back().purchasePrice = 25;
        q.push_back(stored("ready2", IntakeSource::barcode, IntakeStatus::ready,
                           R"({"brand":"Olight","model":"Arkfeld"})"));
        q.back().purchasePrice = 12.5;
        q.push_back(stored("interrupted", IntakeSource::barcode, IntakeStatus::ready,
                           R"({"brand":"C","model":"D"})"));
        // The reserved ID together with the payload, owner and field list marks a save that began
        // and was not confirmed. Although the status is ready, the entry is expected under Failed,
        // locked, and left out of the number to add.
        q.back().knifeId = u"reserved-item"_s;
        q.back().savePayload = Json::parse(R"({"brand":"C","model":"D","category":"knife"})");
        q.back().saveOwnerId = test::kIntakeMember;
        q.back().saveFields = QStringList{u"brand"_s, u"model"_s, u"category"_s};
        holdLookups = true; // the looking entry stays looking
        makeQueue(encodeIntakeQueue(q));
    }

    // Section headings and entries are rows of one flat model, so the headings are the rows of any
    // other kind than Entry. Their titles include the count, as in "Ready (2)".
    [[nodiscard]] QStringList headings(const IntakeReviewScreen& screen) const {
        QStringList out;
        const IntakeReviewModel& m = screen.model();
        for (int row = 0; row < m.rowCount(); ++row)
            if (m.kind(row) != IntakeReviewModel::RowKind::Entry)
                out << m.index(row).data(IntakeReviewModel::TitleRole).toString();
        return out;
    }
    // The entry IDs from top to bottom. A heading row has no entry, so entryAt() gives null for it
    // and it is skipped.
    [[nodiscard]] QStringList rowIds(const IntakeReviewScreen& screen) const {
        QStringList out;
        const IntakeReviewModel& m = screen.model();
        for (int row = 0; row < m.rowCount(); ++row)
            if (const IntakeEntry* e = m.entryAt(row))
                out << e->id;
        return out;
    }
    // Looks the row up afresh at each call. Entries change rows when their section changes, so a
    // row number kept from before an action could point at another entry afterwards.
    [[nodiscard]] QModelIndex rowOf(const IntakeReviewScreen& screen, const QString& id) const {
        return screen.model().index(screen.model().rowOf(id));
    }
    // The text a row has for a role. A role without a value reads as an empty string, which is how
    // the tests express "no price shown".
    [[nodiscard]] QString data(const IntakeReviewScreen& screen, const QString& id, int role) const {
        return rowOf(screen, id).data(role).toString();
    }

    // Opens the row menu and returns the last one among the screen's children. Earlier menus may
    // still be there after closing, and children are listed in the order they were added, so the
    // last is the one just opened.
    QMenu& menuFor(IntakeReviewScreen& screen, const QString& id) {
        screen.showRowMenu(id, screen.mapToGlobal(QPoint(100, 100)));
        auto menus = screen.findChildren<QMenu*>(u"intakeRowMenu"_s);
        EXPECT_FALSE(menus.isEmpty());
        return *menus.back();
    }
    // Finds an action by its object name, not by its label, so that a test can check the label
    // separately. Null means the menu does not offer it.
    static QAction* action(QMenu& menu, const QString& key) {
        for (QAction* a : menu.actions())
            if (a->objectName() == key)
                return a;
        return nullptr;
    }
    // A click on a part of an entry's painted row.
    void clickRow(IntakeReviewScreen& screen, const QString& id, QRect IntakeRowGeometry::*part) {
        QListView& list = screen.list();
        const QModelIndex index = rowOf(screen, id);
        // The row has to be in view first: visualRect() is relative to the viewport, and a click
        // at the place of a row that is scrolled away would miss it. Draining the events lets the
        // scrolling settle before the rectangle is taken.
        list.scrollTo(index);
        test::drainEvents();
        // The pointer to member picks one area of the row, such as price or upper. The rectangle
        // is in viewport coordinates, which is why the click below goes to the viewport and not to
        // the list.
        const QRect rect = intakeRowGeometry(list.visualRect(index)).*part;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
        test::drainEvents();
    }
};

TEST_F(IntakeReviewTest, SectionsTitlesStatusTextsAndPricesFollowTheQueue) {
    typicalBatch();
    IntakeReviewScreen& screen = open();
    // An entry still being looked up counts under Needs details, so that section has "needs" and
    // "looking". The interrupted save joins the failed lookup and the legacy entry, which makes
    // three, and leaves two under Ready.
    EXPECT_EQ(headings(screen), (QStringList{u"Needs details (2)"_s, u"Failed (3)"_s, u"Ready (2)"_s}));
    // Within Needs details the entry that waits for the member comes before the one still looking,
    // although "looking" is first in the queue. Under Failed, the three keep their queue order.
    EXPECT_EQ(rowIds(screen), (QStringList{u"needs"_s, u"looking"_s, u"lookupFailed"_s, u"legacy"_s,
                                           u"interrupted"_s, u"ready1"_s, u"ready2"_s}));
    struct Row {
        QString id, title, status, price;
    };
    // Expected texts as the rows deliver them. A code of 13 characters is cut to its first 8,
    // while "C81GP" is shown whole. A whole price has no decimals, so 40 gives "40", and 12.5
    // gives "12.50".
    const Row rows[] = {
        {u"looking"_s,
         u"Barcode 40063813\u2026 \u2014 add details"_s,
         u"Looking up in the background\u2026"_s,
         {}},
        {u"needs"_s, u"Spyderco"_s, u"Needs details"_s, u"40"_s},
        {u"lookupFailed"_s, u"Barcode C81GP \u2014 add details"_s, u"Lookup failed — try again."_s, {}},
        {u"legacy"_s,
         u"A B"_s,
         u"An earlier app version could not confirm this save. Check your collection before creating another "
         u"item. "
         u"Identification will not be repeated."_s,
         {}},
        {u"interrupted"_s, u"C D"_s, kInterrupted, {}},
        {u"ready1"_s, u"Benchmade Bugout"_s, u"Ready to add"_s, u"25"_s},
        {u"ready2"_s, u"Olight Arkfeld"_s, u"Ready to add"_s, u"12.50"_s},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id.toStdString());
        EXPECT_EQ(data(screen, r.id, IntakeReviewModel::TitleRole), r.title);
        EXPECT_EQ(data(screen, r.id, IntakeReviewModel::StatusTextRole), r.status);
        EXPECT_EQ(data(screen, r.id, IntakeReviewModel::PriceTextRole), r.price);
    }
    // With neither brand nor model in the draft, the title falls back to how the entry was
    // captured.
    EXPECT_EQ(intakeEntryTitle(stored("p", IntakeSource::photo, IntakeStatus::needsDetails)),
              u"Photo \u2014 add details"_s);
    EXPECT_EQ(intakeEntryTitle(stored("b", IntakeSource::barcode, IntakeStatus::needsDetails)),
              u"Barcode  \u2014 add details"_s);
    // The button counts what would really be added: ready1 and ready2. The interrupted entry has
    // the ready status too but does not count, as it needs Retry save.
    auto& addAll = find<QPushButton>(u"intakeAddAll"_s);
    EXPECT_EQ(addAll.text(), u"Add all to vault (2)"_s);
    EXPECT_TRUE(addAll.isEnabled());

    // A finished lookup repaints its own row: the entry moves only when its section changes.
    QSignalSpy resets(&screen.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&screen.model(), &QAbstractItemModel::dataChanged);
    // A new price leaves ready1 in its section, so one dataChanged for that row is enough. A model
    // reset here would drop the list's selection and any open editor.
    repository->setPrice(u"ready1"_s, 30);
    test::drainEvents();
    EXPECT_EQ(resets.size(), 0);
    // An assertion, not an expectation, because the next line reads the first recorded signal.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), screen.model().rowOf(u"ready1"_s));
    // A finished lookup moves its entry as one row: a price being typed elsewhere stays open.
    clickRow(screen, u"ready2"_s, &IntakeRowGeometry::price);
    ASSERT_TRUE(waitFor([&screen] { return screen.findChild<QLineEdit*>(u"intakePrice"_s) != nullptr; }));
    QSignalSpy moves(&screen.model(), &QAbstractItemModel::rowsMoved);
    // Completes the lookup that was held for the "looking" entry. Brand and model are now both
    // known, so it goes from Needs details to Ready while the price editor of ready2 is open.
    heldLookups.front().complete(Json::parse(R"({"brand":"Benchmade","model":"Bugout"})"));
    test::drainEvents();
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(moves.size(), 1);
    EXPECT_NE(screen.findChild<QLineEdit*>(u"intakePrice"_s), nullptr);
    // One entry changed sides: Needs details falls from 2 to 1 and Ready grows from 2 to 3. The
    // moved entry lands before ready1, since it stands before it in the queue.
    EXPECT_EQ(headings(screen), (QStringList{u"Needs details (1)"_s, u"Failed (3)"_s, u"Ready (3)"_s}));
    EXPECT_EQ(rowIds(screen), (QStringList{u"needs"_s, u"lookupFailed"_s, u"legacy"_s, u"interrupted"_s,
                                           u"looking"_s, u"ready1"_s, u"ready2"_s}));
    EXPECT_EQ(addAll.text(), u"Add all to vault (3)"_s);
}

TEST_F(IntakeReviewTest, PriceFieldsTakeEditsExceptForLockedEntries) {
    typicalBatch();
    IntakeReviewScreen& screen = open();
    // Both unconfirmed saves are locked, the one with a reserved item ID and the one without. The
    // flag is checked first, then a real click, because the click must not open an editor either.
    EXPECT_FALSE(rowOf(screen, u"interrupted"_s).flags().testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(rowOf(screen, u"legacy"_s).flags().testFlag(Qt::ItemIsEditable));
    clickRow(screen, u"interrupted"_s, &IntakeRowGeometry::price);
    EXPECT_EQ(screen.findChild<QLineEdit*>(u"intakePrice"_s), nullptr);

    clickRow(screen, u"ready2"_s, &IntakeRowGeometry::price);
    ASSERT_TRUE(waitFor([&screen] {
        auto* e = screen.findChild<QLineEdit*>(u"intakePrice"_s);
        return e && e->isVisible();
    }));
    auto* editor = screen.findChild<QLineEdit*>(u"intakePrice"_s);
    EXPECT_EQ(editor->text(), u"12.50"_s);
    editor->selectAll();
    // Typed key by key, the comma becomes a decimal point and the letter is refused, so "1,5x"
    // leaves "1.5". The entry has the new price while the editor is still open; no Enter is
    // needed.
    QTest::keyClicks(editor, u"1,5x"_s);
    EXPECT_EQ(editor->text(), u"1.5"_s);
    EXPECT_EQ(entry(u"ready2"_s)->purchasePrice, 1.5);
    editor->selectAll();
    // An emptied field removes the price. The entry must hold no value afterwards, which is
    // different from a price of 0.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(entry(u"ready2"_s)->purchasePrice, std::nullopt);
}

TEST_F(IntakeReviewTest, TheRowMenuOffersWhatEachEntryAllows) {
    typicalBatch();
    IntakeReviewScreen& screen = open();
    struct Case {
        QString id;
        bool duplicateEnabled;
        QString retry; // empty: none offered
    };
    // Duplicate is disabled for the two locked entries. Retry depends on what failed: a lookup, or
    // a save with a reserved ID that can be checked. The legacy entry has no such ID and is
    // offered no retry at all.
    const Case cases[] = {
        {u"ready1"_s, true, {}},
        {u"lookupFailed"_s, true, u"Retry lookup"_s},
        {u"legacy"_s, false, {}},
        {u"interrupted"_s, false, u"Retry save"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        QMenu& menu = menuFor(screen, c.id);
        ASSERT_TRUE(action(menu, u"intakeRowDuplicate"_s));
        EXPECT_EQ(action(menu, u"intakeRowDuplicate"_s)->isEnabled(), c.duplicateEnabled);
        QAction* retry = action(menu, u"intakeRowRetry"_s);
        // An absent action is turned into an empty string, so that one comparison covers both a
        // wrong label and an action that should not be there.
        EXPECT_EQ(retry ? retry->text() : QString(), c.retry);
        EXPECT_TRUE(action(menu, u"intakeRowRemove"_s));
        menu.close();
    }
    // Duplicating adds one entry to the seven of the batch.
    action(menuFor(screen, u"ready1"_s), u"intakeRowDuplicate"_s)->trigger();
    EXPECT_EQ(repository->entries().size(), 8u);

    // Retry save finds the reserved item stored meanwhile and confirms it without a second insert.
    Knife saved;
    // The row has the reserved ID, the same owner and the values of the save payload, as if the
    // interrupted save had reached the table after all.
    saved.id = u"reserved-item"_s;
    saved.userId = test::kIntakeMember;
    saved.brand = u"C"_s;
    saved.model = u"D"_s;
    saved.category = u"knife"_s;
    rows.insert(saved.id, saved);
    action(menuFor(screen, u"interrupted"_s), u"intakeRowRetry"_s)->trigger();
    ASSERT_TRUE(waitFor([this] { return entry(u"interrupted"_s)->status == IntakeStatus::committed; }));
    // Still one row: the retry recognised the stored item. A second insert would have left two.
    // The confirmed entry then moves to the Added section, the last one on the screen.
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(headings(screen).back(), u"Added (1)"_s);
}

TEST_F(IntakeReviewTest, RemovingAnUnconfirmedSaveAsksFirst) {
    typicalBatch();
    IntakeReviewScreen& screen = open();
    // Chooses Remove for the interrupted entry, waits for the question and presses the button with
    // the given key. It is called twice, first to keep and then to remove, so the first answer
    // must leave both the entry and its menu usable.
    auto answerQuestion = [&](const QString& key) {
        action(menuFor(screen, u"interrupted"_s), u"intakeRowRemove"_s)->trigger();
        EXPECT_TRUE(waitFor([&] {
            // The search starts at the window and not at the screen, so it finds the question's
            // buttons even when they are not children of the screen.
            auto* b = screen.window()->findChild<QPushButton*>(key);
            return b && b->isVisible();
        }));
        QTest::mouseClick(screen.window()->findChild<QPushButton*>(key), Qt::LeftButton);
        test::drainEvents();
    };
    answerQuestion(u"intakeKeepInBatch"_s);
    EXPECT_TRUE(entry(u"interrupted"_s));
    answerQuestion(u"intakeRemoveFromBatch"_s);
    EXPECT_FALSE(entry(u"interrupted"_s));

    // Other entries go at once.
    action(menuFor(screen, u"ready1"_s), u"intakeRowRemove"_s)->trigger();
    test::drainEvents();
    EXPECT_FALSE(entry(u"ready1"_s));
}

TEST_F(IntakeReviewTest, OpeningAnEntryHandsItToTheEditorOrShowsTheSavedItem) {
    typicalBatch();
    IntakeReviewScreen& screen = open();
    // An entry without a started save is opened as a new item. The draft goes along as the extra
    // value, with the brand as it was stored and the entry's price of 40 added under
    // purchase_price.
    clickRow(screen, u"needs"_s, &IntakeRowGeometry::upper);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, u"/vault/new"_s);
    const QVariantMap draft = pushed[0].second.toMap();
    EXPECT_EQ(draft.value(u"brand"_s).toString(), u" Spyderco "_s);
    EXPECT_EQ(draft.value(u"purchase_price"_s).toDouble(), 40.0);
    EXPECT_FALSE(entry(u"needs"_s)); // it leaves the batch whether or not the item is saved

    // This entry has a reserved item ID, so opening it leads to that item's page. It stays in the
    // batch, because its save is still unconfirmed.
    clickRow(screen, u"interrupted"_s, &IntakeRowGeometry::upper);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1].first, u"/vault/reserved-item"_s);
    EXPECT_TRUE(entry(u"interrupted"_s));

    screen.openEntry(u"legacy"_s); // locked without an item id: the collection
    EXPECT_EQ(went, QStringList{u"/vault"_s});
    EXPECT_TRUE(entry(u"legacy"_s));
    EXPECT_EQ(haptics->feedbacks().front(), HapticFeedback::SelectionClick);
}

TEST_F(IntakeReviewTest, AddingAllCountsProgressAndOffersLabelsForExactlyTheAddedItems) {
    std::vector<IntakeEntry> q;
    // The IDs equal the brands, so the checks below can name the entries directly. The refused one
    // is in the middle, to prove that a failure does not stop the run before "Olight".
    for (const char* brand : {"Benchmade", "Refused", "Olight"}) {
        q.push_back(stored(brand, IntakeSource::barcode, IntakeStatus::ready));
        q.back().draft = Json{{"brand", brand}, {"model", "M"}};
    }
    refusedBrands.insert(u"Refused"_s);
    // Each insert now waits for releaseInsert(), which makes the steps of the progress visible one
    // by one.
    holdInserts = true;
    makeQueue(encodeIntakeQueue(q));
    IntakeReviewScreen& screen = open();
    auto& addAll = find<QPushButton>(u"intakeAddAll"_s);
    clickRow(screen, u"Olight"_s, &IntakeRowGeometry::price);
    ASSERT_TRUE(waitFor([&screen] { return screen.findChild<QLineEdit*>(u"intakePrice"_s) != nullptr; }));
    click(u"intakeAddAll"_s);
    // Exactly one insert is waiting although three entries are ready: the saves run one after the
    // other.
    ASSERT_TRUE(waitFor([this] { return heldInserts.size() == 1; }));
    // No price can change while the saves run: the open editor went.
    EXPECT_TRUE(waitFor([&screen] { return screen.findChild<QLineEdit*>(u"intakePrice"_s) == nullptr; }));
    EXPECT_EQ(addAll.text(), u"Adding 0 of 3\u2026"_s);
    EXPECT_FALSE(addAll.isEnabled());
    EXPECT_TRUE(find(u"intakeAddProgress"_s).isVisible());
    // "Olight" is last and its own save has not begun, yet it is locked already. The lock covers
    // the whole run.
    EXPECT_FALSE(rowOf(screen, u"Olight"_s).flags().testFlag(Qt::ItemIsEditable));
    QStringList seen;
    // Progress counts finished saves, not successful ones: the refused second entry still leads to
    // "Adding 2 of 3". After the third the run is over, and the label returns to the number of
    // ready entries, now 0.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitFor([this] { return !heldInserts.empty(); }));
        releaseInsert();
        seen << addAll.text();
    }
    ASSERT_TRUE(waitFor([&screen] { return !screen.isAddingAll(); }));
    EXPECT_EQ(seen,
              (QStringList{u"Adding 1 of 3\u2026"_s, u"Adding 2 of 3\u2026"_s, u"Add all to vault (0)"_s}));
    // A refused entry goes back to the member for details and is not lost.
    EXPECT_EQ(entry(u"Refused"_s)->status, IntakeStatus::needsDetails);
    // One impact for the whole run, not one for each item added.
    EXPECT_EQ(heavyImpacts(), 1);

    SnackBarHost* host = SnackBarHost::find(&screen);
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitFor([host] { return host->isShowing(); }));
    // Two of the three were stored, and the message counts those two.
    EXPECT_EQ(host->currentText(), u"Added 2 items"_s);
    QTest::mouseClick(host->findChild<QPushButton*>(u"snackBarAction"_s), Qt::LeftButton);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, u"/vault/labels"_s);
    // The labels page gets the item IDs of the two stored entries in queue order, without the
    // refused one. The entries received these IDs through their saves; none was set when the queue
    // was built.
    EXPECT_EQ(pushed[0].second.toStringList(),
              (QStringList{*entry(u"Benchmade"_s)->knifeId, *entry(u"Olight"_s)->knifeId}));
}

TEST_F(IntakeReviewTest, AddingAllThatAddsNothingPlaysTheErrorAndOffersNoLabels) {
    std::vector<IntakeEntry> q{
        stored("r", IntakeSource::barcode, IntakeStatus::ready, R"({"brand":"Refused","model":"M"})")};
    refusedBrands.insert(u"Refused"_s);
    makeQueue(encodeIntakeQueue(q));
    IntakeReviewScreen& screen = open();
    click(u"intakeAddAll"_s);
    ASSERT_TRUE(waitFor([&screen] { return !screen.isAddingAll(); }));
    // Time is simulated here, so it has to be moved on by hand before the message and the haptics
    // are checked.
    clock.advance(100ms);
    test::drainEvents();
    SnackBarHost* host = SnackBarHost::find(&screen);
    ASSERT_TRUE(host && host->isShowing());
    EXPECT_EQ(host->currentText(), u"Added 0 items"_s);
    // The bar has its action button even when there is nothing to offer, so the check is that it
    // is hidden and not that it is absent.
    EXPECT_FALSE(host->findChild<QPushButton*>(u"snackBarAction"_s)->isVisible());
    EXPECT_GE(heavyImpacts(), 1); // the error pattern's first impact
}

// One added item is "1 item".
TEST_F(IntakeReviewTest, AddingOneItemSaysItemInTheSingular) {
    std::vector<IntakeEntry> q{
        stored("one", IntakeSource::barcode, IntakeStatus::ready, R"({"brand":"Benchmade","model":"M"})")};
    makeQueue(encodeIntakeQueue(q));
    IntakeReviewScreen& screen = open();
    click(u"intakeAddAll"_s);
    ASSERT_TRUE(waitFor([&screen] { return !screen.isAddingAll(); }));
    SnackBarHost* host = SnackBarHost::find(&screen);
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitFor([host] { return host->isShowing(); }));
    EXPECT_EQ(host->currentText(), u"Added 1 item"_s);
}

TEST_F(IntakeReviewTest, OnlyEntriesStillLookingLeaveNothingToAdd) {
    // Held before the barcode is added, since otherwise the lookup could finish and change the
    // entry's section before the checks.
    holdLookups = true;
    makeQueue();
    ASSERT_TRUE(repository->addBarcode(u"4006381333931"_s));
    test::drainEvents();
    IntakeReviewScreen& screen = open();
    EXPECT_EQ(headings(screen), QStringList{u"Needs details (1)"_s});
    // An entry that is still looking is not ready. With 0 to add, the button is disabled as well.
    EXPECT_EQ(find<QPushButton>(u"intakeAddAll"_s).text(), u"Add all to vault (0)"_s);
    EXPECT_FALSE(find(u"intakeAddAll"_s).isEnabled());
}

// The provider replaces the queue on an account change and disposes the old one.
TEST_F(IntakeReviewTest, AnAccountChangeShowsTheNewMembersQueue) {
    std::vector<IntakeEntry> first{stored("old-ready", IntakeSource::barcode, IntakeStatus::ready,
                                          R"({"brand":"Benchmade","model":"Bugout"})"),
                                   stored("old-needs", IntakeSource::photo, IntakeStatus::needsDetails)};
    holdInserts = true;
    makeQueue(encodeIntakeQueue(first));
    // This second owner keeps the first queue alive when repository is replaced below, so that its
    // unfinished run can still be ended at the close of the test.
    const std::shared_ptr<IntakeRepository> old = repository;
    IntakeReviewScreen& screen = open();
    ASSERT_TRUE(followQueue);
    clickRow(screen, u"old-needs"_s, &IntakeRowGeometry::price);
    ASSERT_TRUE(waitFor([&screen] { return screen.findChild<QLineEdit*>(u"intakePrice"_s) != nullptr; }));
    // Leaves a price on "old-needs" in the old queue. The new queue has an entry with the same ID,
    // so anything the screen remembers by ID would show up there.
    QTest::keyClicks(screen.findChild<QLineEdit*>(u"intakePrice"_s), u"7"_s);
    click(u"intakeAddAll"_s);
    ASSERT_TRUE(waitFor([this] { return heldInserts.size() == 1; }));
    ASSERT_TRUE(screen.isAddingAll());

    // The account changes in the middle of a save: the first insert is still held and the screen
    // is showing progress.
    old->dispose();
    std::vector<IntakeEntry> second{stored("new-ready1", IntakeSource::barcode, IntakeStatus::ready,
                                           R"({"brand":"Olight","model":"Arkfeld"})"),
                                    stored("new-ready2", IntakeSource::barcode, IntakeStatus::ready,
                                           R"({"brand":"Spyderco","model":"Para 3"})"),
                                    stored("old-needs", IntakeSource::photo, IntakeStatus::needsDetails)};
    // Emptied so that the new member's queue starts from the entries above and not from what the
    // old queue left behind.
    store.clear();
    makeQueue(encodeIntakeQueue(second));
    // Hands over the new queue the way the provider would. From here on the screen must have
    // dropped the old rows, the open editor, the running state and the progress display.
    followQueue(repository);
    test::drainEvents();

    EXPECT_EQ(rowIds(screen), (QStringList{u"old-needs"_s, u"new-ready1"_s, u"new-ready2"_s}));
    EXPECT_FALSE(screen.isAddingAll());
    auto& addAll = find<QPushButton>(u"intakeAddAll"_s);
    EXPECT_EQ(addAll.text(), u"Add all to vault (2)"_s);
    EXPECT_TRUE(addAll.isEnabled());
    EXPECT_FALSE(find(u"intakeAddProgress"_s).isVisible());
    // A price typed for the old queue is not shown for the new member's entry of the same id.
    EXPECT_EQ(data(screen, u"old-needs"_s, IntakeReviewModel::PriceTextRole), QString());
    EXPECT_TRUE(rowOf(screen, u"new-ready1"_s).flags().testFlag(Qt::ItemIsEditable));

    // The new queue's changes reach the rows; the old one's run ends without a word here.
    repository->remove(u"new-ready2"_s);
    ASSERT_TRUE(waitFor([&] { return rowIds(screen) == QStringList{u"old-needs"_s, u"new-ready1"_s}; }));
    EXPECT_EQ(addAll.text(), u"Add all to vault (1)"_s);
    // Now the insert begun by the old queue returns. Its end must not touch this screen: no
    // message, no haptics, no navigation and the same count.
    releaseInsert();
    test::drainEvents();
    SnackBarHost* host = SnackBarHost::find(&screen);
    // No host at all is as good as a hidden one, because a host may not exist before a first
    // message.
    EXPECT_TRUE(!host || !host->isShowing());
    EXPECT_EQ(addAll.text(), u"Add all to vault (1)"_s);
    EXPECT_EQ(heavyImpacts(), 0);
    EXPECT_TRUE(pushed.empty());
}

TEST_F(IntakeReviewTest, GalleryShots) {
    makeQueue();
    IntakeReviewScreen& screen = open();
    EXPECT_TRUE(find(u"intakeEmpty"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(screen, u"intake_review_empty"_s));
    click(u"intakeBackToScanner"_s);
    // open() sets no back service, so the button is expected to fall back on go() with the
    // scanner's location.
    ASSERT_TRUE(waitFor([this] { return went == QStringList{u"/vault/intake"_s}; }));
    // The empty queue is closed before the batch replaces it. The second open() then finds the
    // batch already made and uses it.
    repository->dispose();
    repository.reset();
    typicalBatch();
    IntakeReviewScreen& full = open();
    ASSERT_TRUE(waitFor([this] { return find(u"intakeReviewList"_s).isVisible(); }));
    EXPECT_TRUE(test::renderGalleryShot(full, u"intake_review_entries"_s));
    // Brings the interrupted entry to the top so that its long status text is within the picture.
    full.list().scrollTo(rowOf(full, u"interrupted"_s), QAbstractItemView::PositionAtTop);
    test::drainEvents();
    EXPECT_TRUE(test::renderGalleryShot(full, u"intake_review_failure"_s));
}

} // namespace
} // namespace dadav
