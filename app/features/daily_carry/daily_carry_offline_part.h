// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_run_part.h"
#include "core/state/provider.h"
#include "data/knife.h"

namespace dadav {

// The daily carry's part of the full offline refresh: today's carry and the latest one, side by
// side, which it keeps (today's under the key of the local date when the reads end).
extern const Provider<OfflineRunPartFactory<Knife>> dailyCarryOfflinePartProvider;

} // namespace dadav
