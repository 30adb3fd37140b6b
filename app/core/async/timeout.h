// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace dadav {

class TimeoutError : public std::runtime_error {
public:
    TimeoutError()
        : std::runtime_error("The operation timed out") {}
    // An operation with a limit of its own, named in the message ("Photo upload timed out").
    TimeoutError(const std::string& message, Clock::Duration limit)
        : std::runtime_error(message)
        , m_limit(limit) {}

    // The limit that ran out, when the thrower named one.
    [[nodiscard]] std::optional<Clock::Duration> limit() const { return m_limit; }

private:
    std::optional<Clock::Duration> m_limit;
};

namespace detail {

// Fails `completer` once `limit` has passed; called off, timer and all, as soon as it settles
// otherwise.
template <typename T>
QCoro::Task<void> failAfter(Clock& clock, Clock::Duration limit, Completer<T> completer) {
    const SharedFuture<void> settled = whenSettled(completer.future());
    auto sleeping = clock.sleepUnless(limit, settled);
    if (co_await std::move(sleeping))
        completer.fail(std::make_exception_ptr(TimeoutError()));
}

} // namespace detail

// The task's result, or TimeoutError once `limit` has passed on `clock`. The task is not cancelled:
// it runs on and its late result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(Clock& clock, QCoro::Task<T> task, Clock::Duration limit) {
    Completer<T> completer;
    (void)detail::settleFrom(std::move(task), completer);
    if (!completer.isCompleted())
        (void)detail::failAfter(clock, limit, completer);
    co_return co_await completer.future();
}

// Sleeps on `clock`; a short name for the common `co_await delay(clock, 5s)`.
inline QCoro::Task<void> delay(Clock& clock, Clock::Duration duration) {
    return clock.sleep(duration);
}

} // namespace dadav
