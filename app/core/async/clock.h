// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/time/timestamp.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace dadav {

// The one source of time. Services take a Clock& (the system clock by default) so that "60 seconds
// old", US Central days and timers are tested without sleeping.
class Clock {
public:
    using Duration = std::chrono::microseconds;

    virtual ~Clock() = default;

    [[nodiscard]] virtual Timestamp nowUtc() const = 0;
    // Time that only moves forward, for intervals; its origin is arbitrary.
    [[nodiscard]] virtual Duration monotonic() const = 0;
    // Completes on the event loop once `duration` has passed on this clock.
    [[nodiscard]] virtual QCoro::Task<void> sleep(Duration duration) = 0;
    // Completes true once `duration` has passed, or false as soon as `stop` settles: false whenever
    // `stop` has settled by the time the sleeper resumes, so a caller never acts on a stopped wait.
    // A clock that can take its timer back does so, leaving nothing behind; this one races `sleep`.
    [[nodiscard]] virtual QCoro::Task<bool> sleepUnless(Duration duration, SharedFuture<void> stop);

    // The real clock of the process.
    [[nodiscard]] static Clock& system();
};

// Today's calendar date in UTC on `clock`, "yyyy-MM-dd": the day that dates stored by the backend
// (due dates, say) are compared with, whatever the local zone.
[[nodiscard]] QString utcToday(const Clock& clock);

} // namespace dadav
