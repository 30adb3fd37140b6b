// SPDX-License-Identifier: GPL-3.0-or-later
// The recycle bin offscreen over a scripted backend: rows with their days left in a checked model,
// the empty and failed bodies, a restore that matches no row, the purge dialog's title rule and a
// cancelled purge, and the gallery shot.
#include "features/collection_screen/ui/trash_screen.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/trash_items.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "shared/snack_bar.h"
#include "testing/accessible_tree.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QListView>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Runs TrashScreen against a scripted server, with the harness's real repository between them, so
// a test can check the texts shown as well as the requests sent. The constructor sets the clock
// and scripts the answers; showScreen then starts the first load, so a test that wants other
// answers must change them before calling it. Members are declared in the order they depend on
// each other: backend, harness, then the container that points at both. Timed steps run on manual
// clocks, which some waits advance as they poll.
class TrashScreenTest : public test::WidgetTest {
protected:
    TrashScreenTest() {
        // One hour after the deletion of row a and 29 days and one hour after that of row b, hence
        // "29 days" for the first and "Purging soon" for the second.
        clock.setNow(Timestamp::parse(u"2026-03-31T12:00:00Z"_s));
        // Row b has an empty brand and no model, which leaves it without a title.
        rows = Json::array(
            {Json{
                 {"id", "a"}, {"brand", "Case"}, {"model", "Peanut"}, {"deleted_at", "2026-03-31T11:00:00Z"}},
             Json{{"id", "b"}, {"brand", ""}, {"deleted_at", "2026-03-02T11:00:00Z"}}});
        // The handler reads rows when a request arrives, so a test may replace them after this
        // constructor has run.
        backend.server.on("GET", test::kKnives, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, dumpJson(rows));
        });
        // An empty array means the update changed no row, which write reports as a failure.
        backend.server.on("PATCH", test::kKnives, ScriptedResponse::json(200, "[]"));
    }
    // Runs while the members are still alive, so late events do not meet a destroyed container or
    // backend.
    ~TrashScreenTest() override { test::drainEvents(); }

    TrashScreen& showScreen() {
        auto screen = std::make_unique<TrashScreen>(container, &clock);
        screen->resize(1280, 800);
        TrashScreen& shown = show(std::move(screen));
        checkModel(shown.model());
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    // Empty while no snack bar host exists, so a wait can poll it from the start.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }

    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    test::ManualClock clock;
    Json rows;
    // The repository pointer shares ownership with an empty pointer, so it never deletes the
    // harness's object; the harness, declared earlier, outlives the container.
    ProviderContainer container{{
        test::overrideSignedInMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }),
        overrideWithValue(vaultRepositoryProvider,
                          std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &harness.repo())),
        overrideWithValue(hapticsProvider, std::make_shared<Haptics>(backend.clock)),
        overrideWith(vaultListProvider, [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return {}; }),
    }};
};

TEST_F(TrashScreenTest, ListsRowsWithDaysLeftAndReportsARestoreThatMatchedNothing) {
    TrashScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 2; }));
    const QModelIndex first = screen.model().index(0);
    EXPECT_EQ(first.data(TrashModel::TitleRole).toString(), u"Case Peanut"_s);
    EXPECT_EQ(first.data(TrashModel::SubtitleRole).toString(), u"Gone forever in 29 days"_s);
    EXPECT_EQ(screen.model().index(1).data(TrashModel::TitleRole).toString(), u"Untitled item"_s);
    EXPECT_EQ(screen.model().index(1).data(TrashModel::SubtitleRole).toString(), u"Purging soon"_s);
    EXPECT_TRUE(find(u"trashList"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"trash_screen"_s));

    // The update answers no row: the item is gone or the session changed.
    auto task = screen.restore(0);
    // Each poll moves the backend's clock on by 50 ms, since timed work on it would otherwise
    // stand still.
    ASSERT_TRUE(waitFor([&] {
        backend.clock.advance(50ms);
        return snackText() == u"Restore failed: Exception: "_s + kTrashNothingMatched;
    }));
}

