// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/refresh_jobs.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/daily_carry/daily_carry_repository.h"

namespace dadav {

namespace {

// Builds the carry's share of an overview refresh: forced repository reads that go through the
// cache, an invalidation of both carry providers, and jobs that rerun them. The cache jobs share
// ownership of the repository, but the invalidation holds the container by reference, so the
// container must outlive the returned part.
RefreshPart carryOverviewPart(ProviderContainer& container) {
    const auto carry = container.read(dailyCarryRepositoryProvider);
    return {
        .cacheJobs = {forcedJob([carry](GateContext) { return carry->todaysCarry(true); }),
                      forcedJob([carry](GateContext) { return carry->latestCarry(true); })},
        .invalidate =
            [&container] {
                container.invalidate(todaysCarryProvider);
                container.invalidate(latestDailyCarryProvider);
            },
        .liveJobs = {rerunJob(container, todaysCarryProvider), rerunJob(container, latestDailyCarryProvider)},
    };
}

} // namespace

// Hands out the function itself, so the repository is not read until the offer is called with a
// container.
const Provider<RefreshOffer<>>
    dailyCarryOverviewRefreshPartProvider([](Ref&) { return RefreshOffer<>(carryOverviewPart); },
                                          {.name = "dailyCarryOverviewRefreshPartProvider"});

} // namespace dadav
