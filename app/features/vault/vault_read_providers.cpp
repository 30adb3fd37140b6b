// SPDX-License-Identifier: GPL-3.0-or-later
// What screens watch of the collection: each one read through its repository (cachedRead re-runs
// it when the member changes and whenever the snapshot cache announces a change).
#include "features/vault/vault_providers.h"

#include "core/offline/cached_read.h"
#include "core/platform/connectivity_providers.h"

#include <algorithm>

namespace dadav {

namespace {

// The member's item `id` as the shown active list, else the shown sold list, holds it.
std::optional<Knife> shownKnife(const Ref& ref, const QString& id, const std::optional<QString>& member) {
    if (!member || !ref.isAlive())
        return std::nullopt;
    for (const auto* list : {&vaultListProvider, &soldListProvider}) {
        const AsyncValue<std::vector<Knife>> shown = ref.read(*list);
        const std::vector<Knife>* items = shown.valueOrNull();
        if (!items)
            continue;
        // A list kept from the previous member while it reloads is not this member's.
        const auto it = std::find_if(items->begin(), items->end(),
                                     [&](const Knife& k) { return k.id == id && k.userId == *member; });
        if (it != items->end())
            return *it;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<Knife> knifeOrShown(Ref ref, std::shared_ptr<VaultRepository> repository, QString id,
                                bool forceRefresh) {
    const std::optional<QString> member = repository->memberId();
    // The shown list may still be the one from before a queued edit: the edit is laid over it.
    if (!ref.read(isOnlineProvider)) {
        if (std::optional<Knife> shown = shownKnife(ref, id, member))
            co_return co_await repository->withQueuedWrites(std::move(*shown));
    }
    std::exception_ptr failure;
    try {
        co_return co_await repository->get(id, forceRefresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isNoAnswer(failure) && repository->memberId() == member) {
        if (std::optional<Knife> shown = shownKnife(ref, id, member))
            co_return co_await repository->withQueuedWrites(std::move(*shown));
    }
    std::rethrow_exception(failure);
}

const FutureProvider<std::vector<Knife>> vaultListProvider(
    [](Ref& ref) {
        return cachedRead(ref, vaultRepositoryProvider, [](VaultRepository& r) { return r.list(); });
    },
    {.name = "vaultListProvider"});

const FutureProvider<std::vector<Knife>> soldListProvider(
    [](Ref& ref) {
        // Every new state of the active list (a sale moves an item between the two) reruns this.
        (void)ref.watch(vaultListProvider);
        return cachedRead(ref, vaultRepositoryProvider, [](VaultRepository& r) { return r.listSold(); });
    },
    {.name = "soldListProvider"});

const FutureProvider<std::optional<PortfolioSummary>> portfolioSummaryProvider(
    [](Ref& ref) {
        (void)ref.watch(vaultListProvider);
        return cachedRead(ref, vaultRepositoryProvider,
                          [](VaultRepository& r) { return r.portfolioSummary(); });
    },
    {.name = "portfolioSummaryProvider"});

const FutureProviderFamily<Knife, QString> knifeProvider(
    [](Ref& ref, const QString& id) {
        (void)ref.watch(currentUserIdProvider);
        (void)ref.watch(offlineCacheRevisionProvider);
        return knifeOrShown(ref, ref.watch(vaultRepositoryProvider), id, false);
    },
    {.name = "knifeProvider"});

const FutureProviderFamily<std::vector<QString>, QString> knifePhotosProvider(
    [](Ref& ref, const QString& id) {
        return cachedRead(ref, vaultRepositoryProvider, [id](VaultRepository& r) { return r.photos(id); });
    },
    {.name = "knifePhotosProvider"});

const FutureProviderFamily<std::vector<KnifePhoto>, QString> knifePhotoRowsProvider(
    [](Ref& ref, const QString& id) {
        return cachedRead(ref, vaultRepositoryProvider, [id](VaultRepository& r) { return r.photoRows(id); });
    },
    {.name = "knifePhotoRowsProvider"});

} // namespace dadav
