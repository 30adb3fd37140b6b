// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_run_part.h"
#include "core/state/provider.h"
#include "data/knife.h"

namespace dadav {

// The labels' part of the full offline refresh: the label catalog, then each item's labels written
// from the collection's records (which it takes). It keeps those snapshots.
extern const Provider<OfflineRunPartFactory<Knife>> labelsOfflinePartProvider;

} // namespace dadav
