// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/refresh_coordination.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "data/knife.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/labels/labels_providers.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/selling/selling_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/wishlist/wishlist_providers.h"

#include <initializer_list>
#include <iterator>
#include <utility>

namespace dadav {

// Keeps one running refresh per scope key and lets callers that ask meanwhile share its result. A
// public refresh function collects parts from the features' providers, refreshJoined flattens
// them, refreshInContainer works out the key, the offline mode and the gate, and runRefresh joins
// a running flight or starts a new one. The flight runs detached: runFlight calls refreshBody,
// directly or through the gate, and turns failures into false. The shared state is the
// RefreshFlights registry, which needs a fixed order: an entry goes in before its flight starts
// and comes out before its result is published.
std::optional<SharedFuture<bool>> RefreshFlights::running(const QString& key) const {
    const auto it = m_running.find(key);
    return it == m_running.end() ? std::nullopt : std::optional(it->second);
}

// Replaces an entry already stored for the key, so the caller must ask running() first, as
// runRefresh does.
void RefreshFlights::start(const QString& key, SharedFuture<bool> refresh) {
    m_running[key] = std::move(refresh);
}

// Erases only when the stored future is the caller's own, so a flight cannot remove an entry that
// another one has put under the same key. An unknown key is ignored.
void RefreshFlights::finish(const QString& key, const SharedFuture<bool>& refresh) {
    const auto it = m_running.find(key);
    if (it != m_running.end() && it->second == refresh)
        m_running.erase(it);
}

// Held by shared_ptr because a detached flight keeps its own reference and clears its entry
// through it at the end.
const Provider<std::shared_ptr<RefreshFlights>>
    refreshFlightsProvider([](Ref&) { return std::make_shared<RefreshFlights>(); },
                           {.name = "refreshFlightsProvider"});

namespace {

// Turns a job's exception into false, so awaiting the result does not throw for a failed job. The
// task is taken by value, which keeps it alive in this coroutine's frame.
QCoro::Task<bool> succeeded(QCoro::Task<void> job) {
    try {
        co_await std::move(job);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Fills the place of a job that threw when called, so that it is counted in the same await loop as
// the others.
QCoro::Task<bool> failedJob() {
    co_return false;
}

// QCoro tasks begin running when they are called, so the first loop starts all jobs and the second
// collects them. The jobs are taken by value because a lambda coroutine reads its captures through
// its closure, which must live until the task has ended.
QCoro::Task<bool> refreshBody(std::vector<RefreshJob> jobs, std::function<void()> invalidate, bool offline,
                              GateContext context) {
    std::vector<QCoro::Task<bool>> started;
    started.reserve(jobs.size());
    for (auto& job : jobs) {
        // A job that fails before its first wait counts as failed too.
        try {
            started.push_back(succeeded(job(context)));
        } catch (...) {
            // An exception inside a coroutine body is stored in its task and reaches succeeded();
            // this branch is for one thrown by the call itself, for example by an empty
            // std::function.
            started.push_back(failedJob());
        }
    }
    bool all = true;
    for (auto& task : started) {
        // Awaited before the && below, so a failure cannot short-circuit the later waits: results
        // true, false, true leave `all` false with all three tasks finished.
        const bool ok = co_await std::move(task);
        all = all && ok;
    }
    // Runs after the last job has ended, also when some failed, so what is read again finds the
    // jobs' work done. Live refreshes skip it.
    if (offline && invalidate) {
        try {
            invalidate();
        } catch (...) {
            all = false;
        }
    }
    co_return all;
}

// Everything is passed by value because the coroutine runs detached and outlives the call that
// started it. Success, failure and exceptions all lead to finish() and complete(), so waiters get
// an answer.
QCoro::Task<void> runFlight(std::shared_ptr<RefreshFlights> flights, Completer<bool> done, QString key,
                            std::optional<RefreshGateRunner> gate, std::vector<RefreshJob> jobs,
                            std::function<void()> invalidate, bool offline) {
    bool result = false;
    try {
        if (gate) {
            // A plain lambda, not a coroutine: it copies its captures into refreshBody's frame, so
            // the jobs no longer depend on this closure once the body has started.
            auto body = [jobs = std::move(jobs), invalidate, offline](GateContext context) {
                return refreshBody(jobs, invalidate, offline, context);
            };
            auto running = (*gate)(std::move(body));
            result = co_await std::move(running);
        } else {
            // Without a gate the jobs get a default-constructed context, also when `offline` is
            // true and no runner was given.
            const GateContext outside;
            auto running = refreshBody(std::move(jobs), std::move(invalidate), offline, outside);
            result = co_await std::move(running);
        }
    } catch (...) {
        result = false;
    }
    // The entry goes before the result is published. In the other order, a waiter that asks again
    // on waking could find the finished flight and be handed its old answer.
    flights->finish(key, done.future());
    done.complete(result);
}

// Holds the container by reference, so the container must outlive the task. The key, the mode and
// the gate are settled before the first wait and stay fixed for this refresh.
QCoro::Task<bool> refreshInContainer(ProviderContainer& container, QString scope,
                                     std::vector<RefreshJob> cacheJobs, std::function<void()> invalidate,
                                     std::vector<RefreshJob> liveJobs) {
    const QString key = refreshScope(container, scope);
    const std::optional<QString> member = container.read(currentUserIdProvider);
    const auto cache = container.read(offlineCacheStoreProvider);
    // Signed out counts as not offline, and the && keeps the empty member from being dereferenced.
    const bool offline = member && cache->offlineAccessEnabled(*member);
    std::optional<RefreshGateRunner> gate;
    if (offline) {
        // The captured `gate` is the object read from the container, not the optional being
        // assigned. The lambda is a coroutine, so its closure has to stay alive while the task
        // runs; runFlight keeps the runner in its frame for that.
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

// The shares the features offer to one screen's refresh, joined in their order into one refresh of
// `scope`: every share's jobs, then every share's invalidation, and once it has ended what each
// share does after it.
QCoro::Task<bool> refreshJoined(ProviderContainer& container, QString scope, std::vector<RefreshPart> parts) {
    std::vector<RefreshJob> cacheJobs;
    std::vector<RefreshJob> liveJobs;
    std::vector<std::function<void()>> invalidations;
    std::vector<std::function<void()>> afters;
    for (RefreshPart& part : parts) {
        std::move(part.cacheJobs.begin(), part.cacheJobs.end(), std::back_inserter(cacheJobs));
        std::move(part.liveJobs.begin(), part.liveJobs.end(), std::back_inserter(liveJobs));
        // Empty functions are left out because calling one throws std::bad_function_call.
        if (part.invalidate)
            invalidations.push_back(std::move(part.invalidate));
        if (part.after)
            afters.push_back(std::move(part.after));
    }
    auto invalidate = [invalidations = std::move(invalidations)] {
        for (const auto& step : invalidations)
            step();
    };
    auto refresh = refreshInContainer(container, std::move(scope), std::move(cacheJobs),
                                      std::move(invalidate), std::move(liveJobs));
    const bool result = co_await std::move(refresh);
    // Runs for each caller, outside the shared flight and whatever the result. Two pulls at once
    // therefore run the jobs and invalidations once, but each runs its own `after` steps.
    for (const auto& after : afters)
        after();
    co_return result;
}

// The shares of the features that offer one to a refresh without arguments, in the given order.
std::vector<RefreshPart> sharesOf(ProviderContainer& container,
                                  std::initializer_list<const Provider<RefreshOffer<>>*> offers) {
    std::vector<RefreshPart> parts;
    parts.reserve(offers.size());
    for (const Provider<RefreshOffer<>>* offer : offers)
        parts.push_back(container.read(*offer)(container));
    return parts;
}

// An item's provenance chain read again when it has one.
QCoro::Task<void> refreshProvenanceOf(ProviderContainer& container, std::optional<QString> provenanceItemId) {
    if (!provenanceItemId)
        co_return;
    // Invalidated first, so that the future below belongs to a new read and not to a chain already
    // loaded.
    container.invalidate(provenanceChainProvider(*provenanceItemId));
    auto next = container.future(provenanceChainProvider(*provenanceItemId));
    (void)co_await next;
}

} // namespace

SharedFuture<bool> runRefresh(std::shared_ptr<RefreshFlights> flights, std::optional<RefreshGateRunner> gate,
                              std::vector<RefreshJob> cacheJobs, std::function<void()> invalidate,
                              bool offline, std::vector<RefreshJob> liveJobs, QString key) {
    // A joining caller's jobs, gate, invalidation and `offline` flag are dropped; the running
    // flight's own count.
    if (auto running = flights->running(key))
        return *running;
    Completer<bool> done;
    // Registered before the start because a flight whose jobs never wait can finish inside
    // runDetached. Registered afterwards, its entry would stay and later calls would keep getting
    // the old answer.
    flights->start(key, done.future());
    runDetached(runFlight(flights, done, key, std::move(gate),
                          offline ? std::move(cacheJobs) : std::move(liveJobs), std::move(invalidate),
                          offline),
                QStringLiteral("refresh"));
    return done.future();
}

// With the member in the key, a refresh asked for after a change of member does not join the
// earlier member's flight.
QString refreshScope(ProviderContainer& container, const QString& scope) {
    const std::optional<QString> member = container.read(currentUserIdProvider);
    return member.value_or(QStringLiteral("signed-out")) + u':' + scope;
}

QCoro::Task<bool> refreshVaultOverview(ProviderContainer& container) {
    // The vault screen shows the collection, the carry, the labels and the sub-vaults.
    auto parts =
        sharesOf(container, {&vaultOverviewRefreshPartProvider, &dailyCarryOverviewRefreshPartProvider,
                             &labelsOverviewRefreshPartProvider, &subVaultsOverviewRefreshPartProvider});
    auto refresh = refreshJoined(container, QStringLiteral("vault-overview"), std::move(parts));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshSoldVault(ProviderContainer& container) {
    auto parts = sharesOf(container, {&soldVaultRefreshPartProvider});
    auto refresh = refreshJoined(container, QStringLiteral("sold-vault"), std::move(parts));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshKnifeDetail(ProviderContainer& container, QString knifeId) {
    // The item, then its provenance chain; its labels beside it.
    KnifeFollowUp provenance = [&container](const Knife& knife) {
        return refreshProvenanceOf(container, knife.provenanceItemId);
    };
    std::vector<RefreshPart> parts;
    parts.push_back(
        container.read(knifeDetailRefreshPartProvider)(container, knifeId, std::move(provenance)));
    parts.push_back(container.read(knifeLabelsRefreshPartProvider)(container, knifeId));
    auto refresh = refreshJoined(container, QStringLiteral("knife-detail:") + knifeId, std::move(parts));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshKnifePhotos(ProviderContainer& container, QString knifeId) {
    std::vector<RefreshPart> parts;
    parts.push_back(container.read(knifePhotosRefreshPartProvider)(container, knifeId));
    auto refresh = refreshJoined(container, QStringLiteral("knife-photos:") + knifeId, std::move(parts));
    co_return co_await std::move(refresh);
}

// The item's id is part of the key, so refreshes of two items run side by side.
QCoro::Task<bool> refreshMaintenanceVault(ProviderContainer& container, QString knifeId) {
    std::vector<RefreshPart> parts;
    parts.push_back(container.read(maintenanceRefreshPartProvider)(container, knifeId));
    auto refresh = refreshJoined(container, QStringLiteral("maintenance:") + knifeId, std::move(parts));
    co_return co_await std::move(refresh);
}

QCoro::Task<bool> refreshWishlistOverview(ProviderContainer& container, std::optional<QString> activeListId,
                                          bool showAll) {
    // showAll wins over a given list: list w1 with showAll gives "all", w1 without it gives "w1",
    // and no list gives "empty".
    const QString scope = showAll ? QStringLiteral("all") : activeListId.value_or(QStringLiteral("empty"));
    std::vector<RefreshPart> parts;
    parts.push_back(container.read(wishlistOverviewRefreshPartProvider)(container, activeListId, showAll));
    auto refresh = refreshJoined(container, QStringLiteral("wishlist:") + scope, std::move(parts));
    co_return co_await std::move(refresh);
}

// The key names the item alone; listId only reaches the feature's share.
QCoro::Task<bool> refreshWishlistItem(ProviderContainer& container, QString itemId, QString listId) {
    std::vector<RefreshPart> parts;
    parts.push_back(container.read(wishlistItemRefreshPartProvider)(container, itemId, listId));
    auto refresh = refreshJoined(container, QStringLiteral("wishlist-item:") + itemId, std::move(parts));
    co_return co_await std::move(refresh);
}

// A slot's template arguments are the refresh's parameters after the container. A default argument
// does not carry over to a slot, so its callers pass showAll themselves.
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
