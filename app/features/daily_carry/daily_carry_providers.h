// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the daily carry's data: the window's repository and what screens watch of it.
// The spin's clock and chance are daily_carry_spin.h's.

#include "core/offline/refresh_slot.h"
#include "core/state/provider.h"
#include "features/daily_carry/daily_carry_repository.h"
#include "features/vault/vault_records.h"

#include <memory>
#include <optional>

namespace dadav {

// One per window, kept alive.
extern const Provider<std::shared_ptr<DailyCarryRepository>> dailyCarryRepositoryProvider;

// Both keep the day they were built on until they are rebuilt; each re-runs when the signed-in
// member changes and when the snapshot cache announces a change.
extern const FutureProvider<std::optional<DailyCarry>> todaysCarryProvider;
extern const FutureProvider<std::optional<DailyCarry>> latestDailyCarryProvider;

// Their share of the vault screen's refresh (daily_carry_refresh.cpp), which app/session joins.
extern const Provider<RefreshOffer<>> dailyCarryOverviewRefreshPartProvider;

} // namespace dadav
