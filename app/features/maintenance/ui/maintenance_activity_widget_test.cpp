// SPDX-License-Identifier: GPL-3.0-or-later
// The collection-wide activity list offscreen: headings at the bounds, "Saving…" per row, two quick
// taps logging once, the error text, "Collection item", rows opening the item's page, the load
// failure, the gallery shot.
#include "features/maintenance/ui/maintenance_activity_screen.h"

#include "core/state/provider_container.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/ui/maintenance_activity_model.h"
#include "testing/accessible_tree.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;
using Kind = MaintenanceActivityModel::Kind;

// The tests steer the screen through these two states: the fixture's override of
// maintenanceActivityProvider watches them, so setting one re-runs the load and the new value
// reaches the list as a reload would. The starting value is an empty object, with neither "due"
// nor "log" in it.
const StateProvider<Json> maActivity([](Ref&) { return Json::object(); }, {.name = "maActivity"});
const StateProvider<bool> maFails([](Ref&) { return false; }, {.name = "maFails"});

// Row i has the id "r<i>" and the item "k<i>", so a test can find a card by its id and then check
// which item an insert or an opened page names. The "1d overdue" expected below rests on next_due
// being one day before the scripted clock's date.
Json maDue(int i, bool withItem = true) {
    Json row = {{"id", "r" + std::to_string(i)}, {"knife_id", "k" + std::to_string(i)},
                {"action_type", "sharpening"},   {"interval_days", 90},
                {"next_due", "2025-12-31"},      {"enabled", true}};
    // Without an item the "knives" key is left out altogether, which is the case where the card
    // falls back to the title "Collection item".
    if (withItem)
        row["knives"] = {{"brand", "Spyderco"}, {"model", "Para " + std::to_string(i)}};
    return row;
}

// Notes and cost start as null, so the subtitle tests can fill in just the one they are about.
Json maLog(int i) {
    return {{"id", "l" + std::to_string(i)},
            {"knife_id", "k" + std::to_string(i)},
            {"action_type", "pivot_lubrication"},
            {"action_date", "2025-12-20T10:00:00.000Z"},
            {"notes", nullptr},
            {"cost", nullptr},
            {"knives", {{"brand", "Benchmade"}, {"model", "Bugout"}}}};
}

// Numbering starts at 0: maActivityOf(2, 1) holds the due rows r0 and r1 and the log row l0.
Json maActivityOf(int due, int log) {
    Json data = {{"due", Json::array()}, {"log", Json::array()}};
    for (int i = 0; i < due; ++i)
        data["due"].push_back(maDue(i));
    for (int i = 0; i < log; ++i)
        data["log"].push_back(maLog(i));
    return data;
}

class MaintenanceActivityTest : public test::WidgetTest {
protected:
    // A plain success is scripted for every test; those that need a slow or failing insert script
    // their own answer in the test body.
    MaintenanceActivityTest() {
        backend.server.on("POST", u"/rest/v1/maintenance_log"_s, ScriptedResponse::json(201, "[]"));
    }
    // The destructor body runs before the members are destroyed, so queued work still finds the
    // container and the backend alive.
    ~MaintenanceActivityTest() override { test::drainEvents(); }

    // Ownership of the screen passes to show(), so its returned reference is used from there on
    // and not the moved-from pointer. The screen gets the backend's clock, which keeps the overdue
    // day counts independent of the real date, and a push callback that records each opened
    // location in `pushed`.
    MaintenanceActivityScreen& showScreen() {
        auto screen = std::make_unique<MaintenanceActivityScreen>(
            *container, MaintenanceActivityOptions{.push = [this](const QString& l) { pushed << l; },
                                                   .clock = &backend.clock});
        screen->resize(test::kGalleryWidth, test::kGalleryHeight);
        MaintenanceActivityScreen& shown = show(std::move(screen));
        checkModel(shown.model());
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    // Collects the titles of one kind in row order; its size also serves as the count of rows of
    // that kind.
    [[nodiscard]] static QStringList texts(const MaintenanceActivityModel& model, Kind kind) {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.kind(row) == kind)
                out << model.index(row).data(MaintenanceActivityModel::TitleRole).toString();
        }
        return out;
    }
    // The button is painted by the delegate and is no widget, so the click goes to the viewport at
    // the centre of the rectangle the delegate works out. The row must already be laid out, or
    // visualRect() is empty and the click misses.
    void clickButton(MaintenanceActivityScreen& screen, int row) {
        auto& list = screen.list();
        const QRect at = MaintenanceActivityDelegate::buttonRect(list.visualRect(screen.model().index(row)));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at.center());
    }

    QStringList pushed;
    TempDir dir;
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    // Members are built in declaration order and destroyed in reverse, so the container has to
    // stay below `dir`, `backend` and `site`, which its initializer uses.
    std::unique_ptr<ProviderContainer> container =
        test::windowContainer(backend, dir)
            .apiSiteUrl(site.url().toString())
            .with(overrideWith(maintenanceActivityProvider,
                               [](Ref& ref) -> QCoro::Task<Json> {
                                   // The failure switch is read first, so a failing load throws
                                   // before it looks at the activity. Thrown inside a coroutine,
                                   // the exception travels through the task and becomes the
                                   // provider's error.
                                   if (ref.watch(maFails))
                                       throw std::runtime_error("activity down");
                                   co_return ref.watch(maActivity);
                               }))
            .container();
};

