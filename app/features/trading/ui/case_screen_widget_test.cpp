// SPDX-License-Identifier: GPL-3.0-or-later
// The board offscreen: tiles in their order with their texts, the progress bar over an empty grid
// while reloading, the failure panel, the empty text, the chips, the debounced search, and the
// gallery shot.
#include "features/trading/ui/case_screen.h"

#include "core/theme/theme.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/trading/case_board.h"
#include "features/trading/case_providers.h"
#include "features/trading/ui/case_board_model.h"
#include "features/trading/ui/case_test_feed.h"
#include "shared/chip.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives a real CaseScreen against scripted servers and a clock moved by hand, then compares what
// its model, chips, labels and grid show. A test registers the answer for kBoard first, because
// showing the screen is enough to send the first board request, then calls showBoard() and waits
// for rows or requests to turn up. The board comes from w.site but the cover pictures from
// w.backend.server, so the answer is built with the backend's own url. Later steps click, type,
// resize or invalidate the provider.
const QString kBoard = u"/api/trading/case"_s;

class CaseScreenTest : public test::WidgetTest {
protected:
    // The body runs after w is constructed, so the covers are registered before a test can show
    // the screen.
    CaseScreenTest() { test::serveCaseCovers(w.backend.server); }
    CaseScreen& showBoard() {
        return showFilling([&](QWidget* parent) { return new CaseScreen(*w.container, parent); });
    }
    // Reads the model's entries in row order, so a comparison covers both which entries pass the
    // filters and how they are sorted.
    QStringList shownIds(CaseScreen& screen) const {
        QStringList ids;
        for (const CaseEntry& entry : screen.model().entries())
            ids << entry.id();
        return ids;
    }

    test::ScriptedWindow w;
};

TEST_F(CaseScreenTest, TilesInOrderThenChipsNarrowTheBoard) {
    w.site.on("GET", kBoard,
              ScriptedResponse::json(200, test::caseBoardAnswer(w.backend.server.url().toString())));
    CaseScreen& screen = showBoard();
    // Attached before the rows arrive and alive until the test ends, so it checks the model's
    // signals through the first load and both chip changes. In Fatal mode an inconsistency ends
    // the test program at once.
    QAbstractItemModelTester tester(&screen.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 3; }));
    // Newest first across both kinds: k1 is dated 4 March, the want w1 3 March and k2 2 March.
    EXPECT_EQ(shownIds(screen), (QStringList{u"k1"_s, u"w1"_s, u"k2"_s})) << "the mirrored cover never shows";
    EXPECT_FALSE(find<QProgressBar>(u"caseLoading"_s).isVisible());
    EXPECT_FALSE(find<QLabel>(u"caseEmpty"_s).isVisible());
    EXPECT_TRUE(find<Chip>(u"caseKind_all"_s).isChecked());
    ASSERT_TRUE(waitFor([&] { return !screen.model().cover(0).isNull(); })) << "covers arrive asynchronously";
    EXPECT_TRUE(test::renderGalleryShot(screen, u"case_board"_s));
    // The tiles with the search row at the top of the grid, whole below the app bar.
    auto& grid = find<KnifeGridView>(u"caseGrid"_s);
    const auto& search = find<QLineEdit>(u"caseSearch"_s);
    // Scrolls by the search row's offset inside the header, less one md gap, so the row comes to
    // rest just below the top of the grid instead of flush with it.
    grid.verticalScrollBar()->setValue(search.mapTo(grid.header(), QPoint()).y() - theme::spacing::md);
    test::drainEvents();
    const auto& bar = find<QWidget>(u"frostedAppBar"_s);
    EXPECT_GE(search.mapTo(&screen, QPoint()).y(), bar.mapTo(&screen, QPoint(0, bar.height())).y())
        << "the search row is not under the app bar";

    // The cover is drawn in its tile's picture area (fitted whole, so bands of dark ground may
    // stand beside it).
    const QRect tile = grid.visualRect(screen.model().index(0));
    // visualRect() gives viewport coordinates, so the viewport is grabbed and not the whole grid.
    const QImage shot = grid.viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    bool coverDrawn = false;
    // Walks down the tile's centre column until a pixel equals the flat colour that
    // serveCaseCovers() gives k1.png. The grab is in device pixels, hence the factor: at a ratio
    // of 2, y = 100 reads row 200.
    for (int y = tile.top(); y <= tile.bottom() && !coverDrawn; ++y)
        coverDrawn = QColor(shot.pixel(QPoint(tile.center().x(), y) * ratio)) == QColor(0x3A, 0x6E, 0x8F);
    EXPECT_TRUE(coverDrawn);
    EXPECT_TRUE(test::renderGalleryShot(screen, u"case_board_tiles"_s));
    // The chips are in the header, which scrolls with the tiles, so it goes back to the top before
    // they are clicked.
    grid.verticalScrollBar()->setValue(0);

    click(u"caseKind_iso"_s);
    EXPECT_TRUE(find<Chip>(u"caseKind_iso"_s).isChecked());
    EXPECT_FALSE(find<Chip>(u"caseKind_all"_s).isChecked());
    // The server repeats the same full answer whatever the query says, so the drop from three rows
    // to one shows the filter also being applied on the device.
    ASSERT_TRUE(
        waitFor([&] { return w.site.requestsTo(kBoard).size() == 2 && screen.model().rowCount() == 1; }));
    EXPECT_EQ(w.site.last().query, u"kind=iso"_s);
    EXPECT_EQ(shownIds(screen), QStringList{u"w1"_s});

    click(u"caseKind_trade"_s);
    // Again three entries come back and none is kept, not even k2, whose ask_kind is "both".
    ASSERT_TRUE(waitFor(
        [&] { return w.site.requestsTo(kBoard).size() == 3 && !find<QLabel>(u"caseEmpty"_s).isHidden(); }));
    EXPECT_EQ(find<QLabel>(u"caseEmpty"_s).text(), u"Nothing in The Case matches those filters."_s);
}

