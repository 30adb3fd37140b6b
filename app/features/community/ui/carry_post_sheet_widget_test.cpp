// SPDX-License-Identifier: GPL-3.0-or-later
// The post sheet offscreen over a scripted backend: its notes for a private profile and offline,
// the checklist's rows by their key role, the button's count, a post closing the sheet with its
// notice, Escape closing it without a write, and the gallery shot.
#include "features/community/ui/carry_post_sheet.h"

#include "core/async/detached.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/community/carry_feed_providers.h"
#include "features/community/carry_post_controller.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/time_zone_scope.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Runs the sheet in a real widget tree with its providers overridden, so no test needs live data.
// The fixture opens the sheet through showCarryPostSheet in a detached coroutine, and the done
// flag turns true when that task completes. The tests then tick rows, type and click by object
// name, and judge the result by the labels and by how many POST requests the scripted backend
// recorded. Profile and connectivity come from two state providers, which a test changes before
// calling open().
const QString kCarryTable = u"/rest/v1/daily_carry"_s;
// The profile is held as state so that a test can swap it: the meProvider override watches this
// value and parses it with Me::fromJson. The default is public and has a handle, which lets the
// posting test go through.
const StateProvider<Json> cpsMe(
    [](Ref&) {
        return Json{{"id", "me"}, {"is_public", true}, {"handle", "ann"}};
    },
    {.name = "cpsMe"});
const StateProvider<bool> cpsOnline([](Ref&) { return true; }, {.name = "cpsOnline"});

// Sets just the four fields the tests read back: the id ends up in the row's key, brand and model
// form its title, and category is its subtitle.
Knife sheetPiece(const char* id, const char* brand, const char* model, const char* category) {
    Knife knife;
    knife.id = QString::fromUtf8(id);
    knife.brand = QString::fromUtf8(brand);
    knife.model = QString::fromUtf8(model);
    knife.category = QString::fromUtf8(category);
    return knife;
}

class CarryPostSheetTest : public test::WidgetTest {
protected:
    // Both verbs on the table get a scripted reply before any test opens the sheet. The sheet
    // opens over screen, so the constructor waits until that widget is visible.
    CarryPostSheetTest() {
        backend.server.on("POST", kCarryTable, ScriptedResponse::json(201, "[]"));
        backend.server.on("GET", kCarryTable, ScriptedResponse::json(200, "[]"));
        auto page = std::make_unique<QWidget>();
        page->resize(1280, 800);
        screen = new QWidget(page.get());
        screen->resize(1280, 800);
        show(std::move(page));
        EXPECT_TRUE(waitFor([this] { return screen->isVisible(); }));
    }
    // Runs in the destructor body, before the members are destroyed, so events still queued are
    // handled while the container and backend exist.
    ~CarryPostSheetTest() override { test::drainEvents(); }

    void open() {
        done = false;
        // The fixture is passed as a parameter, not captured. The closure is a temporary that dies
        // at the end of this statement, while the coroutine lives on in its own frame until the
        // sheet closes; a capture would dangle.
        runDetached(
            [](CarryPostSheetTest& t) -> QCoro::Task<void> {
                co_await showCarryPostSheet(t.container, t.screen);
                t.done = true;
            }(*this),
            u"test post sheet"_s);
        // Waits for exactly one visible form, so the data has loaded and later lookups by name
        // have a single match.
        ASSERT_TRUE(waitFor([&] {
            const auto found = root().findChildren<QWidget*>(u"carryPostForm"_s);
            return found.size() == 1 && found[0]->isVisible();
        }));
    }
    // Rows are painted, so there is no child widget to click. The key is turned into a model
    // index, and the click goes to the viewport because visualRect answers in viewport
    // coordinates. A row that the search has filtered out has no index and fails the assertion.
    void clickKey(const QString& key) {
        auto& list = find<QListView>(u"carryPostList"_s);
        auto& model = find<CarryPostSheet>(u"carryPostSheet"_s).model();
        const QModelIndex index = model.indexOfKey(key);
        ASSERT_TRUE(index.isValid()) << key.toStdString();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
    }
    // Reads go to the same path as writes, so requests are counted by method; a GET must not pass
    // for a post.
    [[nodiscard]] int posts() const {
        int n = 0;
        for (const auto& r : backend.server.requestsTo(kCarryTable))
            n += r.method == "POST" ? 1 : 0;
        return n;
    }

    test::TimeZoneScope zone{"UTC"};
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    QWidget* screen = nullptr;
    bool done = false;
    std::vector<Knife> items{sheetPiece("para", "Spyderco", "Para 3", "knife"),
                             sheetPiece("light", "Olight", "i3T", "flashlight"),
                             sheetPiece("pen", "Tactile Turn", "Bolt", "pen"),
                             sheetPiece("coin", "Kopeck", "Challenge coin", "coin")};
    // Declared last because the overrides use backend, harness and items: members are built in
    // order and destroyed in reverse, so the container goes first and never outlives what it
    // refers to.
    ProviderContainer container{{
        test::overrideSignedInMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }),
        overrideWith(vaultListProvider, [this](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return items; }),
        overrideWith(todaysCarryProvider,
                     [](Ref&) -> QCoro::Task<std::optional<DailyCarry>> {
                         // Today's carry holds one id, light, which is why the button starts at
                         // (1) and why unticking that row brings it to (0).
                         co_return DailyCarry{.carryDate = u"2026-01-01"_s, .itemIds = {u"light"_s}};
                     }),
        overrideWith(latestDailyCarryProvider,
                     [](Ref&) -> QCoro::Task<std::optional<DailyCarry>> { co_return std::nullopt; }),
        overrideWith(
            meProvider,
            [](Ref& ref) -> QCoro::Task<std::optional<Me>> { co_return Me::fromJson(ref.watch(cpsMe)); }),
        overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(cpsOnline); }),
        overrideWithValue(carryPostNowProvider, static_cast<Clock*>(&backend.clock)),
        overrideWithValue(
            dailyCarryRepositoryProvider,
            std::make_shared<DailyCarryRepository>(backend.client, harness.sharedCache(), backend.clock)),
        overrideWith(carryFeedProvider,
                     [](Ref&) -> QCoro::Task<std::vector<CarryFeedEntry>> { co_return {}; }),
    }};
};

