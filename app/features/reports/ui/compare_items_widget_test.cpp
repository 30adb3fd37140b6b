// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison offscreen over test providers: loading and the error panel, the close controls
// that never take the table below two ids, ids that match no piece, the empty view's "Pick pieces",
// the summary and the differences-only switch, the tones, the photo's link, and the gallery.
#include "features/reports/ui/compare_items_screen.h"

#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/reports/ui/compare_table_model.h"
#include "features/reports/ui/report_widget_test.h"
#include "features/vault/vault_providers.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the real screen over a container whose vault list provider is rebuilt from three state
// providers, so a test changes what the vault returns by setting a state. A test sets those
// states, calls `open()` to show the screen and settle it, then finds widgets by object name
// through `visible()` and its helpers. Clicks are checked by their effects: the screen's working
// ids, the router's location and the haptics played. Loading is asynchronous, so assertions that
// follow a state change go through `waitFor`.
const StateProvider<std::vector<Knife>> ciItems([](Ref&) { return std::vector<Knife>{}; },
                                                {.name = "ciItems"});
// Tested before `ciLoaded` in the vault override, so a failure wins whatever `ciLoaded` says.
const StateProvider<bool> ciFailing([](Ref&) { return false; }, {.name = "ciFailing"});
const StateProvider<bool> ciLoaded([](Ref&) { return true; }, {.name = "ciLoaded"});
// Nothing here completes it, so a load that awaits its future stays pending until a watched flag
// changes and the provider runs again.
Completer<std::vector<Knife>> ciNever;

// User and steel are the same for each piece made here, so two pieces agree on steel unless a test
// sets it. Cost and value stay unset, which keeps their rows out of the table until a test fills
// them in.
Knife ciPiece(const QString& id, const QString& brand, const QString& model) {
    Knife k;
    k.id = id;
    k.userId = u"m1"_s;
    k.brand = brand;
    k.model = model;
    k.bladeSteel = u"magnacut"_s;
    return k;
}

class CompareItemsTest : public test::ReportWidgetTest {
protected:
    // Starts the router at the comparison's own address, below a vault page. The two sibling
    // routes matter as targets: "Pick pieces" goes to `/vault` with a query, and a photo goes to
    // `/vault/<id>`.
    CompareItemsTest() {
        std::vector<std::vector<Route>> branches(1);
        branches[0].push_back(routes::page(u"/vault"_s, u"VaultScreen"_s, {},
                                           {routes::page(u"compare"_s, u"CompareItemsScreen"_s),
                                            routes::page(u":id"_s, u"KnifeDetailScreen"_s)}));
        RouterOptions options;
        options.initialLocation = u"/vault/compare"_s;
        router = std::make_shared<Router>(RouteTable({}, std::move(branches)), options);
        router->start();
    }

    // The factory moves `ids` into the screen, so it can serve for one construction only. Settling
    // before the return lets callers look for widgets at once.
    CompareItemsScreen& open(QStringList ids) {
        auto& screen = showFilling(
            [&](QWidget* parent) { return new CompareItemsScreen(container, std::move(ids), parent); });
        settle();
        return screen;
    }
    // `isVisibleTo` the window asks whether the widget or a parent below the window was hidden, so
    // the answer doesn't depend on the window itself being on screen. Tests index into the result,
    // so they rely on the children being found in column order.
    [[nodiscard]] QList<QWidget*> visible(const QString& key) const {
        QList<QWidget*> out;
        for (QWidget* w : root().findChildren<QWidget*>(key)) {
            if (w->isVisibleTo(w->window()))
                out << w;
        }
        return out;
    }
    // Reads the piece's id from the head widget's dynamic property, so the result shows which
    // pieces have a column and in what order.
    [[nodiscard]] QStringList headIds() const {
        QStringList out;
        for (QWidget* w : visible(u"compareHead"_s))
            out << w->property("itemId").toString();
        return out;
    }
    // Call it only while the table shows: with no visible match `value(0)` is null, and the result
    // is dereferenced here.
    [[nodiscard]] QTableView& cells() const {
        return *qobject_cast<QTableView*>(visible(u"compareCells"_s).value(0));
    }
    // Starts at 1 because row 0 holds the heads and isn't a spec row. With seven spec rows of
    // which four are hidden it gives 3.
    [[nodiscard]] int shownRows() const {
        int n = 0;
        for (int r = 1; r < cells().model()->rowCount(); ++r)
            n += cells().isRowHidden(r) ? 0 : 1;
        return n;
    }

