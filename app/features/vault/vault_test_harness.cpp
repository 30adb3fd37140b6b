// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_test_harness.h"

#include "core/api/api_providers.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "testing/run_task.h"

namespace dadav::test {

VaultHarness::VaultHarness(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_faults(m_backend->http()) {
    const std::weak_ptr<int> alive = m_alive;
    OfflineCacheHooks cacheHooks{
        .isCurrentUser = signedInMemberCheck(m_backend),
        .isOfflineAccessEnabled =
            [this, alive](const QString& member) {
                return !alive.expired() && m_offlineAccess.value(member, false);
            },
        .notifyChanged =
            [this, alive] {
                if (!alive.expired())
                    ++cacheChanges;
            },
    };
    m_cache = std::make_shared<OfflineCacheStore>(m_dir.path(), std::move(cacheHooks));
    m_outbox = std::make_shared<VaultOutboxStore>(m_dir.path(),
                                                  VaultOutboxHooks{
                                                      .notifyChanged = {},
                                                      .reportUnexpected = {},
                                                  },
                                                  Clock::system(), m_sections);
    m_gate = std::make_shared<OfflineRefreshGate>();
    VaultRepositoryServices services{
        .backend = m_backend,
        .api = std::move(api),
        .cache = m_cache,
        .outbox = m_outbox,
        .gate = m_gate,
        .hooks = {
            .isOnline = [this, alive] { return !alive.expired() && m_online; },
            .raiseOfflineSaveNotice =
                [this, alive] {
                    if (!alive.expired())
                        ++offlineSaveNotices;
                },
            .raiseSyncRejectionNotice =
                [this, alive] {
                    if (!alive.expired())
                        ++syncRejectionNotices;
                },
            .raiseLoanBlockedNotice =
                [this, alive] {
                    if (!alive.expired())
                        ++loanBlockedNotices;
                },
            .publishFlushResult =
                [this, alive](const VaultOutboxFlushResult& r) {
                    if (!alive.expired())
                        published.push_back(r);
                },
        },
        .clock = nullptr,
    };
    m_repo = std::make_unique<VaultRepository>(std::move(services));
}

VaultHarness::~VaultHarness() {
    // Background refreshes the cache started must end before the stores go.
    drainEvents();
}

QString VaultHarness::member() const {
    return signedInUserId(*m_backend).value_or(QString());
}

void VaultHarness::setOfflineAccess(bool on) {
    m_offlineAccess[member()] = on;
}

Json VaultHarness::cached(const QString& key) {
    const auto entry = runTask(m_cache->readJson(member(), key));
    return entry ? entry->data : Json();
}

std::vector<VaultMutation> VaultHarness::queued() {
    return runTask(m_outbox->read(member()));
}

QStringList idsOf(const std::vector<Knife>& knives) {
    QStringList ids;
    for (const auto& k : knives)
        ids << k.id;
    return ids;
}

QStringList idsOf(const Json& rows) {
    QStringList ids;
    for (const auto& r : rows)
        ids << QString::fromStdString(r.at("id").get<std::string>());
    return ids;
}

QString textOf(const Json& row, const char* column) {
    return QString::fromStdString(row.at(column).get<std::string>());
}

std::shared_ptr<ApiClient> apiClientOver(const std::shared_ptr<BackendClient>& backend, const QUrl& site) {
    return apiClientSignedInOn(site.toString(), backend);
}

QString insertKnifeRow(BackendClient& client, Json row) {
    auto query = client.from(QStringLiteral("knives")).insert(std::move(row)).select(QStringLiteral("id"));
    query.single();
    return textOf(runTask(query.execute()).data, "id");
}

Json storedKnifeRow(BackendClient& client, const QString& id) {
    auto query =
        client.from(QStringLiteral("knives")).select(QStringLiteral("*")).eq(QStringLiteral("id"), id);
    query.maybeSingle();
    return runTask(query.execute()).data;
}

void throwStorageRefusal(const QString& message, int status) {
    throw StorageException(message, status);
}

} // namespace dadav::test
