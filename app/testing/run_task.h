// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace dadav::test {

class TaskDidNotFinish : public std::runtime_error {
public:
    TaskDidNotFinish()
        : std::runtime_error("task did not finish within the time limit") {}
};

// Runs the event loop until `done()` holds or `limit` has passed; answers whether it held.
bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Delivers every event already posted (several rounds, so chains of posted resumptions settle).
void drainEvents(int rounds = 8);

namespace detail {

template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace(true);
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

} // namespace detail

// Drives `task` to completion on the event loop and returns its value or rethrows its error. Throws
// TaskDidNotFinish when it has not finished within `limit` of real time.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto out = std::make_shared<detail::TaskOutcome<T>>();
    (void)detail::drive(std::move(task), out);
    if (!out->done && !processEventsUntil([out] { return out->done; }, limit))
        throw TaskDidNotFinish();
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

// Starts `task` now and answers where its value lands when it finishes (empty until then), for a
// test that goes on driving the event loop itself, such as clicking through the dialog it shows.
template <typename T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
        into->emplace(co_await std::move(running));
    }(std::move(task), out);
    return out;
}

// A shared result as a task of its own, for runTask.
template <typename T>
QCoro::Task<T> awaited(SharedFuture<T> future) {
    co_return co_await future;
}

} // namespace dadav::test
