// SPDX-License-Identifier: GPL-3.0-or-later
// The carry sheets without a window: category keys, the pick checklist, and the spin on a manual
// clock with scripted draws (stop order and times, the reel's cadence, one-piece flicker, "Spin
// again", closing mid-spin, stale generations, label exclusions).
#include "features/daily_carry/daily_carry_spin.h"

#include "core/async/detached.h"
#include "features/daily_carry/daily_carry_test_random.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

// Drives the pick and spin states directly, with pieces built in memory. The fixture holds a
// hand-moved clock, a scripted draw source and seven pieces; make() builds a sheet on them and
// start() launches a spin that sets spinDone at its end. Tests then advance the clock and read the
// sheet's getters, or log them on every changed() signal. A test that needs certain winners
// replaces the script before make(), because the sheet takes its generator when it is built.
KnifeRef spinPiece(const QString& id, const QString& category, std::optional<double> value = std::nullopt,
                   std::vector<KnifeLabel> labels = {}) {
    auto knife = std::make_shared<Knife>();
    knife->id = id;
    knife->brand = u"Brand-"_s + id;
    knife->model = u"Model"_s;
    knife->category = category;
    knife->currentValue = value;
    knife->labels = std::move(labels);
    return knife;
}

QStringList idsOf(const std::vector<KnifeRef>& items) {
    QStringList ids;
    for (const KnifeRef& item : items)
        ids << (item ? item->id : u"<none>"_s);
    return ids;
}

// Blank, empty and absent categories all fall under "other", so such pieces share one reel.
TEST(DailyCarryChoiceTest, CategoryKeysAreTrimmedLowerCaseOrOther) {
    const std::vector<std::pair<std::optional<QString>, QString>> cases{{u" Knife "_s, u"knife"_s},
                                                                        {u"FLASHLIGHT"_s, u"flashlight"_s},
                                                                        {u"  "_s, u"other"_s},
                                                                        {u""_s, u"other"_s},
                                                                        {std::nullopt, u"other"_s}};
    for (const auto& [category, key] : cases)
        EXPECT_EQ(categoryKey(category), key) << category.value_or(u"<none>"_s).toStdString();
}

TEST(DailyCarryChoiceTest, PickStartsFromKnownIdsSearchesAndReturnsTheTickedOrder) {
    const std::vector<KnifeRef> items{spinPiece(u"a"_s, u"Knife"_s, 120), spinPiece(u"b"_s, u"light"_s),
                                      spinPiece(u"c"_s, u""_s, 40.5), spinPiece(u"d"_s, u"pen"_s)};
    // "gone" and "sold" match no item and are dropped; the rest keep the order they were given in,
    // not that of the items.
    DailyCarryPickState pick(items, {u"c"_s, u"gone"_s, u"a"_s, u"sold"_s, u"b"_s}, {u"l-1"_s});
    EXPECT_EQ(pick.selected(), (QStringList{u"c"_s, u"a"_s, u"b"_s}));

    auto folding = std::make_shared<Knife>(*spinPiece(u"e"_s, u"Knife"_s));
    folding->model = u"Folder"_s;
    auto brand = std::make_shared<Knife>(*spinPiece(u"f"_s, u"Knife"_s));
    brand->brand = u"UnFOLDed"_s;
    // The query "  FoLd " has to be trimmed and matched without regard to case. It finds "e" by
    // model, "f" by brand and "g" by category, while "a" has it in none of them.
    DailyCarryPickState search({items[0], folding, brand, spinPiece(u"g"_s, u"Fold-kit"_s)}, {}, {});
    const std::vector<std::pair<QString, QStringList>> queries{{u"  FoLd "_s, {u"e"_s, u"f"_s, u"g"_s}},
                                                               {u"knife"_s, {u"a"_s, u"e"_s, u"f"_s}},
                                                               {u"nothing"_s, {}},
                                                               {u""_s, {u"a"_s, u"e"_s, u"f"_s, u"g"_s}}};
    for (const auto& [query, shown] : queries) {
        search.setQuery(query);
        EXPECT_EQ(idsOf(search.visible()), shown) << query.toStdString();
    }

    pick.toggle(u"a"_s); // unticked
    pick.toggle(u"d"_s);
    pick.toggle(u"a"_s); // ticked again, now last
    // From c, a, b the toggles lead to c, b, then c, b, d, then c, b, d, a. The categories follow
    // the same order, and the excluded label passes through untouched.
    EXPECT_EQ(pick.choice(), (DailyCarryChoice{.itemIds = {u"c"_s, u"b"_s, u"d"_s, u"a"_s},
                                               .categories = {u"other"_s, u"light"_s, u"pen"_s, u"knife"_s},
                                               .excludedLabelIds = {u"l-1"_s}}));
    // The empty category reads as "other" and 40.5 is padded to cents; the next piece has no value
    // and gets a dash.
    EXPECT_EQ(dailyCarryPickSubtitle(*items[2]), u"other \u00b7 $40.50"_s);
    EXPECT_EQ(dailyCarryPickSubtitle(*items[1]), u"light \u00b7 \u2014"_s);
}

class DailyCarrySpinTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed. A released spin still waiting for its turn refers to
    // spinDone, and its timers to the clock, so both must exist until the events are drained.
    ~DailyCarrySpinTest() override { test::drainEvents(); }

    std::unique_ptr<DailyCarrySpin> make(std::vector<KnifeRef> items, QStringList categories,
                                         QStringList excluded = {}) {
        // No haptics are passed, so the sheet runs without feedback.
        return std::make_unique<DailyCarrySpin>(std::move(items), categories, excluded,
                                                DailyCarrySpin::Services{.clock = &clock, .random = random});
    }
    // Sheet and flag are parameters, not captures: the lambda is a temporary, and captures would
    // be gone once the coroutine resumes after its first wait. Parameters are kept in the
    // coroutine's frame.
    void start(DailyCarrySpin& spin) {
        // Reset here so that a second start() in one test cannot pass on the first spin's result.
        spinDone = false;
        runDetached(
            [](DailyCarrySpin& s, bool& done) -> QCoro::Task<void> {
                co_await s.spin();
                done = true;
            }(spin, spinDone),
            u"test spin"_s);
    }

    test::ManualClock clock;
    std::shared_ptr<test::ScriptedCarryRandom> random = std::make_shared<test::ScriptedCarryRandom>();
    bool spinDone = false;
    // "Knife" and "knife" share a key, which makes three reels of 3, 2 and 2 pieces. "l2" has no
    // value, so a sum with a missing value can be tested.
    const std::vector<KnifeRef> items{spinPiece(u"k1"_s, u"knife"_s, 100), spinPiece(u"k2"_s, u"knife"_s, 80),
                                      spinPiece(u"k3"_s, u"Knife"_s, 20),  spinPiece(u"l1"_s, u"light"_s, 30),
                                      spinPiece(u"l2"_s, u"light"_s),      spinPiece(u"p1"_s, u"pen"_s, 5),
                                      spinPiece(u"p2"_s, u"pen"_s, 7)};
};

TEST_F(DailyCarrySpinTest, ChosenCategoriesAreKnownKeysOrElseEveryKey) {
    // The blank category gives this sheet an "other" key next to "knife" and "light".
    const std::vector<KnifeRef> withOther{items[0], items[3], spinPiece(u"x"_s, u" "_s)};
    // A known key beside an unknown one is kept alone; only unknown keys, or none, select
    // everything. The empty string counts as a known key, as it maps to "other".
    const std::vector<std::pair<QStringList, QStringList>> cases{
        {{u" Knife"_s, u"torch"_s}, {u"knife"_s}},
        {{u"torch"_s}, {u"knife"_s, u"light"_s, u"other"_s}},
        {{}, {u"knife"_s, u"light"_s, u"other"_s}},
        {{u""_s, u"LIGHT"_s}, {u"light"_s, u"other"_s}}};
    for (const auto& [given, chosen] : cases) {
        const auto spin = make(withOther, given);
        EXPECT_EQ(spin->categories(), (QStringList{u"knife"_s, u"light"_s, u"other"_s}));
        EXPECT_EQ(spin->selectedKeys(), chosen) << given.join(u',').toStdString();
    }
}

