// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_run_part.h"
#include "core/state/provider.h"
#include "data/knife.h"

namespace dadav {

// The maintenance's part of the full offline refresh: the reminders and the log of every item of the
// collection, which it keeps.
extern const Provider<OfflineRunPartFactory<Knife>> maintenanceOfflinePartProvider;

} // namespace dadav
