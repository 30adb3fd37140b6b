// SPDX-License-Identifier: GPL-3.0-or-later
// The carry sheets offscreen over a scripted backend and a manual clock: the pick sheet's start,
// search and ticks, the spin sheet's states, Enter confirming, Escape cancelling (mid-spin too,
// leaving no timer), the save keeping today's sharing, the failed save's snack bar, gallery shots.
#include "features/daily_carry/ui/daily_carry_sheets.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/daily_carry/daily_carry_spin.h"
#include "features/daily_carry/daily_carry_test_random.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;
using test::ScriptedResponse;

// Opens the two carry sheets through showDailyCarryPicker, as the app does, and judges them by
// what they show and by what they post to the backend. The fixture holds the scripted server, a
// hand-moved clock, six pieces and the provider container; the tests drive the widgets by object
// name. open() starts the picker as a detached coroutine and returns once its sheet is visible.
// done turns true when that coroutine ends, so a test waits for it before reading writes(). The
// reels run on the manual clock, while the border fades run in real time.
const QString kCarryTable = u"/rest/v1/daily_carry"_s;
// Feeds the fixture's todaysCarryProvider, which watches it: setting its state before open() gives
// a test a carry for today. Left alone it is nullopt, so there is no caption or sharing to keep.
const StateProvider<std::optional<DailyCarry>> dcsToday([](Ref&) { return std::optional<DailyCarry>(); },
                                                        {.name = "dcsToday"});

// Fills in the fields the sheets search, show and save. No cover is set, so a reel draws the carry
// icon, and a nullopt value gives a piece without a price.
KnifeRef carryPiece(const QString& id, const QString& brand, const QString& model, const QString& category,
                    std::optional<double> value, std::vector<KnifeLabel> labels = {}) {
    auto knife = std::make_shared<Knife>();
    knife->id = id;
    knife->brand = brand;
    knife->model = model;
    knife->category = category;
    knife->currentValue = value;
    knife->labels = std::move(labels);
    return knife;
}

// The members stand in order of dependence: harness takes backend.client, items copy the labels,
// and the container's overrides use backend, harness, clock and random. Destruction runs in
// reverse, so the container goes first, while the things its providers refer to still exist. Keep
// container last.
class DailyCarrySheetsTest : public test::WidgetTest {
protected:
    DailyCarrySheetsTest() {
        // By default a save succeeds with an empty body and a read finds no rows; the failed-save
        // test scripts its own answer to POST.
        backend.server.on("POST", kCarryTable, ScriptedResponse::json(201, ""));
        backend.server.on("GET", kCarryTable, ScriptedResponse::json(200, "[]"));
        auto page = std::make_unique<QWidget>();
        page->resize(1280, 800);
        screen = new QWidget(page.get());
        screen->resize(1280, 800);
        show(std::move(page));
        EXPECT_TRUE(waitFor([this] { return screen->isVisible(); }));
    }
    // Runs before any member is destroyed, so events still queued by a closing sheet find the
    // container and the clock alive.
    ~DailyCarrySheetsTest() override { test::drainEvents(); }

