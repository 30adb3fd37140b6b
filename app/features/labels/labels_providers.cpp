// SPDX-License-Identifier: GPL-3.0-or-later
// Each read goes through its repository (cachedRead re-runs it when the member changes and whenever
// the snapshot cache announces a change).
#include "features/labels/labels_providers.h"

#include "core/offline/cached_read.h"

namespace dadav {

// Builds the two repositories over the snapshot cache and, on top of them, the reads that screens
// watch: the catalog, one item's labels and the sub-vaults. Each read hands cachedRead the
// repository's provider and a call to make on it, leaving forceRefresh at its default; forced
// reads are made elsewhere.
const Provider<std::shared_ptr<LabelsRepository>>
    labelsRepositoryProvider(repositoryOverCache<LabelsRepository>, {.name = "labelsRepositoryProvider"});
const Provider<std::shared_ptr<SubVaultsRepository>>
    subVaultsRepositoryProvider(repositoryOverCache<SubVaultsRepository>,
                                {.name = "subVaultsRepositoryProvider"});

const FutureProvider<std::vector<KnifeLabel>> labelCatalogProvider(
    [](Ref& ref) {
        return cachedRead(ref, labelsRepositoryProvider, [](LabelsRepository& r) { return r.catalog(); });
    },
    {.name = "labelCatalogProvider"});

const FutureProviderFamily<std::vector<KnifeLabel>, QString> knifeLabelsProvider(
    [](Ref& ref, const QString& knifeId) {
        // The id is captured by value because cachedRead may run the call again after this
        // function has returned.
        return cachedRead(ref, labelsRepositoryProvider,
                          [knifeId](LabelsRepository& r) { return r.forKnife(knifeId); });
    },
    {.name = "knifeLabelsProvider"});

const FutureProvider<std::vector<SubVault>> subVaultsProvider(
    [](Ref& ref) {
        return cachedRead(ref, subVaultsRepositoryProvider, [](SubVaultsRepository& r) { return r.list(); });
    },
    {.name = "subVaultsProvider"});

} // namespace dadav
