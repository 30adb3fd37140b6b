// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"

#include <map>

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

    // Sets the wall clock without moving monotonic time or firing sleeps (a clock change).
    void setNow(Timestamp now) { m_now = now; }
    void advance(Duration by);
    [[nodiscard]] std::size_t pendingSleeps() const { return m_sleepers.size(); }

private:
    Timestamp m_now;
    Duration m_monotonic{0};
    std::multimap<Duration, Completer<void>> m_sleepers; // by monotonic deadline
};

} // namespace dadav::test
