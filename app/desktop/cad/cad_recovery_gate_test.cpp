// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_recovery_gate.h"

#include "core/errors/errors.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;
using test::ManualClock;
using test::runTask;

// Runs small labelled bodies through the process-wide gate and judges it by the order of their log
// lines. Each body notes that it is in, waits on a future the test controls, notes that it is out,
// then returns 1 or throws. Tests start several bodies, let drainEvents carry them as far as they
// can go, and complete the futures to move the holder on. The log is shared by pointer, so it must
// outlive the tasks.
QCoro::Task<int> guarded(std::vector<QString>* log, QString name, SharedFuture<void> gate, Clock& clock,
                         bool fail = false) {
    return runCadRecoveryProcessGate(
        [=]() -> QCoro::Task<int> {
            log->push_back(name + QStringLiteral(" in"));
            co_await gate;
            log->push_back(name + QStringLiteral(" out"));
            if (fail)
                throw std::runtime_error("recovery failed");
            co_return 1;
        },
        clock);
}

TEST(CadRecoveryGate, GrantsOneRequesterAtATimeAndAFailureReleases) {
    initializeCadRecoveryProcessGate();
    initializeCadRecoveryProcessGate(); // a second engine's call changes nothing
    std::vector<QString> log;
    Completer<void> first, second;
    auto a = guarded(&log, QStringLiteral("a"), first.future(), Clock::system(), true);
    auto b = guarded(&log, QStringLiteral("b"), second.future(), Clock::system());
    drainEvents();
    // Both requesters have been started, yet only a's body has run: b is waiting for the gate, not
    // for its own future.
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("a in")});
    // Completing b's future first changes nothing for b, which has not been let in; only a's
    // release can start it.
    second.complete();
    first.complete();
    // The body's exception reaches its own caller, and b still gets its turn afterwards.
    EXPECT_THROW(runTask(std::move(a)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(b)), 1);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("a in"), QStringLiteral("a out"),
                                         QStringLiteral("b in"), QStringLiteral("b out")}));
}

TEST(CadRecoveryGate, The65thWaitingRequesterIsRefusedAtOnce) {
    std::vector<QString> log;
    Completer<void> hold;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(guarded(&log, QStringLiteral("holder"), hold.future(), Clock::system()));
    for (int i = 0; i < 64; ++i)
        tasks.push_back(guarded(&log, QString::number(i), SharedFuture<void>::ready(), Clock::system()));
    // Lets the holder enter and the other 64 queue up, so that the next requester meets a full
    // queue.
    drainEvents();
    auto extra = guarded(&log, QStringLiteral("extra"), SharedFuture<void>::ready(), Clock::system());
    try {
        // The holder's future is still open here, so the refusal cannot have come from waiting for
        // a turn.
        runTask(std::move(extra));
        ADD_FAILURE() << "not refused";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Finish the current drawing recovery first.");
    }
    hold.complete();
    for (auto& t : tasks)
        EXPECT_EQ(runTask(std::move(t)), 1);
    // The holder and 64 waiters write two lines each, 65 * 2 = 130; the refused body adds none.
    EXPECT_EQ(log.size(), 130u);
}

TEST(CadRecoveryGate, ARequesterThatTimesOutWithdrawsAndTheGateIsFreeAgain) {
    ManualClock clock;
    std::vector<QString> log;
    Completer<void> hold;
    auto holder = guarded(&log, QStringLiteral("holder"), hold.future(), Clock::system());
    // Only this requester uses the manual clock, so advancing it cannot time out the holder.
    auto late = guarded(&log, QStringLiteral("late"), SharedFuture<void>::ready(), clock);
    drainEvents();
    clock.advance(30s);
    try {
        runTask(std::move(late));
        ADD_FAILURE() << "no time-out";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Restart DADAV before accessing drawing recovery.");
    }
    hold.complete();
    EXPECT_EQ(runTask(std::move(holder)), 1);
    EXPECT_EQ(runTask(guarded(&log, QStringLiteral("next"), SharedFuture<void>::ready(), Clock::system())),
              1);
    // The body that timed out never ran, not even once the holder let go.
    EXPECT_EQ(std::count(log.begin(), log.end(), QStringLiteral("late in")), 0);
}

TEST(CadRecoveryGate, IgnoresMalformedMessages) {
    initializeCadRecoveryProcessGate();
    const auto gate = portRegistry::lookupPortByName(kCadRecoveryGatePortName);
    ASSERT_TRUE(gate.has_value());
    ReceivePort reply;
    gate->send(PortValue(PortValue::List{PortValue(3), reply.sendPort()}));
    gate->send(PortValue(PortValue::List{PortValue(0)}));
    gate->send(PortValue(PortValue::List{PortValue(0), PortValue(true)}));
    gate->send(PortValue(true));
    drainEvents();
    // Only the first message carried this port, so silence here means that it was dropped without
    // an answer.
    EXPECT_FALSE(reply.next().isReady());
    // The gate still serves a proper request afterwards.
    std::vector<QString> log;
    EXPECT_EQ(runTask(guarded(&log, QStringLiteral("ok"), SharedFuture<void>::ready(), Clock::system())), 1);
}

} // namespace
} // namespace dadav