    // Declared before `haptics`, whose initialiser uses it.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<Router> router;
    // Declared after the other members because its overrides use them: `haptics` is read while the
    // container is built. `router` is still null then and is set in the constructor's body, so its
    // override is a lambda that reads the member later. Being last also means the container is
    // destroyed first.
    ProviderContainer container{{
        overrideWithValue(hapticsProvider, haptics),
        overrideWith(routerProvider, [this](Ref&) { return router; }),
        overrideWith(vaultListProvider,
                     [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
                         // Watching, rather than reading, makes the provider run again when a test
                         // flips the flag.
                         if (ref.watch(ciFailing))
                             throw std::runtime_error("vault failed");
                         if (!ref.watch(ciLoaded))
                             co_return co_await ciNever.future();
                         co_return ref.watch(ciItems);
                     }),
        overrideWith(displayCurrencyProvider, [](Ref&) -> QCoro::Task<QString> { co_return u"USD"_s; }),
        overrideWith(currencyRatesProvider,
                     [](Ref&) -> QCoro::Task<CurrencyRates> {
                         // A single rate of 1.0 for the display currency leaves amounts as
                         // entered, so a test can expect a 50 gain to read `+$50`.
                         co_return CurrencyRates{{u"USD"_s, 1.0}};
                     }),
    }};
};

// Walks one open screen through its three states without reopening it, which also proves that it
// follows the provider.
TEST_F(CompareItemsTest, LoadingThenTheErrorPanelThenTheTable) {
    container.notifier(ciItems).setState(
        {ciPiece(u"a"_s, u"Spyderco"_s, u"Para 3"_s), ciPiece(u"b"_s, u"Benchmade"_s, u"Bugout"_s)});
    // Set before `open()`, so the first load is already the pending one.
    container.notifier(ciLoaded).setState(false);
    open({u"a"_s, u"b"_s});
    EXPECT_TRUE(has(u"compareLoading"_s));
    container.notifier(ciLoaded).setState(true);
    // With both flags true the override throws before it looks at `ciLoaded`, so the load ends in
    // the error.
    container.notifier(ciFailing).setState(true);
    ASSERT_TRUE(waitFor([&] { return has(u"compareError"_s); }));
    EXPECT_EQ(qobject_cast<QLabel*>(visible(u"errorStateText"_s).value(0))->text(),
              u"Couldn't load your collection."_s);
    // Clearing this flag is enough for the table to appear: `ciLoaded` is already true, so the
    // rerun returns the items.
    container.notifier(ciFailing).setState(false);
    ASSERT_TRUE(waitFor([&] { return has(u"compareCells"_s); }));
    EXPECT_EQ(headIds(), (QStringList{u"a"_s, u"b"_s}));
}

TEST_F(CompareItemsTest, ClosingNeverGoesBelowTwoIds) {
    container.notifier(ciItems).setState({ciPiece(u"a"_s, u"A"_s, u"One"_s),
                                          ciPiece(u"b"_s, u"B"_s, u"Two"_s),
                                          ciPiece(u"c"_s, u"C"_s, u"Three"_s)});
    auto& screen = open({u"a"_s, u"b"_s, u"c"_s});
    EXPECT_EQ(visible(u"compareRemove"_s).size(), 3);
    // Index 1 is the middle column, so the test also shows that the outer two keep their order.
    qobject_cast<QToolButton*>(visible(u"compareRemove"_s)[1])->click();
    ASSERT_TRUE(waitFor([&] { return headIds() == QStringList{u"a"_s, u"c"_s}; }));
    EXPECT_EQ(screen.workingIds(), (QStringList{u"a"_s, u"c"_s}));
    // Two ids are left, so neither remaining head offers a close control.
    EXPECT_FALSE(has(u"compareRemove"_s));
    EXPECT_EQ(haptics->played().size(), 1u);
}

