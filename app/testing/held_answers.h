// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <QCoroTask>

#include <deque>
#include <exception>
#include <optional>
#include <utility>

namespace dadav::test {

// The calls a fake holds until the test answers them, answered oldest first.
template <typename T>
class HeldAnswers final {
public:
    // Holds one more call; what it will be answered.
    [[nodiscard]] SharedFuture<T> hold() {
        Completer<T> answer;
        m_held.push_back(answer);
        return answer.future();
    }

    // Answers the oldest held call with `value`; false when none is held.
    bool complete(T value) {
        std::optional<Completer<T>> oldest = takeOldest();
        if (oldest)
            oldest->complete(std::move(value));
        return oldest.has_value();
    }

    // Fails the oldest held call with `error`; false when none is held.
    bool fail(std::exception_ptr error) {
        std::optional<Completer<T>> oldest = takeOldest();
        if (oldest)
            oldest->fail(std::move(error));
        return oldest.has_value();
    }

    [[nodiscard]] int size() const { return static_cast<int>(m_held.size()); }

private:
    std::optional<Completer<T>> takeOldest() {
        if (m_held.empty())
            return std::nullopt;
        Completer<T> oldest = m_held.front();
        m_held.pop_front();
        return oldest;
    }

    std::deque<Completer<T>> m_held;
};

// A held call's answer as the task a fake hands back.
template <typename T>
QCoro::Task<T> answerOf(SharedFuture<T> future) {
    co_return co_await future;
}

// The same for a call that answers nothing: it completes once the test answers (any value).
inline QCoro::Task<void> settledOf(SharedFuture<bool> future) {
    (void)co_await future;
}

} // namespace dadav::test
