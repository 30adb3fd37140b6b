// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/offline/offline_refresh_gate.h"
#include "core/offline/refresh_slot.h"
#include "core/state/provider.h"
#include "core/state/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;

// Runs a refresh's body as one job of the offline refresh gate and answers its result.
using RefreshGateRunner = std::function<QCoro::Task<bool>(std::function<QCoro::Task<bool>(GateContext)>)>;

// The refreshes running now, by scope key ("<member or signed-out>:<scope>"): a further request for a
// running key shares its result.
class RefreshFlights final {
public:
    [[nodiscard]] std::optional<SharedFuture<bool>> running(const QString& key) const;
    void start(const QString& key, SharedFuture<bool> refresh);
    void finish(const QString& key, const SharedFuture<bool>& refresh);

private:
    std::map<QString, SharedFuture<bool>> m_running;
};
extern const Provider<std::shared_ptr<RefreshFlights>> refreshFlightsProvider;

// With Offline access on (`offline`), the cache jobs in the gate, then `invalidate`; otherwise the
// live jobs. Every job starts in order without waiting for the one before; a failing job makes the
// answer false and stops none of the others. True when every part succeeded. Single flight per key.
SharedFuture<bool> runRefresh(std::shared_ptr<RefreshFlights> flights, std::optional<RefreshGateRunner> gate,
                              std::vector<RefreshJob> cacheJobs, std::function<void()> invalidate,
                              bool offline, std::vector<RefreshJob> liveJobs, QString key);

// The scope key of `scope` for the member signed in to `container` now.
[[nodiscard]] QString refreshScope(ProviderContainer& container, const QString& scope);

// The pull-to-refresh of the vault screen ("vault-overview") and of the sold screen ("sold-vault").
QCoro::Task<bool> refreshVaultOverview(ProviderContainer& container);
QCoro::Task<bool> refreshSoldVault(ProviderContainer& container);
// The item detail page ("knife-detail:<id>"), the item photos screen ("knife-photos:<id>") and the
// maintenance screen of one item ("maintenance:<id>").
QCoro::Task<bool> refreshKnifeDetail(ProviderContainer& container, QString knifeId);
QCoro::Task<bool> refreshKnifePhotos(ProviderContainer& container, QString knifeId);
QCoro::Task<bool> refreshMaintenanceVault(ProviderContainer& container, QString knifeId);
// The wishlist screen ("wishlist:all", "wishlist:<list id>" or "wishlist:empty") and the wishlist
// item page ("wishlist-item:<id>").
QCoro::Task<bool> refreshWishlistOverview(ProviderContainer& container, std::optional<QString> activeListId,
                                          bool showAll = false);
QCoro::Task<bool> refreshWishlistItem(ProviderContainer& container, QString itemId, QString listId);

// Each of the refreshes above joins the shares the features offer to it (their refresh part
// providers, core/offline's `RefreshPart`) in one flight. The overrides that bind the features'
// refresh providers (vaultOverviewRefreshProvider and its siblings, maintenanceRefreshProvider,
// wishlistOverviewRefreshProvider, wishlistItemRefreshProvider) to them.
[[nodiscard]] std::vector<Override> refreshOverrides();

} // namespace dadav
