// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_run_part.h"
#include "core/state/provider.h"
#include "data/knife.h"

namespace dadav {

// The sub-vaults' part of the full offline refresh: their list, which it keeps.
extern const Provider<OfflineRunPartFactory<Knife>> subVaultsOfflinePartProvider;

} // namespace dadav
