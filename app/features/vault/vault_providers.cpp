// SPDX-License-Identifier: GPL-3.0-or-later
// The repository and the state that its writes and replay announce.
#include "features/vault/vault_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/counter_raiser.h"

namespace dadav {

const StateProvider<std::optional<VaultOutboxFlushResult>> vaultOutboxSyncResultProvider(
    [](Ref& ref) -> std::optional<VaultOutboxFlushResult> {
        (void)ref.watch(currentUserIdProvider);
        return std::nullopt;
    },
    {.name = "vaultOutboxSyncResultProvider"});

const StateProvider<int> vaultOfflineSaveNoticeProvider([](Ref&) { return 0; },
                                                        {.name = "vaultOfflineSaveNoticeProvider"});
const StateProvider<int> vaultSyncRejectionNoticeProvider([](Ref&) { return 0; },
                                                          {.name = "vaultSyncRejectionNoticeProvider"});
const StateProvider<int> vaultLoanBlockedNoticeProvider([](Ref&) { return 0; },
                                                        {.name = "vaultLoanBlockedNoticeProvider"});

const StateProvider<bool> backgroundValuingProvider([](Ref&) { return false; },
                                                    {.name = "backgroundValuingProvider"});

const Provider<std::shared_ptr<VaultRepository>> vaultRepositoryProvider(
    [](Ref& ref) {
        VaultRepositoryServices services{
            .backend = ref.watch(supabaseProvider),
            .api = ref.watch(apiClientProvider),
            .cache = ref.watch(offlineCacheStoreProvider),
            .outbox = ref.watch(vaultOutboxStoreProvider),
            .gate = ref.watch(offlineRefreshGateProvider),
            .hooks = {
                // Read at the moment of each call, not watched: the repository outlives changes.
                .isOnline = [ref] { return ref.isAlive() && ref.read(isOnlineProvider); },
                .raiseOfflineSaveNotice = counterRaiser(ref, vaultOfflineSaveNoticeProvider),
                .raiseSyncRejectionNotice = counterRaiser(ref, vaultSyncRejectionNoticeProvider),
                .raiseLoanBlockedNotice = counterRaiser(ref, vaultLoanBlockedNoticeProvider),
                .publishFlushResult =
                    [ref](const VaultOutboxFlushResult& result) {
                        if (ref.isAlive())
                            ref.notifier(vaultOutboxSyncResultProvider).setState(result);
                    },
            },
        };
        return std::make_shared<VaultRepository>(std::move(services));
    },
    {.name = "vaultRepositoryProvider"});

} // namespace dadav