TEST_F(MaintenanceActivityTest, HeadingsFollowTheBounds) {
    struct Case {
        int due;
        int log;
        QStringList dueHeadings;
        bool footer;
    };
    // The first case sits on both bounds, 50 due and 200 logged, where the heading says "first 50"
    // and the footer appears. One row fewer of each gives the plain count and no footer; no rows
    // give no due heading.
    const Case cases[] = {
        {50, 200, {u"DUE NOW (first 50)"_s}, true},
        {49, 199, {u"DUE NOW (49)"_s}, false},
        {0, 0, {}, false},
    };
    // One screen goes through all the cases, so the rows of a longer list must also disappear when
    // a shorter one replaces it.
    MaintenanceActivityScreen& screen = showScreen();
    for (const Case& c : cases) {
        container->notifier(maActivity).setState(maActivityOf(c.due, c.log));
        // A new state reaches the model asynchronously. Waiting for both counts keeps the checks
        // below from reading the previous case's headings.
        ASSERT_TRUE(waitFor([&] {
            return int(texts(screen.model(), Kind::Due).size()) == c.due &&
                   int(texts(screen.model(), Kind::Log).size()) == c.log;
        }));
        EXPECT_EQ(texts(screen.model(), Kind::DueHeading), c.dueHeadings) << c.due;
        EXPECT_EQ(texts(screen.model(), Kind::DueNote).size(), c.due > 0 ? 1 : 0);
        EXPECT_EQ(texts(screen.model(), Kind::LogFooter).size(), c.footer ? 1 : 0) << c.log;
        EXPECT_EQ(texts(screen.model(), Kind::LogEmpty).size(), c.log == 0 ? 1 : 0);
    }
}

TEST_F(MaintenanceActivityTest, RowsShowTheirItemAndOpenItsPage) {
    Json data = maActivityOf(0, 0);
    data["due"].push_back(maDue(1, false));
    Json log = maLog(2);
    log["notes"] = "Flushed with solvent";
    log["cost"] = 12.5;
    data["log"].push_back(log);
    Json whole = maLog(3);
    // A cost of 0 still gets its line, "Cost: $0", while 12.5 is shown with two decimals as
    // "$12.50". The notes of this row stay null and add no line.
    whole["cost"] = 0;
    data["log"].push_back(whole);
    container->notifier(maActivity).setState(data);
    MaintenanceActivityScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return texts(screen.model(), Kind::Log).size() == 2; }));
    const auto& model = screen.model();
    // The log rows are addressed by their distance from r1: two other rows lie between it and the
    // first log card, so l2 is at due + 3 and l3 at due + 4.
    const int due = model.dueRow(u"r1"_s);
    EXPECT_EQ(model.index(due).data(MaintenanceActivityModel::TitleRole).toString(), u"Collection item"_s);
    EXPECT_EQ(model.index(due).data(MaintenanceActivityModel::SubtitleRole).toString(),
              u"Sharpening \u00b7 1d overdue"_s);
    EXPECT_EQ(model.index(due + 3).data(MaintenanceActivityModel::SubtitleRole).toString(),
              u"Pivot Lubrication \u00b7 2025-12-20\nFlushed with solvent\nCost: $12.50"_s);
    EXPECT_EQ(model.index(due + 4).data(MaintenanceActivityModel::SubtitleRole).toString(),
              u"Pivot Lubrication \u00b7 2025-12-20\nCost: $0"_s);
    EXPECT_EQ(model.index(due + 4).data(MaintenanceActivityModel::TitleRole).toString(),
              u"Benchmade \u00b7 Bugout"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"maintenance_activity"_s));

    auto& list = screen.list();
    // The due card is clicked near its top-left corner, because a hit on its "Mark done" button
    // would log the work instead of opening the page. The log card has no button, so its centre
    // will do.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(model.index(due)).topLeft() + QPoint(20, 20));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(model.index(due + 3)).center());
    EXPECT_EQ(pushed, (QStringList{u"/vault/k1/maintenance"_s, u"/vault/k2/maintenance"_s}));
}

