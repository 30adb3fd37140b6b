// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/serial_queue.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

struct Log {
    std::vector<QString> lines;
};

QCoro::Task<int> step(Log& log, QString name, SharedFuture<void> gate, bool fail = false) {
    log.lines.push_back(name + QStringLiteral(" start"));
    co_await gate;
    log.lines.push_back(name + QStringLiteral(" end"));
    if (fail)
        throw std::runtime_error("write failed");
    co_return int(log.lines.size());
}

TEST(SerialQueue, RunsOneKeyInOrderAndOtherKeysBeside) {
    SerialQueue<QString> queue;
    Log log;
    Completer<void> g1, g2, g3;
    const auto a = QStringLiteral("a");
    auto first = queue.run(a, [&] { return step(log, QStringLiteral("a1"), g1.future()); });
    auto second = queue.run(a, [&] { return step(log, QStringLiteral("a2"), g2.future()); });
    auto other = queue.run(QStringLiteral("b"), [&] { return step(log, QStringLiteral("b1"), g3.future()); });
    // a2 waits for a1; b1 starts at once.
    EXPECT_EQ(log.lines, (std::vector<QString>{QStringLiteral("a1 start"), QStringLiteral("b1 start")}));
    g2.complete(); // a2's gate opening early changes nothing: it has not started
    g3.complete();
    (void)runTask(std::move(other));
    g1.complete();
    (void)runTask(std::move(first));
    (void)runTask(std::move(second));
    EXPECT_EQ(log.lines, (std::vector<QString>{QStringLiteral("a1 start"), QStringLiteral("b1 start"),
                                               QStringLiteral("b1 end"), QStringLiteral("a1 end"),
                                               QStringLiteral("a2 start"), QStringLiteral("a2 end")}));
    EXPECT_TRUE(queue.isIdle(a));
    EXPECT_EQ(queue.activeKeys(), 0u);
}

TEST(SerialQueue, AThrowingOperationDoesNotBreakTheChain) {
    SerialQueue<int> queue;
    Log log;
    Completer<void> g1;
    auto failing = queue.run(1, [&] { return step(log, QStringLiteral("x"), g1.future(), true); });
    auto next = queue.run(1, [&] { return step(log, QStringLiteral("y"), SharedFuture<void>::ready()); });
    g1.complete();
    EXPECT_THROW((void)runTask(std::move(failing)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(next)), 4);
    EXPECT_TRUE(queue.isIdle(1));
}

TEST(SerialQueue, DrainedWaitsForEverythingQueuedSoFar) {
    SerialQueue<int> queue;
    Log log;
    Completer<void> gate;
    auto op = queue.run(7, [&] { return step(log, QStringLiteral("z"), gate.future()); });
    auto drained = queue.drained(7);
    EXPECT_FALSE(drained.isReady());
    gate.complete();
    (void)runTask(std::move(op));
    EXPECT_TRUE(drained.isReady());
}

} // namespace
} // namespace dadav
