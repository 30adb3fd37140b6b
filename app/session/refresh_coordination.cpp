// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/refresh_coordination.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/daily_carry/daily_carry_repository.h"
#include "features/inbox/inbox_repository.h"
#include "features/labels/labels_providers.h"
#include "features/labels/labels_repository.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/maintenance_repository.h"
#include "features/selling/selling_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/vault_repository.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_repository.h"

namespace dadav {

std::optional<SharedFuture<bool>> RefreshFlights::running(const QString& key) const {
    const auto it = m_running.find(key);
    return it == m_running.end() ? std::nullopt : std::optional(it->second);
}

void RefreshFlights::start(const QString& key, SharedFuture<bool> refresh) {
    m_running[key] = std::move(refresh);
}

void RefreshFlights::finish(const QString& key, const SharedFuture<bool>& refresh) {
    const auto it = m_running.find(key);
    if (it != m_running.end() && it->second == refresh)
        m_running.erase(it);
}

const Provider<std::shared_ptr<RefreshFlights>>
    refreshFlightsProvider([](Ref&) { return std::make_shared<RefreshFlights>(); },
                           {.name = "refreshFlightsProvider"});

namespace {

QCoro::Task<bool> succeeded(QCoro::Task<void> job) {
    try {
        co_await std::move(job);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> failedJob() {
    co_return false;
}

QCoro::Task<bool> refreshBody(std::vector<RefreshJob> jobs, std::function<void()> invalidate, bool offline,
                              GateContext context) {
    std::vector<QCoro::Task<bool>> started;
    started.reserve(jobs.size());
    for (auto& job : jobs) {
        // A job that fails before its first wait counts as failed too.
        try {
            started.push_back(succeeded(job(context)));
        } catch (...) {
            started.push_back(failedJob());
        }
    }
    bool all = true;
    for (auto& task : started) {
        const bool ok = co_await std::move(task);
        all = all && ok;
    }
    if (offline && invalidate) {
        try {
            invalidate();
        } catch (...) {
            all = false;
        }
    }
    co_return all;
}

QCoro::Task<void> runFlight(std::shared_ptr<RefreshFlights> flights, Completer<bool> done, QString key,
                            std::optional<RefreshGateRunner> gate, std::vector<RefreshJob> jobs,
                            std::function<void()> invalidate, bool offline) {
    bool result = false;
    try {
        if (gate) {
            auto body = [jobs = std::move(jobs), invalidate, offline](GateContext context) {
                return refreshBody(jobs, invalidate, offline, context);
            };
            auto running = (*gate)(std::move(body));
            result = co_await std::move(running);
        } else {
            const GateContext outside;
            auto running = refreshBody(std::move(jobs), std::move(invalidate), offline, outside);
            result = co_await std::move(running);
        }
    } catch (...) {
        result = false;
    }
    flights->finish(key, done.future());
    done.complete(result);
}

// Re-runs a provider and waits for its new value.
template <typename P>
RefreshJob rerun(ProviderContainer& container, P provider) {
    return [&container, provider](GateContext) -> QCoro::Task<void> {
        container.invalidate(provider);
        auto next = container.future(provider);
        (void)co_await next;
    };
}

template <typename P>
RefreshJob readNext(ProviderContainer& container, P provider) {
    return [&container, provider](GateContext) -> QCoro::Task<void> {
        auto next = container.future(provider);
        (void)co_await next;
    };
}

// A repository read whose answer only matters for the snapshot it rewrites.
template <typename Read>
RefreshJob forced(Read read) {
    return [read](GateContext context) -> QCoro::Task<void> {
        auto task = read(context);
        (void)co_await std::move(task);
    };
}

// Jobs that run one after the other, as one job.
RefreshJob inSequence(std::vector<RefreshJob> steps) {
    return [steps = std::move(steps)](GateContext context) -> QCoro::Task<void> {
        for (const auto& step : steps) {
            auto running = step(context);
            co_await std::move(running);
        }
    };
}

QCoro::Task<bool> refreshInContainer(ProviderContainer& container, QString scope,
                                     std::vector<RefreshJob> cacheJobs, std::function<void()> invalidate,
                                     std::vector<RefreshJob> liveJobs) {
    const QString key = refreshScope(container, scope);
    const std::optional<QString> member = container.read(currentUserIdProvider);
    const auto cache = container.read(offlineCacheStoreProvider);
    const bool offline = member && cache->offlineAccessEnabled(*member);
    std::optional<RefreshGateRunner> gate;
    if (offline) {
        gate = [gate = container.read(offlineRefreshGateProvider)](
                   std::function<QCoro::Task<bool>(GateContext)> body) -> QCoro::Task<bool> {
            auto running = gate->run(std::move(body));
            co_return co_await std::move(running);
        };
    }
    const auto flights = container.read(refreshFlightsProvider);
    SharedFuture<bool> refresh = runRefresh(flights, std::move(gate), std::move(cacheJobs),
                                            std::move(invalidate), offline, std::move(liveJobs), key);
    co_return co_await refresh;
}

} // namespace

SharedFuture<bool> runRefresh(std::shared_ptr<RefreshFlights> flights, std::optional<RefreshGateRunner> gate,
                              std::vector<RefreshJob> cacheJobs, std::function<void()> invalidate,
                              bool offline, std::vector<RefreshJob> liveJobs, QString key) {
    if (auto running = flights->running(key))
        return *running;
    Completer<bool> done;
    flights->start(key, done.future());
    runDetached(runFlight(flights, done, key, std::move(gate),
                          offline ? std::move(cacheJobs) : std::move(liveJobs), std::move(invalidate),
                          offline),
                QStringLiteral("refresh"));
    return done.future();
}

QString refreshScope(ProviderContainer& container, const QString& scope) {
    const std::optional<QString> member = container.read(currentUserIdProvider);
    return member.value_or(QStringLiteral("signed-out")) + u':' + scope;
}

QCoro::Task<bool> refreshVaultOverview(ProviderContainer& container) {
    const auto vault = container.read(vaultRepositoryProvider);
    const auto carry = container.read(dailyCarryRepositoryProvider);
    const auto labels = container.read(labelsRepositoryProvider);
    const auto subVaults = container.read(subVaultsRepositoryProvider);
    std::vector<RefreshJob> cacheJobs{
        [vault](GateContext context) -> QCoro::Task<void> {
            auto read = vault->list(true, context);
            (void)co_await std::move(read);
        },
        [vault](GateContext) -> QCoro::Task<void> {
            auto read = vault->portfolioSummary(true);
            (void)co_await std::move(read);
        },
        [carry](GateContext) -> QCoro::Task<void> {
            auto read = carry->todaysCarry(true);
            (void)co_await std::move(read);
        },
        [carry](GateContext) -> QCoro::Task<void> {
            auto read = carry->latestCarry(true);
            (void)co_await std::move(read);
        },
        [labels](GateContext) -> QCoro::Task<void> {
            auto read = labels->catalog(true);
            (void)co_await std::move(read);
        },
        [subVaults](GateContext) -> QCoro::Task<void> {
            auto read = subVaults->list(true);
            (void)co_await std::move(read);
        },
    };
    RefreshJob listThenSummary = [&container](GateContext context) -> QCoro::Task<void> {
        const RefreshJob list = rerun(container, vaultListProvider);
        const RefreshJob summary = readNext(container, portfolioSummaryProvider);
        auto listed = list(context);
        co_await std::move(listed);
        auto summed = summary(context);
        co_await std::move(summed);
    };
    std::vector<RefreshJob> liveJobs{
        listThenSummary, rerun(container, todaysCarryProvider), rerun(container, latestDailyCarryProvider),
        rerun(container, labelCatalogProvider), rerun(container, subVaultsProvider)};
    auto invalidate = [&container] {
        container.invalidate(vaultListProvider);
        container.invalidate(todaysCarryProvider);
        container.invalidate(latestDailyCarryProvider);
        container.invalidate(labelCatalogProvider);
        container.invalidate(subVaultsProvider);
    };
    auto refresh = refreshInContainer(container, QStringLiteral("vault-overview"), std::move(cacheJobs),
                                      std::move(invalidate), std::move(liveJobs));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshSoldVault(ProviderContainer& container) {
    const auto vault = container.read(vaultRepositoryProvider);
    std::vector<RefreshJob> cacheJobs{
        [vault](GateContext) -> QCoro::Task<void> {
            auto read = vault->listSold(true);
            (void)co_await std::move(read);
        },
        [vault](GateContext) -> QCoro::Task<void> {
            auto read = vault->portfolioSummary(true);
            (void)co_await std::move(read);
        },
    };
    std::vector<RefreshJob> liveJobs{rerun(container, soldListProvider),
                                     rerun(container, portfolioSummaryProvider)};
    auto invalidate = [&container] {
        container.invalidate(soldListProvider);
        container.invalidate(portfolioSummaryProvider);
    };
    auto refresh = refreshInContainer(container, QStringLiteral("sold-vault"), std::move(cacheJobs),
                                      std::move(invalidate), std::move(liveJobs));
    co_return co_await std::move(refresh);
}

namespace {

// The item's provenance chain read again when the item has one.
QCoro::Task<void> refreshProvenanceOf(ProviderContainer& container, const Knife& knife) {
    if (!knife.provenanceItemId)
        co_return;
    container.invalidate(provenanceChainProvider(*knife.provenanceItemId));
    auto next = container.future(provenanceChainProvider(*knife.provenanceItemId));
    (void)co_await next;
}

// The vault list re-run, then the given providers' values read together.
template <typename... P>
RefreshJob refreshLiveLists(ProviderContainer& container, P... then) {
    return [&container, then...](GateContext context) -> QCoro::Task<void> {
        const RefreshJob list = rerun(container, vaultListProvider);
        auto listed = list(context);
        co_await std::move(listed);
        // The jobs stay in this frame while their reads run.
        const std::vector<RefreshJob> jobs{readNext(container, then)...};
        std::vector<QCoro::Task<void>> reads;
        for (const auto& job : jobs)
            reads.push_back(job(context));
        for (auto& read : reads)
            co_await std::move(read);
    };
}

} // namespace

QCoro::Task<bool> refreshKnifeDetail(ProviderContainer& container, QString knifeId) {
    const auto vault = container.read(vaultRepositoryProvider);
    const auto labels = container.read(labelsRepositoryProvider);
    std::vector<RefreshJob> cacheJobs{
        [vault, knifeId, &container](GateContext) -> QCoro::Task<void> {
            const Knife knife = co_await vault->get(knifeId, true);
            co_await refreshProvenanceOf(container, knife);
        },
        forced([vault](GateContext context) { return vault->list(true, context); }),
        forced([vault](GateContext) { return vault->listSold(true); }),
        forced([vault](GateContext) { return vault->portfolioSummary(true); }),
        forced([vault, knifeId](GateContext) { return vault->photos(knifeId, true); }),
        forced([labels](GateContext) { return labels->catalog(true); }),
        forced([labels, knifeId](GateContext) { return labels->forKnife(knifeId, true); }),
    };
    std::vector<RefreshJob> liveJobs{
        [knifeId, &container](GateContext) -> QCoro::Task<void> {
            container.invalidate(knifeProvider(knifeId));
            auto next = container.future(knifeProvider(knifeId));
            const Knife knife = co_await next;
            co_await refreshProvenanceOf(container, knife);
        },
        refreshLiveLists(container, soldListProvider, portfolioSummaryProvider),
        rerun(container, knifePhotosProvider(knifeId)),
        rerun(container, labelCatalogProvider),
        rerun(container, knifeLabelsProvider(knifeId)),
    };
    auto invalidate = [&container, knifeId] {
        container.invalidate(knifeProvider(knifeId));
        container.invalidate(vaultListProvider);
        container.invalidate(soldListProvider);
        container.invalidate(portfolioSummaryProvider);
        container.invalidate(knifePhotosProvider(knifeId));
        container.invalidate(labelCatalogProvider);
        container.invalidate(knifeLabelsProvider(knifeId));
    };
    auto refresh = refreshInContainer(container, QStringLiteral("knife-detail:") + knifeId,
                                      std::move(cacheJobs), std::move(invalidate), std::move(liveJobs));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshKnifePhotos(ProviderContainer& container, QString knifeId) {
    const auto vault = container.read(vaultRepositoryProvider);
    std::vector<RefreshJob> cacheJobs{
        forced([vault, knifeId](GateContext) { return vault->get(knifeId, true); }),
        forced([vault](GateContext context) { return vault->list(true, context); }),
        forced([vault](GateContext) { return vault->listSold(true); }),
        forced([vault, knifeId](GateContext) { return vault->prefetchPhotoRowsForKnives({knifeId}); }),
    };
    std::vector<RefreshJob> liveJobs{
        rerun(container, knifeProvider(knifeId)),
        refreshLiveLists(container, soldListProvider),
        inSequence({rerun(container, knifePhotoRowsProvider(knifeId)),
                    [&container, knifeId](GateContext) -> QCoro::Task<void> {
                        container.invalidate(knifePhotosProvider(knifeId));
                        co_return;
                    }}),
    };
    auto invalidate = [&container, knifeId] {
        container.invalidate(knifeProvider(knifeId));
        container.invalidate(vaultListProvider);
        container.invalidate(soldListProvider);
        container.invalidate(knifePhotosProvider(knifeId));
        container.invalidate(knifePhotoRowsProvider(knifeId));
    };
    auto refresh = refreshInContainer(container, QStringLiteral("knife-photos:") + knifeId,
                                      std::move(cacheJobs), std::move(invalidate), std::move(liveJobs));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshMaintenanceVault(ProviderContainer& container, QString knifeId) {
    const auto maintenance = container.read(maintenanceRepositoryProvider);
    std::vector<RefreshJob> cacheJobs{
        forced([maintenance, knifeId](GateContext) { return maintenance->reminders(knifeId, true); }),
        forced([maintenance, knifeId](GateContext) { return maintenance->log(knifeId, true); }),
    };
    std::vector<RefreshJob> liveJobs{rerun(container, maintenanceRemindersProvider(knifeId)),
                                     rerun(container, maintenanceLogProvider(knifeId))};
    auto invalidate = [&container, knifeId] {
        container.invalidate(maintenanceRemindersProvider(knifeId));
        container.invalidate(maintenanceLogProvider(knifeId));
    };
    auto refresh = refreshInContainer(container, QStringLiteral("maintenance:") + knifeId,
                                      std::move(cacheJobs), std::move(invalidate), std::move(liveJobs));
    const bool result = co_await std::move(refresh);
    // The inbox counts include the reminders due, whatever the refresh's result.
    container.invalidate(inboxCountsProvider);
    co_return result;
}

QCoro::Task<bool> refreshWishlistOverview(ProviderContainer& container, std::optional<QString> activeListId,
                                          bool showAll) {
    const auto wishlist = container.read(wishlistRepositoryProvider);
    const QString scope = showAll ? QStringLiteral("all") : activeListId.value_or(QStringLiteral("empty"));
    std::vector<RefreshJob> cacheJobs{forced([wishlist](GateContext) { return wishlist->lists(true); })};
    std::vector<RefreshJob> liveJobs{rerun(container, wishlistListsProvider)};
    if (showAll) {
        cacheJobs.push_back(forced([wishlist](GateContext) { return wishlist->allItems(true); }));
        liveJobs.push_back(rerun(container, wishlistAllItemsProvider));
    } else if (activeListId) {
        const QString listId = *activeListId;
        cacheJobs.push_back(
            forced([wishlist, listId](GateContext) { return wishlist->items(listId, true); }));
        liveJobs.push_back(rerun(container, wishlistItemsProvider(listId)));
    }
    // Last: the lists shared with the member, never kept in the snapshot cache.
    cacheJobs.push_back(rerun(container, wishlistSharedWithMeProvider));
    liveJobs.push_back(rerun(container, wishlistSharedWithMeProvider));
    auto invalidate = [&container, showAll, activeListId] {
        container.invalidate(wishlistListsProvider);
        if (showAll)
            container.invalidate(wishlistAllItemsProvider);
        else if (activeListId)
            container.invalidate(wishlistItemsProvider(*activeListId));
    };
    auto refresh = refreshInContainer(container, QStringLiteral("wishlist:") + scope, std::move(cacheJobs),
                                      std::move(invalidate), std::move(liveJobs));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshWishlistItem(ProviderContainer& container, QString itemId, QString listId) {
    const auto wishlist = container.read(wishlistRepositoryProvider);
    std::vector<RefreshJob> cacheJobs{
        forced([wishlist, itemId](GateContext) { return wishlist->getItem(itemId, true); }),
        forced([wishlist](GateContext) { return wishlist->lists(true); }),
        forced([wishlist, listId](GateContext) { return wishlist->items(listId, true); }),
        forced([wishlist](GateContext) { return wishlist->allItems(true); }),
    };
    std::vector<RefreshJob> liveJobs{
        rerun(container, wishlistItemProvider(itemId)), rerun(container, wishlistListsProvider),
        rerun(container, wishlistItemsProvider(listId)), rerun(container, wishlistAllItemsProvider)};
    auto invalidate = [&container, itemId, listId] {
        container.invalidate(wishlistItemProvider(itemId));
        container.invalidate(wishlistListsProvider);
        container.invalidate(wishlistItemsProvider(listId));
        container.invalidate(wishlistAllItemsProvider);
    };
    auto refresh = refreshInContainer(container, QStringLiteral("wishlist-item:") + itemId,
                                      std::move(cacheJobs), std::move(invalidate), std::move(liveJobs));
    co_return co_await std::move(refresh);
}

std::vector<Override> refreshOverrides() {
    return {
        overrideWithValue(vaultOverviewRefreshProvider, RefreshSlot<>(refreshVaultOverview)),
        overrideWithValue(soldVaultRefreshProvider, RefreshSlot<>(refreshSoldVault)),
        overrideWithValue(knifeDetailRefreshProvider, RefreshSlot<QString>(refreshKnifeDetail)),
        overrideWithValue(knifePhotosRefreshProvider, RefreshSlot<QString>(refreshKnifePhotos)),
        overrideWithValue(maintenanceRefreshProvider, RefreshSlot<QString>(refreshMaintenanceVault)),
        overrideWithValue(wishlistOverviewRefreshProvider,
                          RefreshSlot<std::optional<QString>, bool>(refreshWishlistOverview)),
        overrideWithValue(wishlistItemRefreshProvider, RefreshSlot<QString, QString>(refreshWishlistItem)),
    };
}

} // namespace dadav