TEST_F(DailyCarrySpinTest, ReelsStopLeftToRightAtTheirTimesOnTheirWinners) {
    // Winners first, then each reel's first roll: k3, l2 and p2 win, while rolls show index 0.
    random = std::make_shared<test::ScriptedCarryRandom>(std::deque<int>{2, 0, 1, 0, 1, 0});
    // Given out of order on purpose: the reels must still run as knife, light, pen.
    const auto spin = make(items, {u"pen"_s, u"knife"_s, u"light"_s});
    const QStringList keys{u"knife"_s, u"light"_s, u"pen"_s};
    const QStringList winners{u"k3"_s, u"l2"_s, u"p2"_s};
    QHash<QString, Clock::Duration> stopped;
    QObject::connect(spin.get(), &DailyCarrySpin::changed, [&] {
        for (int i = 0; i < keys.size(); ++i) {
            const KnifeRef shown = spin->shown(keys[i]);
            // Only the first sighting of a winner is stored. That marks the stop because neither
            // the opening picture nor the rolls show a winner in this script.
            if (shown && shown->id == winners[i] && !stopped.contains(keys[i]))
                stopped.insert(keys[i], clock.monotonic());
        }
    });
    start(*spin);
    EXPECT_TRUE(spin->spinning());
    EXPECT_EQ(spin->generation(), 1);
    // One millisecond before the first reel's end, so no winner may have appeared yet.
    clock.advance(milliseconds(1699));
    EXPECT_TRUE(stopped.isEmpty());
    // Brings the clock to 2699 ms, past the last stop. The reels are 250 ms apart: 1700, 1950 and
    // 2200.
    clock.advance(milliseconds(1000));
    EXPECT_EQ(stopped.value(u"knife"_s), milliseconds(1700));
    EXPECT_EQ(stopped.value(u"light"_s), milliseconds(1950));
    EXPECT_EQ(stopped.value(u"pen"_s), milliseconds(2200));
    EXPECT_TRUE(spinDone);
    EXPECT_FALSE(spin->spinning());
    EXPECT_EQ(idsOf(spin->results()), winners);
    EXPECT_EQ(spin->pocketValue(), 27.0); // 20 + none + 7
    EXPECT_EQ(spin->pendingTimers(), 0);
    EXPECT_EQ(spin->choice(),
              (DailyCarryChoice{.itemIds = winners, .categories = keys, .excludedLabelIds = {}}));
}

TEST_F(DailyCarrySpinTest, AReelStepsEvery70msAtFirstAndSlowsToItsEnd) {
    // A single reel, so that every logged change belongs to it or to the spin itself.
    const auto spin = make(items, {u"knife"_s});
    std::vector<Clock::Duration> ticks;
    QObject::connect(spin.get(), &DailyCarrySpin::changed, [&] { ticks.push_back(clock.monotonic()); });
    start(*spin);
    clock.advance(milliseconds(2000));
    ASSERT_TRUE(spinDone);
    // The spin's own redraw and the first roll both come at once; the last change is the stop.
    ASSERT_GE(ticks.size(), 10u);
    EXPECT_EQ(ticks[0], Clock::Duration(0));
    EXPECT_EQ(ticks[1], Clock::Duration(0));
    EXPECT_EQ(ticks[2], milliseconds(70));
    EXPECT_EQ(ticks[3], milliseconds(140)); // 70 + round(230 × (70/1700)²) = 70
    const std::size_t last = ticks.size() - 1;
    EXPECT_EQ(ticks[last], milliseconds(1700)); // the stop, then the results' redraw at the same time
    EXPECT_EQ(ticks[last - 1], milliseconds(1700));
    // Rolling steps only grow and stay within 300 ms; the step into the stop is cut to fit.
    for (std::size_t i = 2; i + 1 < last; ++i) {
        const auto step = ticks[i] - ticks[i - 1];
        // Growth is checked from the second rolling step, 140 - 70 against 70 - 0, and not for the
        // last roll. The shortened step into the stop lies outside the loop.
        if (i >= 3 && i + 2 < last) {
            EXPECT_GE(step, ticks[i - 1] - ticks[i - 2]) << i;
        }
        // The formula's upper bound is 70 + 230 = 300 ms, at the very end of the reel's time.
        EXPECT_LE(step, milliseconds(300)) << i;
    }
}

