// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/selling/provenance_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;
class OfflineCacheStore;

// The two reads on their own, for the providers, which need no web-API client.
QCoro::Task<std::vector<ProvenanceEvent>> readProvenanceChain(std::shared_ptr<BackendClient> backend,
                                                              QString itemId);
QCoro::Task<std::optional<ProvenanceClaimPreview>> readProvenanceClaim(std::shared_ptr<BackendClient> backend,
                                                                       QString token);

// An item's ownership record and its hand-offs: reads through the backend's two procedures,
// hand-off, claim and cancellation through the web API. Web-API failures arrive as ApiException;
// a reply of the wrong shape fails with JsonFormatError.
class ProvenanceRepository final {
public:
    // `siteOrigin` places hand-off links that the server answers as a path.
    ProvenanceRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                         std::shared_ptr<OfflineCacheStore> cache, QString siteOrigin);
    ProvenanceRepository(const ProvenanceRepository&) = delete;
    ProvenanceRepository& operator=(const ProvenanceRepository&) = delete;

    QCoro::Task<std::vector<ProvenanceEvent>> chain(QString itemId);
    // Answers signed-out callers too; none for a link that does not exist.
    QCoro::Task<std::optional<ProvenanceClaimPreview>> lookupClaim(QString token);
    QCoro::Task<ProvenanceTransfer> transfer(QString knifeId);
    // The id of the item now in the claimer's vault (empty when the reply names none). Needs a
    // signed-in member: the collection list and portfolio summary are marked stale for them.
    QCoro::Task<QString> claim(QString token);
    // Expires the item's unclaimed links. Refused (401) unless `userId` is signed in before and
    // after the call; anything but {"ok": true} fails as unconfirmed (503).
    QCoro::Task<void> cancelTransfer(QString knifeId, QString userId);

private:
    void requireMember(const QString& userId) const;

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<OfflineCacheStore> m_cache;
    QString m_siteOrigin;
};

} // namespace dadav