    // Clearing done first lets one test open a sheet twice without the second wait passing on the
    // first sheet's result.
    void open(bool pick, QStringList categories = {}, QStringList excluded = {}) {
        done = false;
        // The lambda captures nothing on purpose. Its closure is gone once this statement ends,
        // while the coroutine runs on, so captures would dangle; parameters are kept in the
        // coroutine's own frame. The fixture goes in by reference and has to outlive the picker.
        runDetached(
            [](DailyCarrySheetsTest& t, QStringList c, QStringList e, bool p) -> QCoro::Task<void> {
                co_await showDailyCarryPicker(t.container, t.screen, t.items, c, e, p);
                t.done = true;
            }(*this, std::move(categories), std::move(excluded), pick),
            u"test carry sheet"_s);
        const QString key = pick ? u"carryPickSheet"_s : u"carrySpinSheet"_s;
        // Exactly one match is required, so a sheet from an earlier open() that is still being
        // torn down cannot be taken for the new one.
        ASSERT_TRUE(waitFor([&] {
            const auto found = root().findChildren<QWidget*>(key);
            return found.size() == 1 && found[0]->isVisible();
        }));
    }
    // The bodies of the saves in request order, leaving out GETs to the same table. A body sent as
    // an array of rows is reduced to its first row, so tests can read fields directly.
    [[nodiscard]] std::vector<Json> writes() const {
        std::vector<Json> bodies;
        for (const auto& r : backend.server.requestsTo(kCarryTable))
            if (r.method == "POST")
                bodies.push_back(r.jsonBody().is_array() ? r.jsonBody().at(0) : r.jsonBody());
        return bodies;
    }
    // A sheet that is hidden but not yet deleted counts as gone too.
    [[nodiscard]] bool sheetGone(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return found.isEmpty() || !found[0]->isVisible();
    }
    // Clicks the middle of the row as a user would, so the view's own event handling does the
    // ticking. visualRect is in viewport coordinates, hence the click on the viewport. An id that
    // the search has filtered out is reported as a failure.
    void clickRow(const QString& id) {
        auto& list = find<QListView>(u"carryPickList"_s);
        auto* model = list.model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(DailyCarryPickModel::IdRole).toString() == id) {
                QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << id.toStdString();
    }
    // The ids the search leaves, in the order they are listed.
    [[nodiscard]] QStringList rowIds() {
        QStringList ids;
        auto* model = find<QListView>(u"carryPickList"_s).model();
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->index(row, 0).data(DailyCarryPickModel::IdRole).toString();
        return ids;
    }

    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    test::ManualClock clock;
    // The override below reads this pointer when a source is asked for, not when the container is
    // built, so a test may swap in its own script as long as it does so before open().
    std::shared_ptr<test::ScriptedCarryRandom> random = std::make_shared<test::ScriptedCarryRandom>();
    const KnifeLabel beater{.id = u"lab-1"_s, .name = u"Beater"_s, .color = u"amber"_s};
    const KnifeLabel queen{.id = u"lab-2"_s, .name = u"safe queen"_s, .color = u"cyan"_s};
    // The odd pieces serve particular checks: k2 spells its category with a capital, p1 has no
    // value, and o1 has an empty category, which is saved as "other".
    std::vector<KnifeRef> items{
        carryPiece(u"k1"_s, u"Spyderco"_s, u"Para 3"_s, u"knife"_s, 150, {beater}),
        carryPiece(u"k2"_s, u"Chris Reeve"_s, u"Sebenza 31"_s, u"Knife"_s, 450, {queen}),
        carryPiece(u"k3"_s, u"Benchmade"_s, u"Bugout folder"_s, u"knife"_s, 130),
        carryPiece(u"l1"_s, u"Olight"_s, u"i3T"_s, u"flashlight"_s, 30),
        carryPiece(u"p1"_s, u"Tactile Turn"_s, u"Bolt"_s, u"pen"_s, std::nullopt),
        carryPiece(u"o1"_s, u"Manfold"_s, u"Clip"_s, u""_s, 12)};
    QWidget* screen = nullptr;
    bool done = false;
    ProviderContainer container{{
        test::overrideSignedInMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }),
        overrideWithValue(
            dailyCarryRepositoryProvider,
            std::make_shared<DailyCarryRepository>(backend.client, harness.sharedCache(), backend.clock)),
        overrideWith(
            todaysCarryProvider,
            [](Ref& ref) -> QCoro::Task<std::optional<DailyCarry>> { co_return ref.watch(dcsToday); }),
        overrideWith(latestDailyCarryProvider,
                     [](Ref&) -> QCoro::Task<std::optional<DailyCarry>> { co_return std::nullopt; }),
        overrideWithValue(hapticsProvider, std::make_shared<Haptics>(clock)),
        overrideWithValue(dailyCarryClockProvider, static_cast<Clock*>(&clock)),
        overrideWithValue(
            dailyCarryRandomProvider,
            DailyCarryRandomSource([this]() -> std::shared_ptr<DailyCarryRandom> { return random; })),
    }};
};