TEST_F(CaseScreenTest, OneRequest250msAfterTheLastKeystroke) {
    w.site.on("GET", kBoard, ScriptedResponse::json(200, R"({"items":[],"wants":[]})"));
    CaseScreen& screen = showBoard();
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(kBoard).size() == 1; }));
    // The two type() calls add up to "shaman " in the field, with a trailing blank for the
    // trimming to remove.
    type(u"caseSearch"_s, u"sha"_s);
    w.backend.clock.advance(std::chrono::milliseconds(100));
    type(u"caseSearch"_s, u"man "_s);
    // 349 ms after the first keystrokes but 249 ms after the last, so a delay counted from the
    // first would already have sent the request. One more millisecond completes the 250.
    w.backend.clock.advance(std::chrono::milliseconds(249));
    test::drainEvents();
    EXPECT_EQ(w.site.requestsTo(kBoard).size(), 1);
    w.backend.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(kBoard).size() == 2; }));
    EXPECT_EQ(w.site.last().query, u"q=shaman"_s) << "trimmed";
    EXPECT_EQ(screen.filters().filter().q, u"shaman"_s);
}

TEST_F(CaseScreenTest, ReloadShowsTheBarOverAnEmptyGridAndFailureShowsThePanel) {
    w.site.onceThen("GET", kBoard,
                    ScriptedResponse::json(200, test::caseBoardAnswer(w.backend.server.url().toString())));
    // Answers the second and later requests. The 300 ms delay keeps the reload pending long enough
    // for the loading state to be observed before the failure arrives.
    w.site.on("GET", kBoard, [](const test::RecordedRequest&) {
        ScriptedResponse slow = ScriptedResponse::json(500, R"({"error":"server_error"})");
        slow.delay = std::chrono::milliseconds(300);
        return slow;
    });
    CaseScreen& screen = showBoard();
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 3; }));
    w.container->invalidate(caseBrowseProvider);
    ASSERT_TRUE(waitFor([&] { return find<QProgressBar>(u"caseLoading"_s).isVisible(); }));
    EXPECT_EQ(screen.model().rowCount(), 0) << "no tiles while loading";
    EXPECT_FALSE(find<QLabel>(u"caseEmpty"_s).isVisible()) << "never the empty text while loading";
    ASSERT_TRUE(waitFor([&] { return !find<QProgressBar>(u"caseLoading"_s).isVisible(); }));
    EXPECT_TRUE(find<QWidget>(u"caseError"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load The Case."_s);
}

TEST_F(CaseScreenTest, ColumnsFollowTheScreensWidth) {
    w.site.on("GET", kBoard, ScriptedResponse::json(200, R"({"items":[],"wants":[]})"));
    CaseScreen& screen = showBoard();
    // The pairs sit on both sides of two breakpoints: 1100 against 1099 and 430 against 429.
    for (const auto& [width, columns] : {std::pair{1100, 4}, {1099, 3}, {430, 2}, {429, 1}}) {
        screen.resize(width, 800);
        test::drainEvents();
        EXPECT_EQ(find<KnifeGridView>(u"caseGrid"_s).columnCount(), columns) << width;
    }
}

} // namespace
} // namespace dadav
