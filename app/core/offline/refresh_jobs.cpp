// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/refresh_jobs.h"

namespace dadav {

RefreshJob jobsInSequence(std::vector<RefreshJob> steps) {
    return [steps = std::move(steps)](GateContext context) -> QCoro::Task<void> {
        for (const auto& step : steps) {
            auto running = step(context);
            co_await std::move(running);
        }
    };
}

} // namespace dadav
