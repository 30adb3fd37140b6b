// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/offline/offline_cache_store.h"
#include "features/vault/vault_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class BackendClient;

// The member's sub-vaults: read through the snapshot cache, written straight to the backend.
class SubVaultsRepository final {
public:
    static inline const QString kCacheKey = QStringLiteral("vault:sub-vaults");

    SubVaultsRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<OfflineCacheStore> cache);

    // Highest position first, then by name descending; empty when signed out.
    QCoro::Task<std::vector<SubVault>> list(bool forceRefresh = false);
    // Names are trimmed; no length limit is set here.
    QCoro::Task<void> create(QString name);
    QCoro::Task<void> rename(QString id, QString name);
    // The collection lists carry each item's sub-vault, so they go stale too.
    QCoro::Task<void> remove(QString id);

private:
    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<OfflineCacheStore> m_cache;
};

} // namespace dadav
