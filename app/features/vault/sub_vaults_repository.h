// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/offline/offline_cache_store.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class BackendClient;

// A named sub-collection of the member's items (a row of `sub_vaults`); an item belongs to at most
// one through its `sub_vault_id`.
struct SubVault {
    QString id;
    QString name;

    // Strict: "id", "user_id", "name" and "created_at" must be texts and "position" a number or
    // null; anything else throws JsonFormatError.
    [[nodiscard]] static SubVault fromJson(const Json& row);

    friend bool operator==(const SubVault&, const SubVault&) = default;
};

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

extern const Provider<std::shared_ptr<SubVaultsRepository>> subVaultsRepositoryProvider;
// Reloads when the member changes and whenever the snapshot cache announces a change.
extern const FutureProvider<std::vector<SubVault>> subVaultsProvider;

} // namespace dadav
