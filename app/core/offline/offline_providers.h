// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_refresh_gate.h"
#include "core/offline/vault_mutation.h"
#include "core/offline/vault_outbox_store.h"
#include "core/state/provider.h"

#include <memory>
#include <vector>

namespace dadav {

// Raised on every change of the offline snapshot cache; screens that show cached data watch it.
extern const StateProvider<int> offlineCacheRevisionProvider;

// The snapshot cache under the application-support folder: it writes only for the signed-in
// member, only while that member's Offline access is on, and raises offlineCacheRevisionProvider.
extern const Provider<std::shared_ptr<OfflineCacheStore>> offlineCacheStoreProvider;

// Raised on every change of a member's queue of offline writes.
extern const StateProvider<int> vaultOutboxRevisionProvider;

extern const Provider<std::shared_ptr<VaultOutboxStore>> vaultOutboxStoreProvider;

// The signed-in member's queued writes; empty when signed out. A queue file that cannot be trusted
// gives an error value (VaultOutboxReadException).
extern const FutureProvider<std::vector<VaultMutation>> vaultOutboxProvider;

// The one lock over offline data.
extern const Provider<std::shared_ptr<OfflineRefreshGate>> offlineRefreshGateProvider;

} // namespace dadav
