// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/back_off.h"
#include "core/async/timeout.h"

#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::runTask;

QCoro::Task<int> slowAnswer(Clock& clock, Clock::Duration after, int value) {
    co_await clock.sleep(after);
    co_return value;
}

TEST(Timeout, FiresOnTheTestClockWithoutRealSleeping) {
    ManualClock clock;
    auto task = withTimeout(clock, slowAnswer(clock, 60s, 1), 20s);
    clock.advance(19'999'999us);
    EXPECT_EQ(clock.pendingSleeps(), 2u); // the inner sleep and the limit both still wait
    clock.advance(1us);
    EXPECT_EQ(clock.pendingSleeps(), 1u); // the limit fired; the task itself runs on
    EXPECT_THROW(runTask(std::move(task), 1s), TimeoutError);
}

QCoro::Task<int> answerOrFail(Clock& clock, Clock::Duration after, bool fail) {
    co_await clock.sleep(after);
    if (fail)
        throw std::runtime_error("refused");
    co_return 7;
}

TEST(Timeout, TakesItsSleepBackOnceTheTaskHasSettled) {
    for (const bool fail : {false, true}) {
        ManualClock clock;
        auto task = withTimeout(clock, answerOrFail(clock, 5s, fail), 20s);
        EXPECT_EQ(clock.pendingSleeps(), 2u) << fail;
        clock.advance(5s);
        EXPECT_EQ(clock.pendingSleeps(), 0u) << fail; // no limit left waiting for the other 15 s
        if (fail) {
            EXPECT_THROW(runTask(std::move(task), 1s), std::runtime_error);
        } else {
            EXPECT_EQ(runTask(std::move(task), 1s), 7);
        }
    }
}

TEST(Timeout, PassesTheResultWhenInTime) {
    ManualClock clock;
    auto task = withTimeout(clock, slowAnswer(clock, 5s, 42), 20s);
    clock.advance(5s);
    EXPECT_EQ(runTask(std::move(task), 1s), 42);
}

TEST(ManualClock, FiresSleepsInDeadlineOrderAndMovesWallTime) {
    ManualClock clock(Timestamp::parse(std::string_view("2026-01-01T00:00:00Z")));
    std::vector<int> order;
    auto sleeper = [&](Clock::Duration d, int id) -> QCoro::Task<void> {
        co_await clock.sleep(d);
        order.push_back(id);
    };
    auto a = sleeper(3s, 3);
    auto b = sleeper(1s, 1);
    auto c = sleeper(2s, 2);
    clock.advance(10s);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(clock.nowUtc().toIso(), "2026-01-01T00:00:10.000000Z");
    EXPECT_EQ(clock.monotonic(), 10s);
}

// A clock with only `sleep`, so that `sleepUnless` is the base class's race of that sleep and the stop.
class SleepOnlyClock final : public Clock {
public:
    explicit SleepOnlyClock(ManualClock& inner)
        : m_inner(inner) {}
    Timestamp nowUtc() const override { return m_inner.nowUtc(); }
    Duration monotonic() const override { return m_inner.monotonic(); }
    QCoro::Task<void> sleep(Duration duration) override { return m_inner.sleep(duration); }

private:
    ManualClock& m_inner;
};

QCoro::Task<void> recordOutcome(QCoro::Task<bool> sleeping, std::optional<bool>& outcome) {
    outcome = co_await std::move(sleeping);
}

TEST(SleepUnless, AnswersWhetherTheTimePassedBeforeTheStop) {
    enum class Stop { Never, MidWay, BeforeTheStart, AfterTheTime };
    const struct {
        const char* name;
        Stop stop;
        bool passed;
    } cases[] = {
        {"never stopped", Stop::Never, true},
        {"stopped mid-way", Stop::MidWay, false},
        {"stopped before it started", Stop::BeforeTheStart, false},
        {"stopped after the time had passed", Stop::AfterTheTime, true},
    };
    for (const bool ownOverride : {true, false}) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.name) + (ownOverride ? "" : " (base race)");
            ManualClock manual;
            SleepOnlyClock sleepOnly(manual);
            Clock& clock = ownOverride ? static_cast<Clock&>(manual) : sleepOnly;
            Completer<void> stop;
            if (c.stop == Stop::BeforeTheStart)
                stop.complete();
            std::optional<bool> outcome;
            auto recording = recordOutcome(clock.sleepUnless(10s, stop.future()), outcome);
            if (c.stop != Stop::BeforeTheStart) {
                manual.advance(4s);
                EXPECT_FALSE(outcome.has_value()) << label;
            }
            if (c.stop == Stop::MidWay)
                stop.complete();
            manual.advance(6s);
            if (c.stop == Stop::AfterTheTime)
                stop.complete();
            test::drainEvents();
            ASSERT_TRUE(outcome.has_value()) << label;
            EXPECT_EQ(*outcome, c.passed) << label;
            // The clock's own call takes its sleep back when stopped; the base race cannot.
            if (ownOverride || c.stop != Stop::MidWay) {
                EXPECT_EQ(manual.pendingSleeps(), 0u) << label;
            }
        }
    }
}

TEST(UtcToday, IsTheUtcCalendarDateWhateverTheOffsetOfTheInstant) {
    const struct {
        const char* now;
        const char* today;
    } cases[] = {
        {"2025-06-01T23:59:59.999999Z", "2025-06-01"},
        {"2025-06-02T00:00:00Z", "2025-06-02"},
        // Still New Year's Eve in New York, already New Year's Day in UTC.
        {"2025-12-31T20:30:00-05:00", "2026-01-01"},
        {"2026-01-01T08:00:00+09:00", "2025-12-31"},
    };
    for (const auto& c : cases) {
        const ManualClock clock(Timestamp::parse(std::string_view(c.now)));
        EXPECT_EQ(utcToday(clock), QString::fromLatin1(c.today)) << c.now;
    }
}

TEST(BackOff, DoublesFromTheFirstWaitAndStopsAtTheLongest) {
    const BackOff backOff{2s, 30s};
    const std::pair<int, Clock::Duration> cases[] = {
        {0, 0s}, {1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 30s}, {6, 30s}, {1000, 30s},
    };
    for (const auto& [failures, wait] : cases)
        EXPECT_EQ(backOff.after(failures), wait) << failures << " failures";
}

TEST(SystemClock, SleepsOnTheEventLoop) {
    auto& clock = Clock::system();
    const auto before = clock.monotonic();
    runTask(clock.sleep(20ms));
    EXPECT_GE(clock.monotonic() - before, 20ms);
}

TEST(SystemClock, ASleepCalledOffEndsAtTheStopAndOneLeftAloneAtItsTime) {
    auto& clock = Clock::system();
    Completer<void> stop;
    QTimer::singleShot(20ms, [stop]() mutable { stop.complete(); });
    // An hour's sleep that ignored its stop would not finish within runTask's limit.
    EXPECT_FALSE(runTask(clock.sleepUnless(1h, stop.future()), 5s));
    EXPECT_FALSE(runTask(clock.sleepUnless(1h, stop.future()), 5s)); // already stopped

    const Completer<void> never;
    const auto before = clock.monotonic();
    EXPECT_TRUE(runTask(clock.sleepUnless(20ms, never.future()), 5s));
    EXPECT_GE(clock.monotonic() - before, 20ms);
}

} // namespace
} // namespace dadav
