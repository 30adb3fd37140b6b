// SPDX-License-Identifier: GPL-3.0-or-later
// What screens watch of the collection. Each provider re-reads through the repository when the
// member changes and whenever the snapshot cache announces a change.
#include "features/vault/vault_providers.h"

#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"

namespace dadav {

namespace {

// Watches what every collection read depends on and hands back the repository. Only the member's
// id matters here: a token renewal for the same member re-reads nothing.
std::shared_ptr<VaultRepository> watchReadInputs(Ref& ref) {
    (void)ref.watch(currentUserIdProvider);
    (void)ref.watch(offlineCacheRevisionProvider);
    return ref.watch(vaultRepositoryProvider);
}

} // namespace

const FutureProvider<std::vector<Knife>> vaultListProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
        const auto repository = watchReadInputs(ref);
        co_return co_await repository->list();
    },
    {.name = "vaultListProvider"});

const FutureProvider<std::vector<Knife>> soldListProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
        const auto repository = watchReadInputs(ref);
        // Every new state of the active list (a sale moves an item between the two) reruns this.
        (void)ref.watch(vaultListProvider);
        co_return co_await repository->listSold();
    },
    {.name = "soldListProvider"});

const FutureProvider<std::optional<PortfolioSummary>> portfolioSummaryProvider(
    [](Ref& ref) -> QCoro::Task<std::optional<PortfolioSummary>> {
        const auto repository = watchReadInputs(ref);
        (void)ref.watch(vaultListProvider);
        co_return co_await repository->portfolioSummary();
    },
    {.name = "portfolioSummaryProvider"});

const FutureProviderFamily<Knife, QString> knifeProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<Knife> {
        const auto repository = watchReadInputs(ref);
        co_return co_await repository->get(id);
    },
    {.name = "knifeProvider"});

const FutureProviderFamily<std::vector<QString>, QString> knifePhotosProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<std::vector<QString>> {
        const auto repository = watchReadInputs(ref);
        co_return co_await repository->photos(id);
    },
    {.name = "knifePhotosProvider"});

const FutureProviderFamily<std::vector<KnifePhoto>, QString> knifePhotoRowsProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<std::vector<KnifePhoto>> {
        const auto repository = watchReadInputs(ref);
        co_return co_await repository->photoRows(id);
    },
    {.name = "knifePhotoRowsProvider"});

} // namespace dadav
