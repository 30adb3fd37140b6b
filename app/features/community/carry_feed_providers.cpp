// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/carry_feed_providers.h"

#include "core/async/clock.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"

namespace dadav {

// Connects the carry feed to the provider container: the repository is built over the watched
// backend client, and the feed is the repository's list read through memberRead. The clock has a
// provider of its own, which hands out the system clock by pointer.
const Provider<std::shared_ptr<CarryFeedRepository>> carryFeedRepositoryProvider(
    [](Ref& ref) { return std::make_shared<CarryFeedRepository>(ref.watch(supabaseProvider)); },
    {.name = "carryFeedRepositoryProvider"});

const FutureProvider<std::vector<CarryFeedEntry>> carryFeedProvider(
    [](Ref& ref) { return memberRead(ref, carryFeedRepositoryProvider, &CarryFeedRepository::list); },
    {.name = "carryFeedProvider"});

const Provider<Clock*> carryPostNowProvider([](Ref&) { return &Clock::system(); },
                                            {.name = "carryPostNowProvider"});

} // namespace dadav
