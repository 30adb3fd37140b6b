// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <exception>
#include <vector>

namespace dadav {

// Waits for tasks that already run side by side (a task starts when it is made) and then rethrows
// the first failure in the given order, so that none of them is left running unawaited.
inline QCoro::Task<void> allOf(std::vector<QCoro::Task<void>> tasks) {
    std::exception_ptr first;
    for (auto& task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace dadav
