// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the community feature's core.

#include "core/state/provider.h"
#include "features/community/carry_feed_records.h"
#include "features/community/carry_feed_repository.h"

#include <memory>
#include <vector>

namespace dadav {

class Clock;

extern const Provider<std::shared_ptr<CarryFeedRepository>> carryFeedRepositoryProvider;
// The shared carries; read again for a new member and when the feed screen or the post sheet
// invalidates it (likes and comments never do).
extern const FutureProvider<std::vector<CarryFeedEntry>> carryFeedProvider;
// The clock of the carry screens: the post sheet's time of day, the date labels and the
// interactions' like hold. Tests set it.
extern const Provider<Clock*> carryPostNowProvider;

} // namespace dadav
