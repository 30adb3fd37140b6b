// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"
#include "features/vault/vault_providers.h"

namespace dadav {

// Builds the window's import repository from the backend, web-API, cache and write-queue providers
// it watches, and starts the save-frozen flag at false.
const Provider<std::shared_ptr<ImportRepository>> importRepositoryProvider(
    [](Ref& ref) {
        std::shared_ptr<VaultOutboxStore> outbox;
        // Watching the write queue may throw. The pointer then stays null and the repository is
        // still built, where an uncaught exception would leave the window without an import.
        try {
            outbox = ref.watch(vaultOutboxStoreProvider);
        } catch (const std::exception&) {
            // A window without the write queue saves directly.
        }
        return std::make_shared<ImportRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider),
                                                  ref.watch(offlineCacheStoreProvider), std::move(outbox));
    },
    {.name = "importRepositoryProvider"});

const StateProvider<bool> importSaveFrozenProvider([](Ref&) { return false; },
                                                   {.name = "importSaveFrozenProvider"});

} // namespace dadav
