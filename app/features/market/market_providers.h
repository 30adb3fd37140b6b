// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/market/market_records.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class MarketRepository;

// Every provider keeps its last value for the window's life (none is disposed when unwatched);
// those that read the member's view of the data run again for each new member.
extern const Provider<std::shared_ptr<MarketRepository>> marketRepositoryProvider;
extern const FutureProvider<std::vector<BrandValue>> brandsProvider;
extern const FutureProviderFamily<std::optional<BrandValue>, QString> brandProvider;
extern const FutureProviderFamily<std::vector<ModelValue>, QString> brandModelsProvider;
extern const FutureProviderFamily<std::optional<ModelValue>, ModelKey> modelProvider;
extern const FutureProvider<std::vector<ModelValue>> allModelsProvider;
extern const FutureProviderFamily<std::vector<FinderRow>, FinderQuery> finderResultsProvider;
extern const FutureProvider<FinderFacets> finderFacetsProvider;
extern const FutureProvider<std::vector<DropEvent>> dropsProvider;
extern const FutureProvider<StoreLabels> storeLabelsProvider;
extern const FutureProvider<std::vector<ProductFollow>> watchesProvider;
extern const FutureProvider<QStringList> followedBrandsProvider;
// Whether the member follows the brand: the brand page's follow button.
extern const FutureProviderFamily<bool, QString> followingProvider;

} // namespace dadav
