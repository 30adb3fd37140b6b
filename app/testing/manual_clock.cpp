// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/manual_clock.h"

#include "testing/run_task.h"

namespace dadav::test {

QCoro::Task<void> ManualClock::sleep(Duration duration) {
    Completer<void> done;
    if (duration <= Duration::zero()) {
        // Already due, as a real zero timer is: it completes on the next turn, not at the next advance.
        done.complete();
    } else {
        m_sleepers.emplace(m_monotonic + duration, done);
    }
    co_await done.future();
}

void ManualClock::advance(Duration by) {
    const Duration target = m_monotonic + by;
    drainEvents();
    while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
        auto node = m_sleepers.extract(m_sleepers.begin());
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
