// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace dadav {

// Runs `work` on the worker pool and resumes the caller on its own thread with the result, or with
// the very exception `work` threw (QFuture alone would turn it into QUnhandledException). For file
// system calls, and the parsing that goes with them, which must not stall the UI loop.
template <typename F>
[[nodiscard]] QCoro::Task<std::invoke_result_t<F>> onWorker(F work) {
    using R = std::invoke_result_t<F>;
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };
    auto run = [work = std::move(work)]() mutable -> Outcome {
        Outcome out;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                out.value = true;
            } else {
                out.value.emplace(work());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    // The future is named first (GCC 12 destroys a lambda temporary inside co_await twice).
    QFuture<Outcome> future = QtConcurrent::run(std::move(run));
    Outcome out = co_await future;
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*out.value);
}

} // namespace dadav
