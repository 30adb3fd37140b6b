// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_run_part.h"
#include "core/state/provider.h"
#include "data/knife.h"

namespace dadav {

// The vault's part of the full offline refresh, the collection itself: the queued writes sent first
// (the run stops while any is left), the active list through the gate, then the sold list and the
// portfolio summary, then the photo rows of every item. It keeps those snapshots with each item's
// entry, photos and photo rows, and wants the covers and the gallery photos.
extern const Provider<OfflineRunPartFactory<Knife>> vaultOfflinePartProvider;

} // namespace dadav
