// SPDX-License-Identifier: GPL-3.0-or-later
// The steel matrix offscreen: the opening pair and its deltas, their signs and colours, picking and
// clearing the compared steel, picking the active one, the two lists' own filters, and the gallery.
#include "features/reports/ui/matrix_screen.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/hardness/hardness_repository.h"
#include "features/reports/ui/matrix_steel_list.h"
#include "features/vault/widgets/ui/steel_radar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the steel matrix offscreen through mouse clicks and filter text, then checks its labels,
// colours, keys, haptics and hardness queries. The fixture's container replaces the haptics with
// an instance the tests can read back, and the hardness provider with one that records each query
// and answers with nothing. A fixture test calls open() first, because the lookups by object name
// need the screen to exist. Events are drained after opening and after each pick, so that queued
// updates are done before anything is read.
class MatrixTest : public test::WidgetTest {
protected:
    // Runs while the members still exist, so events left by the widgets are handled before the
    // container, the queries and the haptics go.
    ~MatrixTest() override { test::drainEvents(); }

    MatrixScreen& open() {
        auto& screen = showFilling([&](QWidget* parent) { return new MatrixScreen(container, parent); });
        test::drainEvents();
        return screen;
    }
    [[nodiscard]] SteelFilterList& list(const QString& key) const { return find<SteelFilterList>(key); }
    [[nodiscard]] QString text(const QString& key) const { return find<QLabel>(key).text(); }
    // Asks whether the widget would show if its window did, so the answer depends on the widget
    // and its parents and not on the window being on screen.
    [[nodiscard]] bool shown(const QString& key) const {
        QWidget& w = find<QWidget>(key);
        return w.isVisibleTo(w.window());
    }
    // Taps the row of `steel` in the list `key`.
    void pick(const QString& key, const QString& steel) {
        SteelFilterList& l = list(key);
        for (int row = 0; row < l.model()->rowCount(); ++row) {
            const QModelIndex index = l.model()->index(row);
            if (index.data(SteelListModel::KeyRole).toString() != steel)
                continue;
            // The list is at most 240 pixels high, so a row further down has to be scrolled into
            // the viewport before its rectangle is a place that can be clicked.
            l.rows()->scrollTo(index);
            QTest::mouseClick(l.rows()->viewport(), Qt::LeftButton, {}, l.rows()->visualRect(index).center());
            test::drainEvents();
            return;
        }
        // Reached when the steel is unknown or filtered out. The failure is recorded, but the
        // calling test runs on.
        ADD_FAILURE() << "no row " << steel.toStdString();
    }
    [[nodiscard]] QStringList deltas() const {
        QStringList out;
        // The order of the returned texts is edge, toughness, corrosion, sharpening, and the
        // expected lists below rely on it.
        for (const QString& key :
             {u"matrixDeltaEdge"_s, u"matrixDeltaTough"_s, u"matrixDeltaCorr"_s, u"matrixDeltaSharp"_s})
            out << text(key);
        return out;
    }
    [[nodiscard]] bool deltasColoured(const QColor& colour) const {
        for (const QString& key :
             {u"matrixDeltaEdge"_s, u"matrixDeltaTough"_s, u"matrixDeltaCorr"_s, u"matrixDeltaSharp"_s}) {
            // Looks for the colour's "#rrggbb" name in the style sheet, so a label coloured in
            // another way, such as through its palette, would not pass.
            if (!find<QLabel>(key).styleSheet().contains(colour.name()))
                return false;
        }
        return true;
    }

    test::ManualClock clock;
    // Built from the clock, so it must be declared after it; the container in turn takes this
    // pointer and comes later still.
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::vector<HardnessQuery> queries;
    ProviderContainer container{{
        overrideWithValue(hapticsProvider, haptics),
        overrideWith(hardnessProvider,
                     [this](Ref&, const HardnessQuery& query) -> QCoro::Task<std::optional<Json>> {
                         // Recorded as soon as the task's body runs, so a test can check what was
                         // asked for although the answer is empty.
                         queries.push_back(query);
                         co_return std::nullopt;
                     }),
    }};
};