// Separates the two counts the screen keeps apart: ids asked for, which decide the close controls,
// and pieces found, which decide between table and empty view.
TEST_F(CompareItemsTest, IdsThatMatchNothingStillCountForTheCloseControls) {
    container.notifier(ciItems).setState(
        {ciPiece(u"a"_s, u"A"_s, u"One"_s), ciPiece(u"b"_s, u"B"_s, u"Two"_s)});
    auto& screen = open({u"a"_s, u"gone"_s, u"b"_s});
    EXPECT_EQ(headIds(), (QStringList{u"a"_s, u"b"_s}));
    // Only two heads show, but three ids are held, so both can still be closed.
    ASSERT_EQ(visible(u"compareRemove"_s).size(), 2);
    // Closing `a` leaves `gone` and `b`: two ids but one piece, which is too few for a table.
    qobject_cast<QToolButton*>(visible(u"compareRemove"_s)[0])->click();
    ASSERT_TRUE(waitFor([&] { return has(u"compareEmpty"_s); }));
    EXPECT_EQ(screen.workingIds(), (QStringList{u"gone"_s, u"b"_s}));
    click(u"comparePickPieces"_s);
    // The unmatched id is passed on with the other one; it isn't dropped from the selection.
    EXPECT_EQ(router->location(), u"/vault?select=gone,b"_s);
}

// The third case holds two ids, but only `a` matches a piece, so it lands in the empty view as
// well. It also pins the encoding: the space inside an id becomes `%20` while the comma between
// ids stays as it is.
TEST_F(CompareItemsTest, FewerThanTwoIdsShowTheEmptyView) {
    container.notifier(ciItems).setState({ciPiece(u"a"_s, u"A"_s, u"One"_s)});
    const struct {
        QStringList ids;
        QString location;
    } cases[] = {{{}, u"/vault?select="_s},
                 {{u"a"_s}, u"/vault?select=a"_s},
                 {{u"a b"_s, u"a"_s}, u"/vault?select=a%20b,a"_s}};
    for (const auto& c : cases) {
        auto& screen = open(c.ids);
        EXPECT_EQ(qobject_cast<QLabel*>(visible(u"compareEmptyText"_s).value(0))->text(),
                  u"Pick two or more pieces to put side by side."_s);
        EXPECT_FALSE(has(u"compareCells"_s));
        click(u"comparePickPieces"_s);
        EXPECT_EQ(router->location(), c.location);
        (void)screen;
    }
}

