// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/haptics.h"

#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using std::chrono::milliseconds;

TEST(HapticsTest, ErrorCompletesOnlyAfterTheSecondHeavyImpact) {
    test::ManualClock clock;
    Haptics haptics(clock);
    bool done = false;
    auto play = [&]() -> QCoro::Task<void> {
        co_await haptics.error();
        done = true;
    };
    auto task = play();
    test::drainEvents();

    EXPECT_FALSE(done);
    EXPECT_EQ(haptics.feedbacks(), std::vector{HapticFeedback::HeavyImpact});
    clock.advance(milliseconds(89));
    test::drainEvents();
    EXPECT_FALSE(done);
    EXPECT_EQ(haptics.played().size(), 1U);

    clock.advance(milliseconds(1));
    test::runTask(std::move(task));
    EXPECT_TRUE(done);
    ASSERT_EQ(haptics.feedbacks(), (std::vector{HapticFeedback::HeavyImpact, HapticFeedback::HeavyImpact}));
    EXPECT_EQ(haptics.played()[1].at - haptics.played()[0].at, milliseconds(90));
}

// Screens run the pattern detached; the window that owned the recorder may go during the pause.
TEST(HapticsTest, ADetachedErrorPatternKeepsItsRecorderUntilItEnds) {
    test::ManualClock clock;
    auto haptics = std::make_shared<Haptics>(clock);
    const std::weak_ptr<Haptics> recorder = haptics;
    auto task = haptics->error();
    test::drainEvents();
    haptics.reset();
    ASSERT_FALSE(recorder.expired()) << "the running pattern holds its recorder";

    clock.advance(Haptics::kErrorPause);
    test::runTask(std::move(task));
    EXPECT_TRUE(recorder.expired());
}

TEST(HapticsTest, RecordsEachFeedbackInOrder) {
    test::ManualClock clock;
    Haptics haptics(clock);
    haptics.selectionClick();
    haptics.mediumImpact();
    haptics.heavyImpact();
    EXPECT_EQ(haptics.feedbacks(), (std::vector{HapticFeedback::SelectionClick, HapticFeedback::MediumImpact,
                                                HapticFeedback::HeavyImpact}));
}

} // namespace
} // namespace dadav
