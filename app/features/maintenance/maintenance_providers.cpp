// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_providers.h"

#include "core/api/api_providers.h"
#include "core/offline/cached_read.h"
#include "features/maintenance/maintenance_repository.h"

#include <nlohmann/json.hpp>

namespace dadav {

// Wires the maintenance repository and its reads into the provider graph. The repository is built
// from the watched backend, API client and cache store, and the three reads hand its provider to
// cachedRead together with a callback that picks the repository method. The reads by item are
// families keyed by the item's id, and only the activity read asks for autoDispose.
const Provider<std::shared_ptr<MaintenanceRepository>> maintenanceRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<MaintenanceRepository>(
            ref.watch(supabaseProvider), ref.watch(apiClientProvider), ref.watch(offlineCacheStoreProvider));
    },
    {.name = "maintenanceRepositoryProvider"});

const FutureProviderFamily<std::vector<Reminder>, QString> maintenanceRemindersProvider(
    [](Ref& ref, const QString& knifeId) {
        // The callback takes its own copy of the id, so it does not depend on the builder's
        // reference parameter when it runs later.
        return cachedRead(ref, maintenanceRepositoryProvider,
                          [knifeId](MaintenanceRepository& r) { return r.reminders(knifeId); });
    },
    {.name = "maintenanceRemindersProvider"});

const FutureProviderFamily<std::vector<Json>, QString> maintenanceLogProvider(
    [](Ref& ref, const QString& knifeId) {
        return cachedRead(ref, maintenanceRepositoryProvider,
                          [knifeId](MaintenanceRepository& r) { return r.log(knifeId); });
    },
    {.name = "maintenanceLogProvider"});

const FutureProvider<Json> maintenanceActivityProvider(
    [](Ref& ref) {
        return cachedRead(ref, maintenanceRepositoryProvider,
                          [](MaintenanceRepository& r) { return r.activity(); });
    },
    {.name = "maintenanceActivityProvider", .autoDispose = true});

// Left as built here, the slot is unbound and carries only the provider's name.
const Provider<RefreshSlot<QString>>
    maintenanceRefreshProvider([](Ref&) { return unboundRefreshSlot<QString>("maintenanceRefreshProvider"); },
                               {.name = "maintenanceRefreshProvider"});

} // namespace dadav