TEST_F(DailyCarrySheetsTest, PickStartsFromTodaySearchesTicksAndEnterSavesKeepingSharing) {
    // Two of the five ids, "gone" and "sold", match no piece in items. They are dropped at the
    // start, which leaves k2, l1 and o1 ticked and the button at "Carry 3".
    container.notifier(dcsToday).setState(
        DailyCarry{.carryDate = u"2026-12-15"_s,
                   .itemIds = {u"k2"_s, u"gone"_s, u"l1"_s, u"sold"_s, u"o1"_s},
                   .isPublic = true,
                   .caption = u"Desk day"_s});
    // Today's carry loads asynchronously; waiting here makes sure the sheet opens with its ticks,
    // caption and sharing known.
    ASSERT_TRUE(waitFor([&] { return container.read(todaysCarryProvider).hasValue(); }));
    open(true, {}, {u"lab-9"_s});
    auto& sheet = find<DailyCarryPickSheet>(u"carryPickSheet"_s);
    checkModel(sheet.model());
    EXPECT_EQ(find<QPushButton>(u"carryPickConfirm"_s).text(), u"Carry 3"_s);
    EXPECT_EQ(find(u"carryPickSearch"_s).accessibleName(), u"Search your vault"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"daily_carry_pick_sheet"_s));

    // Matching ignores case and looks inside words. "knife" appears in no brand or model here, so
    // the second search shows that the category is searched as well.
    const std::vector<std::pair<QString, QStringList>> searches{
        {u"FOLD"_s, {u"k3"_s, u"o1"_s}}, // model "folder", brand "Manfold"
        {u"knife"_s, {u"k1"_s, u"k2"_s, u"k3"_s}},
    };
    for (const auto& [query, ids] : searches) {
        find<QLineEdit>(u"carryPickSearch"_s).clear();
        type(u"carryPickSearch"_s, query);
        EXPECT_EQ(rowIds(), ids) << query.toStdString();
    }
    // With no match, the empty message takes the list's place instead of showing beside it.
    find<QLineEdit>(u"carryPickSearch"_s).clear();
    type(u"carryPickSearch"_s, u"zzz"_s);
    EXPECT_TRUE(find(u"carryPickEmpty"_s).isVisible());
    EXPECT_FALSE(find(u"carryPickList"_s).isVisible());

    find<QLineEdit>(u"carryPickSearch"_s).clear();
    type(u"carryPickSearch"_s, u"knife"_s);
    clickRow(u"k2"_s); // unticked
    clickRow(u"k1"_s); // ticked at the end; the hidden l1 and o1 keep theirs
    EXPECT_EQ(find<QPushButton>(u"carryPickConfirm"_s).text(), u"Carry 3"_s);
    press(u"carryPickSearch"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(writes().size(), 1u);
    const Json body = writes()[0];
    // Ticks are saved in the order they were made: k2, l1, o1 loses k2, then k1 joins at the end.
    // The categories follow the pieces one for one.
    EXPECT_EQ(body.at("item_ids"), Json::array({"l1", "o1", "k1"}));
    EXPECT_EQ(body.at("categories"), Json::array({"flashlight", "other", "knife"}));
    // The excluded labels passed to open() come back unchanged in the save, though no piece
    // carries lab-9.
    EXPECT_EQ(body.at("excluded_label_ids"), Json::array({"lab-9"}));
    EXPECT_EQ(body.at("caption"), "Desk day");
    EXPECT_EQ(body.at("is_public"), true);
}

// Both ways out must end the picker's coroutine, or done would stay false and the wait would time
// out.
TEST_F(DailyCarrySheetsTest, EscapeOrCancelCloseThePickSheetWithoutSaving) {
    open(true);
    EXPECT_FALSE(find(u"carryPickConfirm"_s).isEnabled()); // nothing ticked: "Carry 0"
    press(u"carryPickSearch"_s, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return done; }));
    open(true);
    click(u"carryPickCancel"_s);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(writes().empty());
}

