// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/refresh_jobs.h"
#include "features/labels/labels_providers.h"
#include "features/labels/labels_repository.h"
#include "features/labels/sub_vaults_repository.h"

namespace dadav {

namespace {

// Describes each screen's share of a refresh in three pieces: cache jobs that read through the
// repository with forceRefresh set, a step that invalidates the providers showing that data, and
// live jobs that re-run them. The jobs hold their repository by shared_ptr and so keep it alive,
// but they hold the container by reference, so it must outlive the part.
RefreshPart labelsOverviewPart(ProviderContainer& container) {
    const auto labels = container.read(labelsRepositoryProvider);
    return {
        .cacheJobs = {forcedJob([labels](GateContext) { return labels->catalog(true); })},
        .invalidate = [&container] { container.invalidate(labelCatalogProvider); },
        .liveJobs = {rerunJob(container, labelCatalogProvider)},
    };
}

RefreshPart subVaultsOverviewPart(ProviderContainer& container) {
    const auto subVaults = container.read(subVaultsRepositoryProvider);
    return {
        .cacheJobs = {forcedJob([subVaults](GateContext) { return subVaults->list(true); })},
        .invalidate = [&container] { container.invalidate(subVaultsProvider); },
        .liveJobs = {rerunJob(container, subVaultsProvider)},
    };
}

// An item's page shows two snapshots, the catalog and the item's own labels, so each of the three
// pieces names both. A snapshot added to the page has to be added to all three. The id is copied
// into the jobs, which outlive this call.
RefreshPart knifeLabelsPart(ProviderContainer& container, QString knifeId) {
    const auto labels = container.read(labelsRepositoryProvider);
    return {
        .cacheJobs = {forcedJob([labels](GateContext) { return labels->catalog(true); }),
                      forcedJob([labels, knifeId](GateContext) { return labels->forKnife(knifeId, true); })},
        .invalidate =
            [&container, knifeId] {
                container.invalidate(labelCatalogProvider);
                container.invalidate(knifeLabelsProvider(knifeId));
            },
        .liveJobs = {rerunJob(container, labelCatalogProvider),
                     rerunJob(container, knifeLabelsProvider(knifeId))},
    };
}

} // namespace

const Provider<RefreshOffer<>>
    labelsOverviewRefreshPartProvider([](Ref&) { return RefreshOffer<>(labelsOverviewPart); },
                                      {.name = "labelsOverviewRefreshPartProvider"});
const Provider<RefreshOffer<>>
    subVaultsOverviewRefreshPartProvider([](Ref&) { return RefreshOffer<>(subVaultsOverviewPart); },
                                         {.name = "subVaultsOverviewRefreshPartProvider"});
// This offer takes the item id as an argument, so one provider serves the pages of all items.
const Provider<RefreshOffer<QString>>
    knifeLabelsRefreshPartProvider([](Ref&) { return RefreshOffer<QString>(knifeLabelsPart); },
                                   {.name = "knifeLabelsRefreshPartProvider"});

} // namespace dadav
