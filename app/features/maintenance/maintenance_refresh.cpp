// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/refresh_jobs.h"
#include "features/inbox/inbox_repository.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/maintenance_repository.h"

namespace dadav {

namespace {

// Describes the refresh of one item: forced repository reads as cache jobs, invalidation and
// reruns of the two item providers, and a last step that invalidates the inbox counts. The cache
// jobs share ownership of the repository, but the callbacks hold the container by reference, so it
// must outlive them.
RefreshPart maintenancePart(ProviderContainer& container, QString knifeId) {
    const auto maintenance = container.read(maintenanceRepositoryProvider);
    return {
        .cacheJobs =
            {forcedJob([maintenance, knifeId](GateContext) { return maintenance->reminders(knifeId, true); }),
             forcedJob([maintenance, knifeId](GateContext) { return maintenance->log(knifeId, true); })},
        .invalidate =
            [&container, knifeId] {
                container.invalidate(maintenanceRemindersProvider(knifeId));
                container.invalidate(maintenanceLogProvider(knifeId));
            },
        .liveJobs = {rerunJob(container, maintenanceRemindersProvider(knifeId)),
                     rerunJob(container, maintenanceLogProvider(knifeId))},
        .after = [&container] { container.invalidate(inboxCountsProvider); },
    };
}

} // namespace

// Hands out the function itself; the repository is read only when the offer is called with a
// container.
const Provider<RefreshOffer<QString>>
    maintenanceRefreshPartProvider([](Ref&) { return RefreshOffer<QString>(maintenancePart); },
                                   {.name = "maintenanceRefreshPartProvider"});

} // namespace dadav
