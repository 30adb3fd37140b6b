// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"

#include <map>
#include <memory>

namespace dadav::test {

// A clock that moves only when the test says so. Sleeps complete when `advance` passes their deadline,
// in deadline order, with the events they post delivered before the next deadline fires; a sleep
// that is already due completes at once.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Timestamp start = Timestamp::parse(std::string_view("2026-01-01T12:00:00Z")))
        : m_now(start) {}

    Timestamp nowUtc() const override { return m_now; }
    Duration monotonic() const override { return m_monotonic; }
    QCoro::Task<void> sleep(Duration duration) override;
    // A sleep called off leaves the pending sleeps at once, as the system clock's timer goes.
    QCoro::Task<bool> sleepUnless(Duration duration, SharedFuture<void> stop) override;

    // Sets the wall clock without moving monotonic time or firing sleeps (a clock change).
    void setNow(Timestamp now) { m_now = now; }
    void advance(Duration by);
    [[nodiscard]] std::size_t pendingSleeps() const { return m_sleepers->size(); }

private:
    using Sleepers = std::multimap<Duration, Completer<void>>; // by monotonic deadline

    // The completer of a sleep of `duration` from now: completed at once when already due.
    Completer<void> startSleep(Duration duration);

    Timestamp m_now;
    Duration m_monotonic{0};
    // Shared with the sleeps' stop callbacks, which may outlive the clock.
    std::shared_ptr<Sleepers> m_sleepers = std::make_shared<Sleepers>();
};

} // namespace dadav::test
