// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A market provider's answer as a widget test sets it: data, a failure, or held until answered.

#include "testing/held_answers.h"

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace dadav::test {

template <typename T>
struct MarketFeed {
    std::optional<T> data;
    bool fail = false;
    bool hold = false;
    int runs = 0;
    HeldAnswers<T> held;

    QCoro::Task<T> run() {
        ++runs;
        if (hold) {
            SharedFuture<T> answer = held.hold();
            co_return co_await answer;
        }
        if (fail)
            throw std::runtime_error("market feed down");
        co_return data.value_or(T{});
    }
};

} // namespace dadav::test
