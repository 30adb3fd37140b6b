// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "features/live/tier_repository.h"

namespace dadav {

// Supplies the board repository as a shared pointer to its base type, so code that uses the
// provider does not depend on the Supabase class created here.
const Provider<std::shared_ptr<TierRepository>> tierRepositoryProvider(
    [](Ref& ref) -> std::shared_ptr<TierRepository> {
        return std::make_shared<SupabaseTierRepository>(ref.watch(supabaseProvider),
                                                        ref.watch(apiClientProvider));
    },
    {.name = "tierRepositoryProvider"});

} // namespace dadav
