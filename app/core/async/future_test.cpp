// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/all_of.h"
#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/async/single_flight.h"
#include "core/async/timeout.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

QCoro::Task<int> awaitValue(SharedFuture<int> f) {
    co_return co_await f;
}

QCoro::Task<int> waitThenReturn(SharedFuture<void> gate, int* starts, int value) {
    ++*starts;
    co_await gate;
    co_return value;
}

TEST(SharedFuture, OneRunningResultIsSharedByThreeAwaiters) {
    Completer<void> gate;
    int starts = 0;
    SingleFlight<QString, int> flight;
    const auto key = QStringLiteral("vault:list");
    auto start = [&] { return waitThenReturn(gate.future(), &starts, 7); };
    auto a = awaitValue(flight.run(key, start));
    auto b = awaitValue(flight.run(key, start));
    auto c = awaitValue(flight.run(key, start));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(flight.isRunning(key));
    gate.complete();
    EXPECT_EQ(runTask(std::move(a)), 7);
    EXPECT_EQ(runTask(std::move(b)), 7);
    EXPECT_EQ(runTask(std::move(c)), 7);
    EXPECT_FALSE(flight.isRunning(key));
    // Once finished, the next caller starts a new run.
    (void)runTask(awaitValue(flight.run(key, start)));
    EXPECT_EQ(starts, 2);
}

QCoro::Task<int> failAfter(SharedFuture<void> gate) {
    co_await gate;
    throw std::runtime_error("offline");
}

TEST(SharedFuture, AnErrorReachesEveryAwaiterAndFreesTheKey) {
    Completer<void> gate;
    SingleFlight<int, int> flight;
    auto first = awaitValue(flight.run(1, [&] { return failAfter(gate.future()); }));
    auto second = awaitValue(flight.run(1, [&] { return failAfter(gate.future()); }));
    gate.complete();
    EXPECT_THROW(runTask(std::move(first)), std::runtime_error);
    EXPECT_THROW(runTask(std::move(second)), std::runtime_error);
    EXPECT_FALSE(flight.isRunning(1));
}

TEST(SharedFuture, CompletingDoesNotResumeAwaitersInsideTheCompleter) {
    Completer<int> completer;
    bool resumed = false;
    auto waiter = [](SharedFuture<int> f, bool* flag) -> QCoro::Task<void> {
        (void)co_await f;
        *flag = true;
    }(completer.future(), &resumed);
    completer.complete(1);
    EXPECT_FALSE(resumed);
    runTask(std::move(waiter));
    EXPECT_TRUE(resumed);
    // A ready future answers at once, and again to a later awaiter.
    EXPECT_EQ(runTask(awaitValue(completer.future())), 1);
}

TEST(RunDetached, LogsAFailureAndGoesNoFurther) {
    Completer<void> gate;
    runDetached(
        [](SharedFuture<void> g) -> QCoro::Task<void> {
            co_await g;
            throw std::runtime_error("boom");
        }(gate.future()),
        QStringLiteral("Background refresh failed"));
    gate.complete();
    test::drainEvents();
    SUCCEED();
}

} // namespace
} // namespace dadav

namespace dadav {
namespace {

TEST(AllOf, WaitsForEveryTaskAndRethrowsTheFirstFailureInOrder) {
    int finished = 0;
    auto step = [&](int ms, bool fail) -> QCoro::Task<void> {
        co_await delay(Clock::system(), std::chrono::milliseconds(ms));
        ++finished;
        if (fail)
            throw std::runtime_error(ms == 5 ? "second" : "third");
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(step(20, false));
    tasks.push_back(step(5, true));
    tasks.push_back(step(1, true));
    try {
        runTask(allOf(std::move(tasks)));
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "second");
    }
    EXPECT_EQ(finished, 3);
}

} // namespace
} // namespace dadav