TEST(SteelMatrix, DeltasAreRoundedSignedAndColoured) {
    // The deltas are a minus b: 8.0 - 6.5 gives "+1.5" and 3.0 - 5.0 gives "-2.0". Corrosion
    // differs by 0.04, which is there to show that the sign follows the rounded figure: "0.0" with
    // no plus and a direction of 0.
    Steel a;
    a.edgeRetention = 8.0;
    a.toughness = 3.0;
    a.corrosionResistance = 5.04;
    a.sharpenability = 6.1;
    Steel b;
    b.edgeRetention = 6.5;
    b.toughness = 5.0;
    b.corrosionResistance = 5.0;
    b.sharpenability = 6.0;
    const auto d = steelDeltas(a, b);
    EXPECT_EQ(d[0], (SteelDelta{u"EDGE"_s, u"+1.5"_s, 1}));
    EXPECT_EQ(d[1], (SteelDelta{u"TOUGH"_s, u"-2.0"_s, -1}));
    EXPECT_EQ(d[2], (SteelDelta{u"CORR"_s, u"0.0"_s, 0}));
    EXPECT_EQ(d[3], (SteelDelta{u"SHARP"_s, u"+0.1"_s, 1}));
    EXPECT_EQ(steelDeltaColour(1), theme::color(theme::Role::Accent));
    EXPECT_EQ(steelDeltaColour(-1), theme::color(theme::Role::Error));
    EXPECT_EQ(steelDeltaColour(0), theme::color(theme::Role::MutedText));
    // An unknown key falls back to MagnaCut for the active steel but gives null for the compared
    // one, which may be absent.
    EXPECT_EQ(matrixActiveSteel(u"no-such"_s).key, u"magnacut"_s);
    EXPECT_EQ(matrixComparedSteel(u"no-such"_s), nullptr);
    EXPECT_EQ(matrixComparedSteel(std::nullopt), nullptr);
}

TEST_F(MatrixTest, OpensOnMagnaCutAgainstS30V) {
    auto& screen = open();
    EXPECT_EQ(text(u"matrixSteelName"_s), u"CPM MagnaCut"_s);
    EXPECT_EQ(text(u"matrixSteelHrc"_s), u"HRC 62\u201364 \u00B7 stainless powder"_s);
    EXPECT_TRUE(find<QLabel>(u"matrixSteelNote"_s).font().italic());
    EXPECT_EQ(text(u"matrixDeltaCaption"_s), u"DELTA VS CPM S30V"_s);
    // MagnaCut leads S30V on all four properties, so one colour check covers every label.
    EXPECT_EQ(deltas(), (QStringList{u"+1.5"_s, u"+3.5"_s, u"+1.5"_s, u"+1.0"_s}));
    EXPECT_TRUE(deltasColoured(theme::color(theme::Role::Accent)));
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(find<SteelRadar>(u"steelRadar"_s).comparison(), nullptr);
    EXPECT_EQ(find<SteelRadar>(u"steelRadar"_s).comparison()->key, u"s30v"_s);
    EXPECT_TRUE(shown(u"matrixClearCompare"_s));
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries.back(), (HardnessQuery{.steel = u"magnacut"_s}));
    (void)screen;
}

TEST_F(MatrixTest, PickingTheComparedSteelAgainOrClearClearsIt) {
    auto& screen = open();
    // S30V is the compared steel on opening, so picking it once more takes the comparison away.
    pick(u"matrixCompareList"_s, u"s30v"_s);
    EXPECT_EQ(screen.comparedKey(), std::nullopt);
    EXPECT_FALSE(shown(u"matrixDelta"_s));
    EXPECT_FALSE(shown(u"matrixClearCompare"_s));
    EXPECT_EQ(find<SteelRadar>(u"steelRadar"_s).comparison(), nullptr);
    // The same steel on both sides: four zeros, unsigned and grey.
    pick(u"matrixCompareList"_s, u"magnacut"_s);
    EXPECT_EQ(screen.comparedKey(), u"magnacut"_s);
    EXPECT_EQ(deltas(), (QStringList{u"0.0"_s, u"0.0"_s, u"0.0"_s, u"0.0"_s}));
    EXPECT_TRUE(deltasColoured(theme::color(theme::Role::MutedText)));
    click(u"matrixClearCompare"_s);
    EXPECT_EQ(screen.comparedKey(), std::nullopt);
    EXPECT_FALSE(shown(u"matrixDelta"_s));
    // Two picks in the list and one press of the clear button, each with its own selection click.
    ASSERT_EQ(haptics->played().size(), 3u);
    for (const auto& played : haptics->played())
        EXPECT_EQ(played.feedback, HapticFeedback::SelectionClick);
}