TEST_F(CompareItemsTest, SummaryAndDifferencesOnly) {
    Knife a = ciPiece(u"a"_s, u"Same"_s, u"One"_s);
    Knife b = ciPiece(u"b"_s, u"Same"_s, u"Two"_s);
    // Piece `a` gains 150 - 100 = 50 and piece `b` loses 100 - 40 = 60. Equal prices make Paid an
    // identical row, while the value and gain rows differ.
    a.purchasePrice = 100;
    a.currentValue = 150;
    b.purchasePrice = 100;
    b.currentValue = 40;
    container.notifier(ciItems).setState({a, b});
    auto& screen = open({u"a"_s, u"b"_s});
    test::WidgetTest::checkModel(*screen.tableModel());
    // Type, Brand, Model, Steel, Paid, Value now, Gain / loss; Type, Brand, Steel and Paid agree.
    EXPECT_EQ(qobject_cast<QLabel*>(visible(u"compareSummary"_s).value(0))->text(),
              u"2 pieces \u00B7 7 spec rows \u00B7 4 identical"_s);
    auto& toggle = *qobject_cast<QPushButton*>(visible(u"compareDifferencesOnly"_s).value(0));
    EXPECT_EQ(toggle.text(), u"Differences only"_s);
    EXPECT_EQ(shownRows(), 7);
    click(u"compareDifferencesOnly"_s);
    EXPECT_TRUE(screen.differencesOnly());
    EXPECT_EQ(toggle.text(), u"\u2713 Differences only"_s);
    // 7 rows less 4 identical ones leaves Model, Value now and Gain / loss.
    EXPECT_EQ(shownRows(), 3);
    EXPECT_EQ(haptics->played().size(), 1u);

    // The gain's cells carry their tones and colours; a dimmed identical row has none.
    const CompareTableModel& model = *screen.tableModel();
    // `rowCount()` includes the head row, so with seven spec rows it is 8 and the last one, the
    // gain, has index 7.
    const int gainRow = model.rowCount() - 1;
    EXPECT_EQ(model.index(gainRow, 0).data().toString(), u"GAIN / LOSS"_s);
    EXPECT_EQ(model.index(gainRow, 1).data().toString(), u"+$50"_s);
    // The loss is written with the minus sign U+2212, not an ASCII hyphen.
    EXPECT_EQ(model.index(gainRow, 2).data().toString(), u"\u2212$60"_s);
    EXPECT_EQ(
        CompareCellDelegate::cellColour(model.index(gainRow, 2).data(CompareTableModel::ToneRole), false),
        theme::color(theme::Role::Error));
    // The gain's green is private to the delegate's source file, so the test can only assert that
    // it isn't the plain text colour.
    EXPECT_NE(
        CompareCellDelegate::cellColour(model.index(gainRow, 1).data(CompareTableModel::ToneRole), false),
        theme::color(theme::Role::Text));
    // Row 1 is Type, which agrees and has no tone, so sameness decides its colour.
    EXPECT_EQ(CompareCellDelegate::cellColour(model.index(1, 1).data(CompareTableModel::ToneRole), true),
              theme::color(theme::Role::MutedText));
    click(u"compareDifferencesOnly"_s);
    EXPECT_EQ(shownRows(), 7);
}

TEST_F(CompareItemsTest, NoIdenticalRowMeansNoSwitchAndEveryIdenticalRowLeavesTheHeads) {
    // Type, brand, model and steel all differ.
    Knife pen = ciPiece(u"a"_s, u"A"_s, u"One"_s);
    // Category and steel are changed because two plain `ciPiece` results would agree on both.
    pen.category = u"pen"_s;
    pen.bladeSteel = u"s30v"_s;
    container.notifier(ciItems).setState({pen, ciPiece(u"b"_s, u"B"_s, u"Two"_s)});
    open({u"a"_s, u"b"_s});
    EXPECT_EQ(qobject_cast<QLabel*>(visible(u"compareSummary"_s).value(0))->text(),
              u"2 pieces \u00B7 4 spec rows"_s);
    EXPECT_FALSE(has(u"compareDifferencesOnly"_s));

    // The twin differs only in its id, which isn't a spec row, so all rows are identical and the
    // switch hides them all. The heads stay because row 0 is never counted as identical.
    const Knife same = ciPiece(u"x"_s, u"S"_s, u"M"_s);
    Knife twin = same;
    twin.id = u"y"_s;
    container.notifier(ciItems).setState({same, twin});
    auto& screen = open({u"x"_s, u"y"_s});
    click(u"compareDifferencesOnly"_s);
    EXPECT_TRUE(screen.differencesOnly());
    EXPECT_EQ(shownRows(), 0);
    EXPECT_EQ(headIds(), (QStringList{u"x"_s, u"y"_s}));
}