TEST_F(DailyCarrySpinTest, AOnePieceReelFlickersWithThePlaceholderAndEndsOnItsPiece) {
    // "k1" is of another category, so the pen reel has "solo" alone.
    const auto spin = make({items[0], spinPiece(u"solo"_s, u"pen"_s, 9)}, {u"pen"_s});
    QList<bool> blanks;
    QObject::connect(spin.get(), &DailyCarrySpin::changed, [&] { blanks << spin->blanked(u"pen"_s); });
    start(*spin);
    clock.advance(milliseconds(300));
    // The opening redraw is not blank; then the rolls at 0, 70, 140 and 212 ms alternate. A
    // further roll comes at 286 ms, so just the first five entries are compared.
    EXPECT_EQ(blanks.mid(0, 5), (QList<bool>{false, true, false, true, false}));
    clock.advance(milliseconds(2000));
    ASSERT_TRUE(spinDone);
    EXPECT_FALSE(spin->blanked(u"pen"_s));
    EXPECT_EQ(spin->shown(u"pen"_s)->id, u"solo"_s);
    EXPECT_EQ(idsOf(spin->results()), QStringList{u"solo"_s});
}

TEST_F(DailyCarrySpinTest, SpinAgainClearsTheResultAndKeepsOnlyTheNewWinners) {
    // Each reel takes its winner and first roll in turn, so this is k1, roll, l1, roll. All four
    // draws happen inside start(), before the clock moves.
    random = std::make_shared<test::ScriptedCarryRandom>(std::deque<int>{0, 0, 0, 0});
    const auto spin = make(items, {u"knife"_s, u"light"_s});
    start(*spin);
    clock.advance(milliseconds(2000));
    ASSERT_EQ(idsOf(spin->results()), (QStringList{u"k1"_s, u"l1"_s}));
    *random = test::ScriptedCarryRandom({1, 0, 1, 0});
    // The script was overwritten in place, as the sheet holds a pointer to that same generator.
    // The second spin therefore draws index 1 for both reels.
    start(*spin);
    // Checked before the clock moves: the old winners must be gone from the start of the spin, not
    // merely replaced at its end.
    EXPECT_TRUE(spin->results().empty());
    EXPECT_TRUE(spin->spinning());
    EXPECT_EQ(spin->generation(), 2);
    EXPECT_EQ(spin->pocketValue(), std::nullopt);
    clock.advance(milliseconds(2000));
    ASSERT_TRUE(spinDone);
    EXPECT_EQ(spin->choice().itemIds, (QStringList{u"k2"_s, u"l2"_s}));
}

TEST_F(DailyCarrySpinTest, ClosingMidSpinDropsEverythingAndLeavesNoTimer) {
    const auto spin = make(items, {u"knife"_s, u"pen"_s});
    start(*spin);
    clock.advance(milliseconds(500));
    ASSERT_GT(spin->pendingTimers(), 0);
    spin->close();
    // The spin resumes on a later turn of the event loop, so spinDone is not expected until the
    // events have run.
    test::drainEvents();
    EXPECT_TRUE(spinDone); // the waiting spin was released
    EXPECT_EQ(spin->pendingTimers(), 0);
    // One for the spin and one for close(), which raises the number as well.
    EXPECT_EQ(spin->generation(), 2);
    EXPECT_TRUE(spin->results().empty());
    int changes = 0;
    // Connected after the close, so anything counted would come from a reel that is still ticking.
    QObject::connect(spin.get(), &DailyCarrySpin::changed, [&] { ++changes; });
    clock.advance(milliseconds(3000));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(spin->results().empty());

    // A sheet destroyed mid-spin: the released spin and the disarmed timers wake to nothing.
    auto gone = make(items, {u"light"_s});
    start(*gone);
    clock.advance(milliseconds(300));
    gone.reset();
    test::drainEvents();
    EXPECT_TRUE(spinDone);
    // Nothing is left to assert: a timer still armed would call into the destroyed sheet here.
    clock.advance(milliseconds(3000));
}

