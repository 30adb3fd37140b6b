// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace dadav {

namespace detail {

// Resumes a suspended coroutine on a later turn of the event loop, so that completing a future never
// runs its awaiters inside the completer's own call stack.
void resumeLater(std::coroutine_handle<> handle);

template <typename T>
struct FutureState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> callbacks;

    [[nodiscard]] bool done() const { return value.has_value() || error != nullptr; }

    void settle() {
        auto handles = std::exchange(waiters, {});
        auto fns = std::exchange(callbacks, {});
        for (auto h : handles)
            resumeLater(h);
        for (auto& fn : fns)
            fn();
    }
};

} // namespace detail

// A completed or pending result that any number of coroutines can await, each getting a copy of
// the value (or the error rethrown). Copies share one state.
template <typename T>
class SharedFuture {
public:
    SharedFuture() = default;

    [[nodiscard]] static SharedFuture ready() requires std::is_void_v<T> {
        SharedFuture f(std::make_shared<detail::FutureState<T>>());
        f.m_state->value.emplace();
        return f;
    }
    template <typename U = T>
    requires(!std::is_void_v<T>) [[nodiscard]] static SharedFuture ready(U&& value) {
        SharedFuture f(std::make_shared<detail::FutureState<T>>());
        f.m_state->value.emplace(std::forward<U>(value));
        return f;
    }

    [[nodiscard]] bool isValid() const { return m_state != nullptr; }
    [[nodiscard]] bool isReady() const { return !m_state || m_state->done(); }
    [[nodiscard]] bool hasError() const { return m_state && m_state->error; }

    // Runs `fn` once the future settles (at once when it already has). For bookkeeping only:
    // `fn` must not throw.
    void onSettled(std::function<void()> fn) const {
        if (isReady())
            fn();
        else
            m_state->callbacks.push_back(std::move(fn));
    }

    friend bool operator==(const SharedFuture& a, const SharedFuture& b) { return a.m_state == b.m_state; }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<detail::FutureState<T>> state;
            bool await_ready() const noexcept { return !state || state->done(); }
            void await_suspend(std::coroutine_handle<> h) const { state->waiters.push_back(h); }
            T await_resume() const {
                if (!state)
                    return T();
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return *state->value;
            }
        };
        return Awaiter{m_state};
    }

private:
    template <typename>
    friend class Completer;
    explicit SharedFuture(std::shared_ptr<detail::FutureState<T>> state)
        : m_state(std::move(state)) {}

    std::shared_ptr<detail::FutureState<T>> m_state;
};

// The writing side of a SharedFuture. Completing twice is a programming error and is ignored.
template <typename T>
class Completer {
public:
    Completer()
        : m_state(std::make_shared<detail::FutureState<T>>()) {}

    [[nodiscard]] SharedFuture<T> future() const { return SharedFuture<T>(m_state); }
    [[nodiscard]] bool isCompleted() const { return m_state->done(); }

    void complete() requires std::is_void_v<T> {
        if (isCompleted())
            return;
        m_state->value.emplace();
        m_state->settle();
    }
    template <typename U = T>
    requires(!std::is_void_v<T>) void complete(U&& value) {
        if (isCompleted())
            return;
        m_state->value.emplace(std::forward<U>(value));
        m_state->settle();
    }
    void fail(std::exception_ptr error) {
        if (isCompleted())
            return;
        m_state->error = std::move(error);
        m_state->settle();
    }

private:
    std::shared_ptr<detail::FutureState<T>> m_state;
};

namespace detail {

template <typename T>
QCoro::Task<void> settleFrom(QCoro::Task<T> task, Completer<T> completer) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            completer.complete();
        } else {
            completer.complete(co_await std::move(task));
        }
    } catch (...) {
        completer.fail(std::current_exception());
    }
}

} // namespace detail

// Runs `task` to its end, whoever awaits it, and hands out its result to every awaiter.
template <typename T>
[[nodiscard]] SharedFuture<T> share(QCoro::Task<T> task) {
    Completer<T> completer;
    auto future = completer.future();
    // The driver coroutine keeps itself alive until the task ends.
    (void)detail::settleFrom(std::move(task), std::move(completer));
    return future;
}

// A future that completes, with no value and no error, once `future` has settled either way.
template <typename T>
[[nodiscard]] SharedFuture<void> whenSettled(const SharedFuture<T>& future) {
    if (future.isReady())
        return SharedFuture<void>::ready();
    Completer<void> settled;
    future.onSettled([settled]() mutable { settled.complete(); });
    return settled.future();
}

// Awaits every future, in order, ignoring their errors.
template <typename T>
QCoro::Task<void> awaitAllSettled(std::vector<SharedFuture<T>> futures) {
    for (auto& f : futures) {
        try {
            co_await f;
        } catch (...) {
        }
    }
}

} // namespace dadav
