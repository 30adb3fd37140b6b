// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/labels/sub_vaults_offline_part.h"

#include "core/state/provider_container.h"
#include "features/labels/labels_providers.h"
#include "features/labels/sub_vaults_repository.h"

namespace dadav {

namespace {

// Plugs the sub-vault list into the offline refresh: the provider builds a part around the shared
// repository, read() fills the snapshot, and keptKeys() reports its cache key.
class SubVaultsOfflinePart final : public OfflineRunPart<Knife> {
public:
    explicit SubVaultsOfflinePart(std::shared_ptr<SubVaultsRepository> subVaults)
        : m_subVaults(std::move(subVaults)) {}

    // Forces the fetch, so a fresh snapshot is not simply served again; the list is dropped
    // because the cache entry is what counts.
    QCoro::Task<void> read() override { (void)co_await m_subVaults->list(true); }

    OfflineKeptKeys keptKeys() override {
        return {1, [](QSet<QString>& kept) { kept.insert(SubVaultsRepository::kCacheKey); }};
    }

private:
    std::shared_ptr<SubVaultsRepository> m_subVaults;
};

} // namespace

const Provider<OfflineRunPartFactory<Knife>> subVaultsOfflinePartProvider(
    offlineRunPartBuild<Knife>([](const Ref& ref, const QString&) {
        return std::make_unique<SubVaultsOfflinePart>(ref.read(subVaultsRepositoryProvider));
    }),
    {.name = "subVaultsOfflinePartProvider"});

} // namespace dadav
