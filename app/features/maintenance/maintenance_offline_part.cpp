// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_offline_part.h"

#include "core/state/provider_container.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/maintenance_repository.h"

namespace dadav {

namespace {

// Fetches the reminders and log of a collection's items in an offline run, then names the cache
// keys to keep for them. The two calls share the id list, so follow must run before keptKeys,
// which hands the list on. The provider at the end builds a new part around the shared repository.
class MaintenanceOfflinePart final : public OfflineRunPart<Knife> {
public:
    explicit MaintenanceOfflinePart(std::shared_ptr<MaintenanceRepository> maintenance)
        : m_maintenance(std::move(maintenance)) {}

    QCoro::Task<void> follow(Collection& collection) override {
        m_ids = collection.ids;
        if (m_ids)
            co_await m_maintenance->prefetchForKnives(*m_ids);
    }

    OfflineKeptKeys keptKeys() override {
        // Two keys per item, so 3 items give 6. The count is taken before the closure moves the
        // list out; afterwards the part holds no ids until it follows a collection again.
        const qsizetype count = qsizetype(m_ids ? m_ids->size() * 2 : 0);
        return {count, [ids = std::move(m_ids)](QSet<QString>& kept) {
                    if (!ids)
                        return;
                    for (const QString& id : *ids) {
                        kept.insert(MaintenanceRepository::remindersKey(id));
                        kept.insert(MaintenanceRepository::logKey(id));
                    }
                }};
    }

private:
    std::shared_ptr<MaintenanceRepository> m_maintenance;
    std::shared_ptr<const std::vector<QString>> m_ids;
};

} // namespace

const Provider<OfflineRunPartFactory<Knife>> maintenanceOfflinePartProvider(
    offlineRunPartBuild<Knife>([](const Ref& ref, const QString&) {
        return std::make_unique<MaintenanceOfflinePart>(ref.read(maintenanceRepositoryProvider));
    }),
    {.name = "maintenanceOfflinePartProvider"});

} // namespace dadav