TEST_F(TrashScreenTest, ThePurgeDialogNamesTheItemOrThisItemAndCancelDeletesNothing) {
    TrashScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 2; }));
    // Row 0 has a title to name; row 1 has none, so its message starts with "This item".
    for (const auto& [row, text] : std::vector<std::pair<int, QString>>{
             {0, u"Case Peanut and its photos will be permanently deleted. This cannot be undone."_s},
             {1, u"This item and its photos will be permanently deleted. This cannot be undone."_s}}) {
        auto task = screen.purge(row);
        ASSERT_TRUE(waitFor([&] { return !root().findChildren<QLabel*>(u"dialogMessage"_s).isEmpty(); }));
        EXPECT_EQ(find<QLabel>(u"dialogTitle"_s).text(), u"Delete forever?"_s);
        EXPECT_EQ(find<QLabel>(u"dialogMessage"_s).text(), text);
        click(u"dialogCancel"_s);
        // The old dialog must be gone before the next round, or its message would satisfy that
        // round's first wait.
        ASSERT_TRUE(waitFor([&] { return root().findChildren<QLabel*>(u"dialogMessage"_s).isEmpty(); }));
    }
    // Looks through all requests of the test, so a deletion sent by either round would show.
    for (const auto& r : backend.server.requests())
        EXPECT_NE(r.method, QByteArray("DELETE"));
}

// Assistive technology reads each row with its two painted buttons, and pressing them acts on
// that row as the clicks do.
TEST_F(TrashScreenTest, EachRowsRestoreAndDeleteAreOnTheAccessibilityTree) {
    TrashScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 2; }));
    QStringList names;
    for (const test::AccessibleControl& control : test::accessibleControls(find(u"trashList"_s)))
        names << control.name;
    // Each row reads as its own text followed by its two buttons, so the six names also fix the
    // order in which press counts them.
    EXPECT_EQ(names, (QStringList{u"Case Peanut, Gone forever in 29 days"_s, u"Restore Case Peanut"_s,
                                  u"Delete Case Peanut forever"_s, u"Untitled item, Purging soon"_s,
                                  u"Restore Untitled item"_s, u"Delete Untitled item forever"_s}));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&find(u"trashList"_s));
    // Child numbers follow that order: button 0 restores and button 1 deletes.
    const auto press = [&](int row, int button) {
        list->child(row)->child(button)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    };
    press(0, 1);
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QLabel*>(u"dialogMessage"_s).isEmpty(); }));
    EXPECT_EQ(find<QLabel>(u"dialogMessage"_s).text(),
              u"Case Peanut and its photos will be permanently deleted. This cannot be undone."_s);
    click(u"dialogCancel"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChildren<QLabel*>(u"dialogMessage"_s).isEmpty(); }));

    // Restores the second row; the id in the request's query proves the press acted on that row
    // and not on the first.
    press(1, 0);
    ASSERT_TRUE(waitFor([&] {
        backend.clock.advance(50ms);
        // Tested for emptiness first, because last() needs at least one element.
        return !backend.server.requestsTo(test::kKnives).isEmpty() &&
               backend.server.requestsTo(test::kKnives).last().method == "PATCH";
    }));
    EXPECT_TRUE(backend.server.requestsTo(test::kKnives).last().query.contains(u"id=eq.b"_s));
}

TEST_F(TrashScreenTest, AnEmptyBinSaysSo) {
    // Set before the screen is shown, so the first load already finds nothing.
    rows = Json::array();
    showScreen();
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"trashMessage"_s).text() == kTrashEmpty; }));
}

TEST_F(TrashScreenTest, AFailedFirstLoadShowsItsText) {
    // Scripted before showScreen, so that the very first load fails and there are no earlier rows
    // to keep on screen.
    backend.server.on("GET", test::kKnives,
                      ScriptedResponse::json(500, R"({"code":"XX000","message":"bin down"})"));
    showScreen();
    ASSERT_TRUE(waitFor(
        [&] { return find<QLabel>(u"trashMessage"_s).text().startsWith(u"Couldn\u2019t load: "_s); }));
    EXPECT_TRUE(find<QLabel>(u"trashMessage"_s).text().contains(u"bin down"_s));
}

} // namespace
} // namespace dadav
