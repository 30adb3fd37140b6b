// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/auth_providers.h"

#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"
#include "core/offline/offline_user_data.h"
#include "core/platform/app_environment_providers.h"

namespace dadav {

// Builds the AuthRepository from the backend client, the offline stores and the preferences, all
// taken from other providers through ref.watch. The clock is the exception: it is passed in
// directly as the system clock.
const Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<AuthRepository>(
            ref.watch(supabaseProvider), ref.watch(offlineCacheStoreProvider),
            ref.watch(clearMemberOutboxProvider), ref.watch(offlineRefreshGateProvider), Clock::system(),
            ref.watch(preferencesProvider), ref.watch(offlineImageCacheManagerProvider));
    },
    {.name = "authRepositoryProvider"});

} // namespace dadav
