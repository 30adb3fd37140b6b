// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/labels/sub_vaults_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "features/vault/vault_repository.h"

#include <utility>

namespace dadav {

namespace {

// Reads the sub-vault list through the snapshot cache and sends changes straight to the backend. A
// write takes the member from the session, awaits the backend, then marks snapshots stale, so a
// failed request leaves them as they were.
const QString kSubVaultsTable = QStringLiteral("sub_vaults");

QCoro::Task<Json> fetchSubVaults(std::shared_ptr<BackendClient> backend) {
    // No member filter: which rows a member sees is the backend's rule.
    auto query = backend->from(kSubVaultsTable);
    query.select(QStringLiteral("id,user_id,name,position,created_at"))
        .order(QStringLiteral("position"))
        .order(QStringLiteral("name"));
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

} // namespace

SubVaultsRepository::SubVaultsRepository(std::shared_ptr<BackendClient> backend,
                                         std::shared_ptr<OfflineCacheStore> cache)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache)) {}

QCoro::Task<std::vector<SubVault>> SubVaultsRepository::list(bool forceRefresh) {
    const auto member = signedInUserId(*m_backend);
    if (!member)
        co_return std::vector<SubVault>{};
    // The lambda holds its own share of the client, so a fetch does not depend on this repository
    // staying alive.
    OfflineCacheStore::Fetch fetch = [backend = m_backend] { return fetchSubVaults(backend); };
    const Json data = co_await m_cache->getOrFetchJson(kCacheKey, *member, std::move(fetch), forceRefresh);
    // Null data counts as an empty list, while another non-list value is an error. Inside a list,
    // rows that are not objects are skipped.
    if (!data.is_null() && !data.is_array())
        throw JsonFormatError("", "sub-vault snapshot is not a list");
    std::vector<SubVault> out;
    if (data.is_array()) {
        for (const auto& row : data) {
            if (row.is_object())
                out.push_back(SubVault::fromJson(row));
        }
    }
    co_return out;
}

QCoro::Task<void> SubVaultsRepository::create(QString name) {
    // Taken before the first suspension, so the snapshot marked later belongs to the member who
    // began the write, even if the session changes meanwhile.
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kSubVaultsTable);
    query.insert(Json{{"user_id", member.toStdString()}, {"name", name.trimmed().toStdString()}});
    co_await query.execute();
    co_await m_cache->markStale(member, kCacheKey);
}

QCoro::Task<void> SubVaultsRepository::rename(QString id, QString name) {
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kSubVaultsTable);
    query.update(Json{{"name", name.trimmed().toStdString()}}).eq(QStringLiteral("id"), id);
    co_await query.execute();
    // The id and position are unchanged, so just the list is marked here.
    co_await m_cache->markStale(member, kCacheKey);
}

QCoro::Task<void> SubVaultsRepository::remove(QString id) {
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kSubVaultsTable);
    query.remove().eq(QStringLiteral("id"), id);
    co_await query.execute();
    // Three snapshots go stale in one call, after the delete has succeeded.
    QStringList keys{kCacheKey, VaultRepository::kActiveListKey, VaultRepository::kSoldListKey};
    co_await m_cache->markStaleTogether(member, std::move(keys));
}

} // namespace dadav