TEST_F(CompareItemsTest, ColumnsKeepTheirWidthAndThePhotoOpensThePiece) {
    std::vector<Knife> items;
    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        items.push_back(ciPiece(QString::number(i), u"Brand"_s, u"Model "_s + QString::number(i)));
        ids << QString::number(i);
    }
    container.notifier(ciItems).setState(items);
    open(ids);
    QTableView& view = cells();
    // Column widths are set by layout, so wait for one before comparing.
    ASSERT_TRUE(waitFor([&] { return view.columnWidth(1) > 0; }));
    for (int c = 1; c <= 6; ++c)
        EXPECT_GE(view.columnWidth(c), CompareItemsScreen::kMinColumnWidth);
    // Too narrow for six columns at their minimum, and too short for the rows: by the delegate's
    // heights, 172 for the heads and 4 x 48 for the specs make 364, above 320. Both scroll bars
    // therefore get a range.
    root().resize(800, 320);
    settle();
    EXPECT_EQ(view.columnWidth(1), CompareItemsScreen::kMinColumnWidth);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    // Scrolled to the end, the captions still stand level with their cells.
    auto& captions = *qobject_cast<QTableView*>(visible(u"compareCaptions"_s).value(0));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    settle();
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    EXPECT_EQ(captions.verticalScrollBar()->value(), view.verticalScrollBar()->value());
    // Both indexes are in row 1, one in each view, so equal tops mean the two views scrolled
    // together.
    EXPECT_EQ(captions.visualRect(captions.model()->index(1, 0)).y(),
              view.visualRect(view.model()->index(1, 1)).y());
    // Ids are the loop numbers, so the third photo belongs to piece `2`.
    qobject_cast<QToolButton*>(visible(u"comparePhoto"_s)[2])->click();
    EXPECT_EQ(router->location(), u"/vault/2"_s);
}

// The pieces are uneven on purpose of layout: `a` has a long model name, while `c` has no
// thickness and no current value, so the shots include long text and gaps.
TEST_F(CompareItemsTest, Gallery) {
    Knife a = ciPiece(u"a"_s, u"Spyderco"_s, u"Para Military 2 Sprint Run in CPM Cru-Wear"_s);
    a.category = u"knife"_s;
    a.bladeLengthMm = 87.4;
    a.bladeThicknessMm = 3.9;
    a.weightG = 109;
    a.lockType = u"compression_lock"_s;
    a.handleMaterial = u"G10"_s;
    a.purchasePrice = 180;
    a.currentValue = 240;
    a.tags = {u"edc"_s, u"sprint run"_s};
    Knife b = ciPiece(u"b"_s, u"Benchmade"_s, u"Bugout"_s);
    b.bladeSteel = u"s30v"_s;
    b.bladeLengthMm = 82;
    b.bladeThicknessMm = 2.8;
    b.weightG = 52;
    b.lockType = u"axis_lock"_s;
    b.handleMaterial = u"Grivory"_s;
    b.purchasePrice = 160;
    b.currentValue = 120;
    Knife c = ciPiece(u"c"_s, u"Chris Reeve"_s, u"Sebenza 31"_s);
    c.bladeLengthMm = 92;
    c.weightG = 92;
    c.lockType = u"frame_lock"_s;
    c.handleMaterial = u"Titanium"_s;
    c.hasBox = true;
    c.purchasePrice = 450;
    container.notifier(ciItems).setState({a, b, c});
    open({u"a"_s, u"b"_s, u"c"_s});
    EXPECT_TRUE(test::renderGalleryShot(root(), u"compare_items"_s));
    click(u"compareDifferencesOnly"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"compare_items_differences"_s));
}

// The vault list is empty by default and only one id is asked for, so no table can form.
TEST_F(CompareItemsTest, GalleryEmpty) {
    open({u"a"_s});
    EXPECT_TRUE(test::renderGalleryShot(root(), u"compare_items_empty"_s));
}

} // namespace
} // namespace dadav