TEST_F(DailyCarrySpinTest, ClosingMidSpinTakesItsTimersBackFromTheClock) {
    const auto spin = make(items, {u"knife"_s, u"pen"_s});
    start(*spin);
    clock.advance(milliseconds(500));
    // Asks the clock rather than the sheet. cancelTimers() empties the sheet's own list itself, so
    // pendingTimers() would read 0 even if the sleeps were still waiting.
    ASSERT_GT(clock.pendingSleeps(), 0u);
    spin->close();
    test::drainEvents();
    EXPECT_EQ(clock.pendingSleeps(), 0u);
}

TEST_F(DailyCarrySpinTest, AReelOfAnOlderGenerationYieldsItsWinnerWithoutDrawing) {
    random = std::make_shared<test::ScriptedCarryRandom>(std::deque<int>{1});
    const auto spin = make(items, {u"light"_s});
    start(*spin);
    clock.advance(milliseconds(2000));
    const KnifeRef before = spin->shown(u"light"_s);
    int changes = 0;
    QObject::connect(spin.get(), &DailyCarrySpin::changed, [&] { ++changes; });
    // The current generation is 1, so this reel starts with 0. Its first tick finds the mismatch,
    // shows nothing, arms no timer and completes at once, which is why the future is ready without
    // moving the clock.
    const SharedFuture<KnifeRef> stale = spin->spinSlot(u"light"_s, 0, spin->generation() - 1);
    ASSERT_TRUE(stale.isReady());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(spin->shown(u"light"_s), before);
    EXPECT_EQ(spin->pendingTimers(), 0);
}

TEST_F(DailyCarrySpinTest, ExcludedLabelsEmptyAReelButItsKeyIsStillSaved) {
    const KnifeLabel beater{.id = u"lab-b"_s, .name = u"beater"_s};
    const KnifeLabel safe{.id = u"lab-a"_s, .name = u"Safe queen"_s};
    const std::vector<KnifeRef> labelled{spinPiece(u"k1"_s, u"knife"_s, 50, {safe}),
                                         spinPiece(u"l1"_s, u"light"_s, 10, {beater}),
                                         spinPiece(u"l2"_s, u"light"_s, 12, {beater, safe})};
    // Leaving out "lab-a" removes "k1" and "l2", so the knife reel is empty and "l1" is the one
    // piece left to win.
    const auto spin = make(labelled, {u"knife"_s, u"light"_s}, {u"lab-a"_s});
    // Sorted by name without regard to case: "beater" precedes "Safe queen", although its id is
    // the later one and a capital S would sort first in plain text order.
    EXPECT_EQ(spin->labels(), (std::vector<KnifeLabel>{beater, safe}));
    EXPECT_EQ(spin->eligibleCount(u"knife"_s), 0);
    EXPECT_EQ(spin->eligibleCount(u"light"_s), 1);
    start(*spin);
    EXPECT_EQ(spin->shown(u"knife"_s), nullptr); // out of the spin
    spin->toggleExcludedLabel(u"lab-b"_s);       // ignored while spinning
    spin->toggle(u"knife"_s);
    EXPECT_EQ(spin->excludedLabelIds(), QStringList{u"lab-a"_s});
    clock.advance(milliseconds(2000));
    ASSERT_TRUE(spinDone);
    // "knife" stays among the categories although it had no reel, and the two toggles made during
    // the spin have left no trace.
    EXPECT_EQ(spin->choice(), (DailyCarryChoice{.itemIds = {u"l1"_s},
                                                .categories = {u"knife"_s, u"light"_s},
                                                .excludedLabelIds = {u"lab-a"_s}}));

    spin->toggleExcludedLabel(u"lab-b"_s); // empties the last eligible reel
    EXPECT_TRUE(spin->results().empty());
    EXPECT_EQ(spin->shown(u"light"_s), nullptr);
    EXPECT_FALSE(spin->canSpin());
    EXPECT_EQ(spin->excludedLabelIds(), (QStringList{u"lab-a"_s, u"lab-b"_s}));
    // With "lab-a" allowed again "k1" returns, and one chosen category with a piece is enough.
    // Both lights stay out through "lab-b".
    spin->toggleExcludedLabel(u"lab-a"_s);
    EXPECT_TRUE(spin->canSpin());
    EXPECT_EQ(spin->choice().excludedLabelIds, QStringList{u"lab-b"_s});
}

} // namespace
} // namespace dadav
