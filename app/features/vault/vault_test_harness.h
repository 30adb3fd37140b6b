// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test equipment: a VaultRepository over one backend client, with its own snapshot cache, outbox
// and refresh gate in a throw-away folder, a switchable online state and Offline access setting,
// counted notices, and faults injected into the backend client's HTTP traffic (HttpFaults).

#include "core/backend/backend_client.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_refresh_gate.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_repository.h"
#include "testing/http_faults.h"
#include "testing/temp_dir.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace dadav::test {

class VaultHarness final {
public:
    // Over a client of the local backend (or any client); `api` may be null.
    explicit VaultHarness(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api = nullptr);
    ~VaultHarness();
    VaultHarness(const VaultHarness&) = delete;
    VaultHarness& operator=(const VaultHarness&) = delete;

    [[nodiscard]] VaultRepository& repo() { return *m_repo; }
    [[nodiscard]] BackendClient& backend() { return *m_backend; }
    [[nodiscard]] OfflineCacheStore& cache() { return *m_cache; }
    // The same cache, for repositories that keep their own handle on it.
    [[nodiscard]] std::shared_ptr<OfflineCacheStore> sharedCache() const { return m_cache; }
    [[nodiscard]] VaultOutboxStore& outbox() { return *m_outbox; }
    [[nodiscard]] OfflineRefreshGate& gate() { return *m_gate; }
    // The same outbox and gate, for repositories of other features over these stores.
    [[nodiscard]] std::shared_ptr<VaultOutboxStore> sharedOutbox() const { return m_outbox; }
    [[nodiscard]] std::shared_ptr<OfflineRefreshGate> sharedGate() const { return m_gate; }
    // The signed-in member's id; empty when signed out.
    [[nodiscard]] QString member() const;

    void setOnline(bool online) { m_online = online; }
    // Offline access for the signed-in member (off until set).
    void setOfflineAccess(bool on);
    void setOfflineAccess(const QString& member, bool on) { m_offlineAccess[member] = on; }

    // The faults of the backend client's HTTP traffic (see HttpFaults).
    void failRequests(bool fail) { m_faults.failRequests(fail); }
    void loseNextAnswer(const QByteArray& method, const QString& path) {
        m_faults.loseNextAnswer(method, path);
    }
    [[nodiscard]] const QStringList& sentRequests() const { return m_faults.sentRequests(); }
    void clearSentRequests() { m_faults.clearSentRequests(); }
    [[nodiscard]] int sentCount(const QString& prefix) const { return m_faults.sentCount(prefix); }

    // The cached data under `key` for the signed-in member, or null.
    [[nodiscard]] Json cached(const QString& key);
    [[nodiscard]] std::vector<VaultMutation> queued();

    int offlineSaveNotices = 0;
    int syncRejectionNotices = 0;
    int loanBlockedNotices = 0;
    int cacheChanges = 0;
    std::vector<VaultOutboxFlushResult> published;

private:
    // The stores and repository can outlive the harness in a coroutine a late answer resumes (a test
    // that failed or timed out); their hooks check this before they touch the harness.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::shared_ptr<BackendClient> m_backend;
    HttpFaults m_faults;
    TempDir m_dir;
    VaultOutboxSections m_sections;
    bool m_online = true;
    QMap<QString, bool> m_offlineAccess;
    std::shared_ptr<OfflineCacheStore> m_cache;
    std::shared_ptr<VaultOutboxStore> m_outbox;
    std::shared_ptr<OfflineRefreshGate> m_gate;
    std::unique_ptr<VaultRepository> m_repo;
};

// The text under `column` of a row that the test knows holds one.
// The scripted server's paths of the two item tables.
inline const QString kKnives = QStringLiteral("/rest/v1/knives");
inline const QString kPhotos = QStringLiteral("/rest/v1/knife_photos");

[[nodiscard]] QString textOf(const Json& row, const char* column);
// The items' ids, in order; and the "id" of each row.
[[nodiscard]] QStringList idsOf(const std::vector<Knife>& knives);
[[nodiscard]] QStringList idsOf(const Json& rows);
// A web-API client at `site` that signs its calls as the member signed in on `backend`.
[[nodiscard]] std::shared_ptr<ApiClient> apiClientOver(const std::shared_ptr<BackendClient>& backend,
                                                       const QUrl& site);

// Inserts one `knives` row for the client's member and answers its id.
QString insertKnifeRow(BackendClient& client, Json row);
// The item's row ("*") as the backend holds it for the client's member, or null.
[[nodiscard]] Json storedKnifeRow(BackendClient& client, const QString& id);

// The storage's refusal of a write with `message`, for screens' tests, which reach no backend types.
[[noreturn]] void throwStorageRefusal(const QString& message, int status = 409);

} // namespace dadav::test
