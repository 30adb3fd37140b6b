// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/vault_write_routing.h"
#include "core/state/provider.h"
#include "data/knife.h"
#include "features/vault/vault_records.h"
#include "features/vault/vault_repository.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

// The single repository of the window, kept alive.
extern const Provider<std::shared_ptr<VaultRepository>> vaultRepositoryProvider;

// What screens watch; each re-runs when the signed-in member changes and when the snapshot cache
// announces a change.
extern const FutureProvider<std::vector<Knife>> vaultListProvider;
extern const FutureProvider<std::vector<Knife>> soldListProvider;
extern const FutureProvider<std::optional<PortfolioSummary>> portfolioSummaryProvider;
extern const FutureProviderFamily<Knife, QString> knifeProvider;
extern const FutureProviderFamily<std::vector<QString>, QString> knifePhotosProvider;
extern const FutureProviderFamily<std::vector<KnifePhoto>, QString> knifePhotoRowsProvider;

// The last flush result of the signed-in member, or none; back to none on a member change.
extern const StateProvider<std::optional<VaultOutboxFlushResult>> vaultOutboxSyncResultProvider;
// Raised by one for each notice; the home shell shows a snack bar when one grows.
extern const StateProvider<int> vaultOfflineSaveNoticeProvider;
extern const StateProvider<int> vaultSyncRejectionNoticeProvider;
extern const StateProvider<int> vaultLoanBlockedNoticeProvider;
// Flushes the outbox whenever a member is signed in and online; always completes without error.
extern const FutureProvider<bool> vaultOutboxSyncProvider;

// True while a background valuation started by the import runs.
extern const StateProvider<bool> backgroundValuingProvider;

} // namespace dadav
