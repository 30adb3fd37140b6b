// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/refresh_slot.h"
#include "core/state/provider_container.h"

#include <QCoroTask>

#include <utility>
#include <vector>

namespace dadav {

// The jobs a feature's share of a refresh is made of (refresh_slot.h: `RefreshPart`).

// Re-runs a provider and waits for its new value.
template <typename P>
[[nodiscard]] RefreshJob rerunJob(ProviderContainer& container, P provider) {
    return [&container, provider](GateContext) -> QCoro::Task<void> {
        container.invalidate(provider);
        auto next = container.future(provider);
        (void)co_await next;
    };
}

// Waits for a provider's next value without running it again.
template <typename P>
[[nodiscard]] RefreshJob readNextJob(ProviderContainer& container, P provider) {
    return [&container, provider](GateContext) -> QCoro::Task<void> {
        auto next = container.future(provider);
        (void)co_await next;
    };
}

// A repository read whose answer only matters for the snapshot it rewrites.
template <typename Read>
[[nodiscard]] RefreshJob forcedJob(Read read) {
    return [read = std::move(read)](GateContext context) -> QCoro::Task<void> {
        auto task = read(context);
        (void)co_await std::move(task);
    };
}

// Jobs that run one after the other, as one job.
[[nodiscard]] RefreshJob jobsInSequence(std::vector<RefreshJob> steps);

} // namespace dadav
