// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/manual_clock.h"

#include "testing/run_task.h"

namespace dadav::test {

Completer<void> ManualClock::startSleep(Duration duration) {
    Completer<void> done;
    if (duration <= Duration::zero()) {
        // Already due, as a real zero timer is: it completes on the next turn, not at the next advance.
        done.complete();
    } else {
        m_sleepers->emplace(m_monotonic + duration, done);
    }
    return done;
}

QCoro::Task<void> ManualClock::sleep(Duration duration) {
    const SharedFuture<void> due = startSleep(duration).future();
    co_await due;
}

QCoro::Task<bool> ManualClock::sleepUnless(Duration duration, SharedFuture<void> stop) {
    if (stop.isReady())
        co_return false;
    const SharedFuture<void> due = startSleep(duration).future();
    Completer<bool> done;
    due.onSettled([done]() mutable { done.complete(true); });
    stop.onSettled([done, due, weak = std::weak_ptr<Sleepers>(m_sleepers)]() mutable {
        done.complete(false);
        if (const auto sleepers = weak.lock())
            std::erase_if(*sleepers, [&due](const auto& entry) { return entry.second.future() == due; });
    });
    const SharedFuture<bool> outcome = done.future();
    const bool passed = co_await outcome;
    co_return passed && !stop.isReady();
}

void ManualClock::advance(Duration by) {
    const Duration target = m_monotonic + by;
    drainEvents();
    while (!m_sleepers->empty() && m_sleepers->begin()->first <= target) {
        auto node = m_sleepers->extract(m_sleepers->begin());
        m_now += node.key() - m_monotonic;
        m_monotonic = node.key();
        node.mapped().complete();
        drainEvents();
    }
    m_now += target - m_monotonic;
    m_monotonic = target;
    drainEvents();
}

} // namespace dadav::test