TEST_F(MaintenanceActivityTest, MarkDoneLogsOnceAndShowsSavingPerRow) {
    container->notifier(maActivity).setState(maActivityOf(2, 1));
    MaintenanceActivityScreen& screen = showScreen();
    // clickButton() needs a real rectangle, so the wait covers the row's layout as well as its
    // presence in the model.
    ASSERT_TRUE(waitFor([&] {
        return screen.model().dueRow(u"r1"_s) >= 0 && screen.list().isVisible() &&
               screen.list().visualRect(screen.model().index(screen.model().dueRow(u"r1"_s))).isValid();
    }));
    // The 300 ms delay keeps the insert in flight while the second click and the two button texts
    // below are checked.
    backend.server.onceThen(
        "POST", u"/rest/v1/maintenance_log"_s,
        ScriptedResponse{.status = 201, .body = "[]", .delay = std::chrono::milliseconds(300)});
    const int row = screen.model().dueRow(u"r1"_s);
    clickButton(screen, row);
    clickButton(screen, row);
    const QModelIndex index = screen.model().index(row);
    // Read without waiting: the click itself must switch the row to saving, since that is what
    // stops the second tap.
    EXPECT_EQ(index.data(MaintenanceActivityModel::ButtonTextRole).toString(), u"Saving\u2026"_s);
    EXPECT_EQ(screen.model()
                  .index(screen.model().dueRow(u"r0"_s))
                  .data(MaintenanceActivityModel::ButtonTextRole)
                  .toString(),
              u"Mark done"_s);
    // Success reloads the activity; the list starts afresh.
    ASSERT_TRUE(waitFor([&] {
        // During the reload r1 may be absent; its index is then invalid, the text is empty, and
        // the wait goes on.
        return screen.model().rowCount() > 0 && screen.model()
                                                        .index(screen.model().dueRow(u"r1"_s))
                                                        .data(MaintenanceActivityModel::ButtonTextRole)
                                                        .toString() == u"Mark done"_s;
    }));
    const auto inserts = backend.server.requestsTo(u"/rest/v1/maintenance_log"_s);
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts[0].jsonBody().value("knife_id", ""), "k1");
    EXPECT_EQ(inserts[0].jsonBody().value("action_type", ""), "sharpening");

    // A failure: the red text on top, and the row's button back.
    backend.server.on("POST", u"/rest/v1/maintenance_log"_s,
                      ScriptedResponse::json(500, R"({"message":"down"})"));
    clickButton(screen, screen.model().dueRow(u"r0"_s));
    ASSERT_TRUE(waitFor([&] { return !texts(screen.model(), Kind::Error).isEmpty(); }));
    EXPECT_EQ(texts(screen.model(), Kind::Error), QStringList{kMaintenanceMarkDoneFailure});
    // The row is looked up again on each poll because the error text above the cards shifts them
    // down.
    ASSERT_TRUE(waitFor([&] {
        return !screen.model()
                    .index(screen.model().dueRow(u"r0"_s))
                    .data(MaintenanceActivityModel::SavingRole)
                    .toBool();
    }));
}

// A due card's painted "Mark done" is on the accessibility tree, named for its item, and presses as
// the click does; log cards have no button.
TEST_F(MaintenanceActivityTest, MarkDoneIsOnTheAccessibilityTree) {
    container->notifier(maActivity).setState(maActivityOf(2, 1));
    MaintenanceActivityScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return screen.model().dueRow(u"r1"_s) >= 0 && screen.list().isVisible(); }));
    const int row = screen.model().dueRow(u"r1"_s);
    const QString title = screen.model().index(row).data(MaintenanceActivityModel::TitleRole).toString();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&screen.list());
    QAccessibleInterface* card = list->child(row);
    // This has to stop the test on failure, since child(0) is dereferenced next.
    ASSERT_EQ(card->childCount(), 1);
    EXPECT_EQ(card->child(0)->text(QAccessible::Name), u"Mark done: "_s + title);
    int buttons = 0;
    // Each comparison adds 0 or 1. Two due cards and one log card must give 2, so a button on the
    // log card would show up here.
    for (const test::AccessibleControl& control : test::accessibleControls(screen.list()))
        buttons += control.role == QAccessible::Button;
    EXPECT_EQ(buttons, 2) << "one per due card";

    backend.server.on("POST", u"/rest/v1/maintenance_log"_s, ScriptedResponse{.status = 201, .body = "[]"});
    card->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(
        waitFor([&] { return backend.server.requestsTo(u"/rest/v1/maintenance_log"_s).size() == 1; }));
    EXPECT_EQ(backend.server.requestsTo(u"/rest/v1/maintenance_log"_s)[0].jsonBody().value("knife_id", ""),
              "k1");
}

TEST_F(MaintenanceActivityTest, ALoadFailureShowsTheErrorPanel) {
    // Set before the screen exists, so that its very first load fails and there is no earlier list
    // to keep.
    container->notifier(maFails).setState(true);
    showScreen();
    ASSERT_TRUE(waitFor([&] {
        // The existence check comes first, so find() is not called until the error panel has been
        // built.
        return !root().findChildren<QWidget*>(u"errorStateText"_s).isEmpty() &&
               find(u"errorStateText"_s).isVisible();
    }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), kMaintenanceActivityLoadFailure);
}

} // namespace
} // namespace dadav