TEST_F(CarryPostSheetTest, RowsAreKeyedByRoleTicksCountInTheButtonAndAPostClosesWithItsNotice) {
    open();
    auto& sheet = find<CarryPostSheet>(u"carryPostSheet"_s);
    checkModel(sheet.model());
    const QModelIndex first = sheet.model().index(0, 0);
    EXPECT_EQ(first.data(CarryPostModel::KeyRole).toString(), u"carry-post-item-para"_s);
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), u"Spyderco Para 3"_s);
    EXPECT_EQ(first.data(CarryPostModel::SubtitleRole).toString(), u"knife"_s);
    EXPECT_FALSE(find(u"carryPostPrivateNote"_s).isVisible());
    EXPECT_FALSE(find(u"carryPostOfflineNote"_s).isVisible());
    // Today's carry came ticked.
    EXPECT_EQ(find<QPushButton>(u"carryPostButton"_s).text(), u"Post to public Rizaz Aviv (1)"_s);
    clickKey(u"carry-post-item-pen"_s);
    EXPECT_EQ(find<QPushButton>(u"carryPostButton"_s).text(), u"Post to public Rizaz Aviv (2)"_s);
    EXPECT_EQ(sheet.model().indexOfKey(u"carry-post-item-pen"_s).data(Qt::CheckStateRole).toInt(),
              Qt::Checked);
    // The space counts too: "Desk day" is 4 + 1 + 3 = 8 characters, hence 8/280.
    type(u"carryPostCaption"_s, u"Desk day"_s);
    EXPECT_EQ(find<QLabel>(u"carryPostCaptionCounter"_s).text(), u"8/280"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"carry_post_sheet"_s));

    // A search that matches nothing empties the list but must leave the ticks alone, so the count
    // stays at 2 and the post below still goes out.
    type(u"carryPostSearch"_s, u"zzz"_s);
    EXPECT_TRUE(find(u"carryPostEmpty"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"carryPostEmpty"_s).text(), u"No matching pieces."_s);
    EXPECT_EQ(find<QPushButton>(u"carryPostButton"_s).text(), u"Post to public Rizaz Aviv (2)"_s);

    click(u"carryPostButton"_s);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(posts(), 1);
    // The notice belongs to the screen beneath, so it is looked for among all labels under the
    // root after the sheet has completed.
    EXPECT_TRUE(waitFor([&] {
        for (auto* label : root().findChildren<QLabel*>())
            if (label->isVisible() && label->text() == kCarryPostShared)
                return true;
        return false;
    }));
}

TEST_F(CarryPostSheetTest, APrivateProfileShowsTheNoteAndTheSettingsButtonAndCannotPost) {
    // Set before open() so that the form is private from its first rendering.
    container.notifier(cpsMe).setState(Json{{"id", "me"}, {"is_public", false}, {"handle", "ann"}});
    open();
    EXPECT_TRUE(find(u"carryPostPrivateNote"_s).isVisible());
    auto& settings = find<QPushButton>(u"carryPostSettings"_s);
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(settings.text(), u"Profile visibility settings"_s);
    EXPECT_FALSE(find(u"carryPostButton"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"carry_post_sheet_private"_s));
    // Opening the settings also closes the sheet: done turns true and nothing has been written.
    click(u"carryPostSettings"_s);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(posts(), 0);
}

TEST_F(CarryPostSheetTest, OfflineShowsTheNoteKeepsTheFormWorkingAndEscapeClosesWithoutAWrite) {
    container.notifier(cpsOnline).setState(false);
    open();
    EXPECT_TRUE(find(u"carryPostOfflineNote"_s).isVisible());
    EXPECT_FALSE(find(u"carryPostButton"_s).isEnabled());
    // Upper case on purpose: the brand is stored as "Olight", so one remaining row shows that the
    // search ignores case.
    type(u"carryPostSearch"_s, u"OLIGHT"_s);
    EXPECT_EQ(find<CarryPostSheet>(u"carryPostSheet"_s).model().rowCount(), 1);
    clickKey(u"carry-post-item-light"_s); // the form works: unticks today's piece
    EXPECT_EQ(find<QPushButton>(u"carryPostButton"_s).text(), u"Post to public Rizaz Aviv (0)"_s);
    // Return is pressed in the search field first, so the zero posts at the end cover that key as
    // well as Escape.
    press(u"carryPostSearch"_s, Qt::Key_Return);
    press(u"carryPostSearch"_s, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(posts(), 0);
}

} // namespace
} // namespace dadav