TEST_F(MatrixTest, PickingTheActiveSteel) {
    auto& screen = open();
    // MagnaCut is active already. Unlike in the compare list, picking it again keeps it, and the
    // haptic still plays.
    pick(u"matrixActiveList"_s, u"magnacut"_s);
    EXPECT_EQ(screen.activeKey(), u"magnacut"_s);
    ASSERT_EQ(haptics->played().size(), 1u);
    EXPECT_EQ(haptics->played()[0].feedback, HapticFeedback::MediumImpact);
    pick(u"matrixActiveList"_s, u"s30v"_s);
    EXPECT_EQ(text(u"matrixSteelName"_s), u"CPM S30V"_s);
    // S30V is now active and still the compared steel, so each delta is zero.
    EXPECT_EQ(deltas(), (QStringList{u"0.0"_s, u"0.0"_s, u"0.0"_s, u"0.0"_s}));
    // Compares the mark with the key on every row, which also shows that MagnaCut's row has lost
    // its mark.
    const SteelListModel& rows = *list(u"matrixActiveList"_s).model();
    for (int row = 0; row < rows.rowCount(); ++row)
        EXPECT_EQ(rows.index(row).data(SteelListModel::SelectedRole).toBool(),
                  rows.index(row).data(SteelListModel::KeyRole).toString() == u"s30v"_s);
    // The query for the new steel may come some turns after the pick, so the test waits for it
    // instead of reading it at once.
    ASSERT_TRUE(waitFor([&] { return !queries.empty() && queries.back().steel == u"s30v"_s; }));
}

TEST_F(MatrixTest, EachListFiltersOnItsOwn) {
    open();
    const int all = int(steels().size());
    SteelFilterList& active = list(u"matrixActiveList"_s);
    SteelFilterList& compare = list(u"matrixCompareList"_s);
    test::WidgetTest::checkModel(*active.model());
    test::WidgetTest::checkModel(*compare.model());
    EXPECT_EQ(active.model()->rowCount(), all);
    EXPECT_LE(active.rows()->height(), SteelFilterList::kMaxHeight);
    // Blanks are trimmed away, so a filter of spaces alone shows the whole table.
    active.field()->setText(u"   "_s);
    EXPECT_EQ(active.model()->rowCount(), all);
    active.field()->setText(u"cpm"_s);
    int expected = 0;
    // Counts the matches straight from the table, so the test needs no change when steels are
    // added. The bounds below make sure that "cpm" finds several steels and still leaves some out.
    for (const Steel& s : steels())
        expected += (QStringList{s.name, s.key} + s.aliases).join(u' ').toLower().contains(u"cpm"_s) ? 1 : 0;
    EXPECT_EQ(active.model()->rowCount(), expected);
    EXPECT_GT(expected, 1);
    EXPECT_LT(expected, all);
    for (int row = 0; row < active.model()->rowCount(); ++row) {
        const Steel* s =
            matrixComparedSteel(active.model()->index(row).data(SteelListModel::KeyRole).toString());
        ASSERT_NE(s, nullptr);
    }
    compare.field()->setText(u"zzzz"_s);
    test::drainEvents();
    // Both lists hold a label of this name, so each is looked up under its own list.
    EXPECT_TRUE(compare.findChild<QLabel*>(u"steelFilterEmpty"_s)->isVisibleTo(&compare));
    EXPECT_FALSE(compare.rows()->isVisibleTo(&compare));
    EXPECT_FALSE(active.findChild<QLabel*>(u"steelFilterEmpty"_s)->isVisibleTo(&active));
    // A pick keeps both filters.
    pick(u"matrixActiveList"_s, u"s30v"_s);
    // The pick could find its row under the "cpm" filter because the steel's name is "CPM S30V".
    EXPECT_EQ(active.field()->text(), u"cpm"_s);
    EXPECT_EQ(compare.field()->text(), u"zzzz"_s);
    EXPECT_EQ(active.field()->placeholderText(), u"Filter steels\u2026"_s);
}

TEST_F(MatrixTest, Gallery) {
    open();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"steel_matrix"_s));
}

} // namespace
} // namespace dadav