TEST_F(DailyCarrySheetsTest, SpinRunsOnTheClockShowsThePocketValueAndKeepsTheWinners) {
    // Excluding lab-2 removes k2, so the knives left are k1 and k3, and only an index of 1 lands
    // on k3. The flashlight reel has l1 alone.
    random = std::make_shared<test::ScriptedCarryRandom>(std::deque<int>{0, 0, 1, 0});
    open(false, {u"knife"_s, u"flashlight"_s}, {u"lab-2"_s});
    EXPECT_EQ(find<QLabel>(u"carrySpinCount"_s).text(), u"2 categories"_s);
    EXPECT_EQ(find<QPushButton>(u"carrySpinCategory-knife"_s).text(),
              u"\u2713 knife \u00b7 2"_s); // k2 excluded
    // No category "pen" was passed in, so its chip is offered but starts off; a checked label chip
    // means that the label is excluded.
    EXPECT_FALSE(find<QPushButton>(u"carrySpinCategory-pen"_s).isChecked());
    EXPECT_TRUE(find<QPushButton>(u"carrySpinLabel-lab-2"_s).isChecked());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"daily_carry_spin_sheet"_s));

    click(u"carrySpinButton"_s);
    // These checks come before the clock moves, so the sheet must lock its controls as soon as the
    // spin starts.
    EXPECT_EQ(find<QPushButton>(u"carrySpinButton"_s).text(), u"Spinning\u2026"_s);
    EXPECT_FALSE(find(u"carrySpinButton"_s).isEnabled());
    EXPECT_FALSE(find(u"carrySpinCancel"_s).isEnabled());
    EXPECT_FALSE(find(u"carrySpinCategory-pen"_s).isEnabled());
    EXPECT_FALSE(find(u"carrySpinLabel-lab-1"_s).isEnabled());
    clock.advance(milliseconds(1000));
    // The fade takes real milliseconds that the manual clock does not drive, so the colour is
    // waited for instead of read at once.
    EXPECT_TRUE(
        waitFor([&] { return find<CarrySlot>(u"carrySlot-knife"_s).border() == QColor(0x00, 0xE5, 0xFF); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"daily_carry_spin_sheet_spinning"_s));
    // Brings the total to 2500 ms, by which time both reels have stopped. The pocket value is then
    // 30 for l1 plus 130 for k3.
    clock.advance(milliseconds(1500));
    ASSERT_TRUE(waitFor([&] { return find(u"carrySpinKeep"_s).isVisible(); }));
    EXPECT_FALSE(find(u"carrySpinButton"_s).isVisible());
    EXPECT_EQ(find<CarrySlot>(u"carrySlot-flashlight"_s).item()->id, u"l1"_s);
    EXPECT_EQ(find<CarrySlot>(u"carrySlot-knife"_s).item()->id, u"k3"_s); // the second eligible knife
    EXPECT_EQ(find<QLabel>(u"carrySpinPocket"_s).text(), u"Pocket value: $160"_s);
    EXPECT_TRUE(
        waitFor([&] { return find<CarrySlot>(u"carrySlot-knife"_s).border() == QColor(0x27, 0x2C, 0x38); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"daily_carry_spin_sheet_result"_s));

    // The label has no use for Return, so the key climbs to the sheet, where it acts as "Keep it".
    press(u"carrySpinPocket"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].at("item_ids"), Json::array({"l1", "k3"}));
    EXPECT_EQ(writes()[0].at("categories"), Json::array({"flashlight", "knife"}));
    EXPECT_EQ(writes()[0].at("excluded_label_ids"), Json::array({"lab-2"}));
    // No carry was set for today, so the save falls back to private with a null caption.
    EXPECT_EQ(writes()[0].at("is_public"), false);
    EXPECT_TRUE(writes()[0].at("caption").is_null());
}

TEST_F(DailyCarrySheetsTest, EscapeMidSpinSavesNothingAndLeavesNoTimer) {
    open(false, {u"knife"_s, u"pen"_s});
    QPointer<DailyCarryPickerSheet> sheet = &find<DailyCarryPickerSheet>(u"carrySpinSheet"_s);
    click(u"carrySpinButton"_s);
    clock.advance(milliseconds(400));
    // Proves that timers were running before Escape; without this the zero below would mean
    // nothing.
    ASSERT_GT(sheet->spin().pendingTimers(), 0);
    DailyCarrySpin* spin = &sheet->spin();
    // The key press may delete the sheet, and the spin with it, before it returns. Clearing the
    // pointer on destroyed keeps the checks below from touching a dead object.
    QObject::connect(spin, &QObject::destroyed, [&spin] { spin = nullptr; });
    press(u"carrySpinSheet"_s, Qt::Key_Escape);
    if (spin) {
        EXPECT_EQ(spin->pendingTimers(), 0);
        EXPECT_TRUE(spin->closed());
    }
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Longer than the 2500 ms a whole spin takes in the test above, so a surviving timer would
    // have fired by now.
    clock.advance(milliseconds(3000));
    test::drainEvents();
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(sheetGone(u"carrySpinSheet"_s));
}

TEST_F(DailyCarrySheetsTest, AFailedSaveSaysSoInASnackBar) {
    // Replaces the fixture's 201 for this test, so the sheet finishes normally and only the save
    // fails.
    backend.server.on("POST", kCarryTable, ScriptedResponse::json(500, R"({"message":"down"})"));
    open(true);
    clickRow(u"p1"_s);
    click(u"carryPickConfirm"_s);
    // The error haptic's pause runs on the manual clock.
    ASSERT_TRUE(waitFor([&] {
        clock.advance(milliseconds(50));
        return done;
    }));
    auto* host = SnackBarHost::find(&root());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->currentText(), u"Couldn't save today's carry. Please try again."_s);
}

} // namespace
} // namespace dadav
