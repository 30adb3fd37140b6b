// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_run_part.h"
#include "core/state/provider.h"
#include "data/knife.h"

namespace dadav {

// The wishlist's part of the full offline refresh: the member's lists, then every wanted item (which
// seeds each list's and each item's entry). It keeps those snapshots and wants the items' covers.
extern const Provider<OfflineRunPartFactory<Knife>> wishlistOfflinePartProvider;

} // namespace dadav
