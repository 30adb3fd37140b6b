// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/daily_carry_providers.h"

#include "core/offline/cached_read.h"

namespace dadav {

// Connects the daily carry's data to the provider graph: one repository, and two future providers
// that read today's and the latest carry through it. Neither forces a refresh, so the cache may
// answer.
const Provider<std::shared_ptr<DailyCarryRepository>>
    dailyCarryRepositoryProvider(repositoryOverCache<DailyCarryRepository>,
                                 {.name = "dailyCarryRepositoryProvider"});

// An empty optional is a normal result, meaning no carry for the day, and not an error.
const FutureProvider<std::optional<DailyCarry>> todaysCarryProvider(
    [](Ref& ref) {
        return cachedRead(ref, dailyCarryRepositoryProvider,
                          [](DailyCarryRepository& r) { return r.todaysCarry(); });
    },
    {.name = "todaysCarryProvider"});

const FutureProvider<std::optional<DailyCarry>> latestDailyCarryProvider(
    [](Ref& ref) {
        return cachedRead(ref, dailyCarryRepositoryProvider,
                          [](DailyCarryRepository& r) { return r.latestCarry(); });
    },
    {.name = "latestDailyCarryProvider"});

} // namespace dadav
