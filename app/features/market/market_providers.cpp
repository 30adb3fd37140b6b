// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/market_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"
#include "features/market/market_repository.h"

namespace dadav {

namespace {

// A read that does not depend on who is signed in.
template <typename T, typename... Params, typename... Args>
QCoro::Task<T> marketRead(Ref& ref, QCoro::Task<T> (MarketRepository::*read)(Params...), Args... args) {
    // The coroutine holds its own shared pointer, so the repository outlives the wait even if the
    // provider builds a new one meanwhile. Watching it also makes the read run again after such a
    // change.
    const std::shared_ptr<MarketRepository> repository = ref.watch(marketRepositoryProvider);
    // The arguments were taken by value into the coroutine, so they do not depend on the caller's
    // key references; each is used once and can be moved on.
    co_return co_await ((*repository).*read)(std::move(args)...);
}

} // namespace

// Watches both clients, so a change of either builds a new repository, and the reads that watch
// this provider follow.
const Provider<std::shared_ptr<MarketRepository>> marketRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<MarketRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider));
    },
    {.name = "marketRepositoryProvider"});

const FutureProvider<std::vector<BrandValue>> brandsProvider(
    [](Ref& ref) { return memberRead(ref, marketRepositoryProvider, &MarketRepository::brands); },
    {.name = "brandsProvider"});

const FutureProviderFamily<std::optional<BrandValue>, QString> brandProvider(
    [](Ref& ref, const QString& brand) { return marketRead(ref, &MarketRepository::brand, brand); },
    {.name = "brandProvider"});

const FutureProviderFamily<std::vector<ModelValue>, QString> brandModelsProvider(
    [](Ref& ref, const QString& brand) { return marketRead(ref, &MarketRepository::models, brand); },
    {.name = "brandModelsProvider"});

// The family finds its entry through `ModelKey`'s equality and hash, so both texts count exactly
// as spelled; the key is split into the two arguments the repository takes.
const FutureProviderFamily<std::optional<ModelValue>, ModelKey> modelProvider(
    [](Ref& ref, const ModelKey& key) {
        return marketRead(ref, &MarketRepository::model, key.brand, key.model);
    },
    {.name = "modelProvider"});

const FutureProvider<std::vector<ModelValue>> allModelsProvider(
    [](Ref& ref) { return memberRead(ref, marketRepositoryProvider, &MarketRepository::allModels); },
    {.name = "allModelsProvider"});

// The whole query is the key, sort included: each combination of filters has its own entry, and
// going back to an earlier one finds its last value.
const FutureProviderFamily<std::vector<FinderRow>, FinderQuery> finderResultsProvider(
    [](Ref& ref, const FinderQuery& query) {
        return memberRead(ref, marketRepositoryProvider, &MarketRepository::finderSearch, query);
    },
    {.name = "finderResultsProvider"});

const FutureProvider<FinderFacets> finderFacetsProvider(
    [](Ref& ref) { return memberRead(ref, marketRepositoryProvider, &MarketRepository::finderFacets); },
    {.name = "finderFacetsProvider"});

const FutureProvider<std::vector<DropEvent>> dropsProvider(
    [](Ref& ref) { return memberRead(ref, marketRepositoryProvider, &MarketRepository::drops); },
    {.name = "dropsProvider"});

const FutureProvider<StoreLabels>
    storeLabelsProvider([](Ref& ref) { return marketRead(ref, &MarketRepository::storeLabels); },
                        {.name = "storeLabelsProvider"});

const FutureProvider<std::vector<ProductFollow>> watchesProvider(
    [](Ref& ref) { return memberRead(ref, marketRepositoryProvider, &MarketRepository::watches); },
    {.name = "watchesProvider"});

const FutureProvider<QStringList> followedBrandsProvider(
    [](Ref& ref) { return memberRead(ref, marketRepositoryProvider, &MarketRepository::followedBrands); },
    {.name = "followedBrandsProvider"});

// Keyed by the text as given, so "civivi" and "Civivi" are two entries with a read each, even
// though the repository matches brands without regard to case.
const FutureProviderFamily<bool, QString> followingProvider(
    [](Ref& ref, const QString& brand) {
        return memberRead(ref, marketRepositoryProvider, &MarketRepository::isFollowingBrand, brand);
    },
    {.name = "followingProvider"});

} // namespace dadav
