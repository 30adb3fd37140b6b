// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the vault feature: the repositories of the window, what screens watch of them,
// the member's queue of offline writes and the state that writes and replay announce.

#include "core/async/back_off.h"
#include "core/offline/offline_user_data.h"
#include "core/state/provider.h"
#include "data/knife.h"
#include "features/vault/currency_repository.h"
#include "features/vault/vault_mutation.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_records.h"
#include "features/vault/vault_repository.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

// --- repositories: one of each per window, kept alive ----------------------------------------

extern const Provider<std::shared_ptr<VaultRepository>> vaultRepositoryProvider;
extern const Provider<std::shared_ptr<CurrencyRepository>> currencyRepositoryProvider;

// --- reads: what screens watch ----------------------------------------------------------------
// Each re-runs when the signed-in member changes and when the snapshot cache announces a change.

extern const FutureProvider<std::vector<Knife>> vaultListProvider;
extern const FutureProvider<std::vector<Knife>> soldListProvider;
extern const FutureProvider<std::optional<PortfolioSummary>> portfolioSummaryProvider;
extern const FutureProviderFamily<Knife, QString> knifeProvider;
// One item as `repository.get(id, forceRefresh)` reads it, for the detail's and the editor's
// providers. What the screens already read stays openable: offline, or when the backend gives no
// answer, an item of the member that the shown active or sold list holds is answered from there,
// with the member's queued writes of it laid over.
QCoro::Task<Knife> knifeOrShown(Ref ref, std::shared_ptr<VaultRepository> repository, QString id,
                                bool forceRefresh);
extern const FutureProviderFamily<std::vector<QString>, QString> knifePhotosProvider;
extern const FutureProviderFamily<std::vector<KnifePhoto>, QString> knifePhotoRowsProvider;
// Read from the backend each time they are built (no snapshot); dropped when nothing watches them.
extern const FutureProvider<CurrencyRates> currencyRatesProvider;
extern const FutureProvider<QString> displayCurrencyProvider;

// --- the outbox ---------------------------------------------------------------------------------

// Raised on every change of a member's queue of offline writes.
extern const StateProvider<int> vaultOutboxRevisionProvider;
// The queue files under the application-support folder, in the process-wide sections.
extern const Provider<std::shared_ptr<VaultOutboxStore>> vaultOutboxStoreProvider;
// What sign-out forgets of a member here: their queued writes, emptied through the outbox's own
// store in the member's chain (see clearOfflineUserData); app/session's sign-out sweep runs it.
extern const Provider<ClearMemberOutbox> vaultClearMemberOutboxProvider;
// The signed-in member's queued writes; empty when signed out. A queue file that cannot be trusted
// gives an error value (VaultOutboxReadException).
extern const FutureProvider<std::vector<VaultMutation>> vaultOutboxProvider;

// --- what writes and replay announce ----------------------------------------------------------

// The last flush result of the signed-in member, or none; back to none on a member change.
extern const StateProvider<std::optional<VaultOutboxFlushResult>> vaultOutboxSyncResultProvider;
// Raised by one for each notice; the home shell shows a snack bar when one grows.
extern const StateProvider<int> vaultOfflineSaveNoticeProvider;
extern const StateProvider<int> vaultSyncRejectionNoticeProvider;
extern const StateProvider<int> vaultLoanBlockedNoticeProvider;
// Flushes the outbox whenever a member is signed in and online; always completes without error. A
// flush that leaves writes waiting behind a transient failure runs again by itself after
// kVaultSyncRetry on the backend client's clock.
extern const FutureProvider<bool> vaultOutboxSyncProvider;
inline constexpr BackOff kVaultSyncRetry{std::chrono::seconds(2), std::chrono::seconds(30)};

// True while a background valuation started by the import runs.
extern const StateProvider<bool> backgroundValuingProvider;

// True while the collection table holds a row edit that is not saved yet; the router's leave guard
// of "/vault" reads it. Back to false for another member. Only the vault screen sets it, from the
// table's editing reports (VaultScreenController::setTableEditing), and keeps it alive while shown.
extern const StateProvider<bool> collectionEditingProvider;

} // namespace dadav
