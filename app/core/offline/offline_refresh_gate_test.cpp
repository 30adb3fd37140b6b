// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_refresh_gate.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

using test::drainEvents;
using test::runTask;

TEST(OfflineRefreshGate, AnIdleGateStartsTheJobBeforeRunReturns) {
    OfflineRefreshGate gate;
    bool started = false;
    auto task = gate.run([&](GateContext) -> QCoro::Task<int> {
        started = true;
        co_return 7;
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(runTask(std::move(task)), 7);
    EXPECT_EQ(gate.lastTicket(), 1u);
    EXPECT_TRUE(gate.isIdle());
}

TEST(OfflineRefreshGate, ANestedCallRunsInlineWithoutATicket) {
    OfflineRefreshGate gate;
    std::vector<QString> log;
    auto task = gate.run([&](GateContext ctx) -> QCoro::Task<int> {
        log.push_back(QStringLiteral("outer start"));
        const int inner = co_await gate.run(
            [&](GateContext) -> QCoro::Task<int> {
                log.push_back(QStringLiteral("inner"));
                co_return 40;
            },
            ctx);
        EXPECT_EQ(gate.lastTicket(), 1u);
        log.push_back(QStringLiteral("outer end"));
        co_return inner + 2;
    });
    EXPECT_EQ(runTask(std::move(task)), 42);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("outer start"), QStringLiteral("inner"),
                                         QStringLiteral("outer end")}));
    EXPECT_EQ(gate.lastTicket(), 1u);
}

TEST(OfflineRefreshGate, JobsRunOneAtATimeInEntryOrder) {
    OfflineRefreshGate gate;
    std::vector<int> order;
    int running = 0;
    int maxRunning = 0;
    Completer<void> release;
    auto job = [&](int n, SharedFuture<void> wait) {
        return [&, n, wait](GateContext) -> QCoro::Task<void> {
            maxRunning = std::max(maxRunning, ++running);
            order.push_back(n);
            co_await wait;
            --running;
        };
    };
    auto first = gate.run(job(0, release.future()));
    auto a = gate.run(job(1, SharedFuture<void>::ready()));
    auto b = gate.run(job(2, SharedFuture<void>::ready()));
    auto c = gate.run(job(3, SharedFuture<void>::ready()));
    EXPECT_EQ(gate.lastTicket(), 4u);
    drainEvents();
    EXPECT_EQ(order, (std::vector<int>{0}));
    release.complete();
    runTask(std::move(c));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(maxRunning, 1);
    runTask(std::move(first));
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_TRUE(gate.isIdle());
}

TEST(OfflineRefreshGate, AFailingJobFailsOnlyItsOwnCaller) {
    OfflineRefreshGate gate;
    Completer<void> release;
    auto failing = gate.run([&](GateContext) -> QCoro::Task<int> {
        co_await release.future();
        throw std::runtime_error("refresh failed");
    });
    auto next = gate.run([](GateContext) -> QCoro::Task<int> { co_return 5; });
    release.complete();
    EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(next)), 5);
}

TEST(OfflineRefreshGate, AContextCountsOnlyForItsOwnGateAndOnlyWhileItsJobRuns) {
    OfflineRefreshGate gate;
    OfflineRefreshGate other;
    GateContext kept;
    runTask(gate.run([&](GateContext ctx) -> QCoro::Task<void> {
        EXPECT_TRUE(ctx.isInside(gate));
        EXPECT_FALSE(ctx.isInside(other));
        kept = ctx;
        co_return;
    }));
    EXPECT_FALSE(kept.isInside(gate));
    EXPECT_FALSE(GateContext{}.isInside(gate));

    // Work that outlived its job queues behind the job that runs now instead of slipping in beside it.
    Completer<void> release;
    bool lateRan = false;
    auto holder = gate.run([&](GateContext) -> QCoro::Task<void> { co_await release.future(); });
    auto late = gate.run(
        [&](GateContext) -> QCoro::Task<void> {
            lateRan = true;
            co_return;
        },
        kept);
    drainEvents();
    EXPECT_FALSE(lateRan);
    EXPECT_EQ(gate.lastTicket(), 3u);
    release.complete();
    runTask(std::move(late));
    EXPECT_TRUE(lateRan);
    runTask(std::move(holder));
}

} // namespace
} // namespace dadav
