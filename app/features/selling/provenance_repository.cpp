// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/provenance_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_cache_store.h"
#include "data/record_reads.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// The snapshots a claim changes: the collection list and the portfolio summary.
const QString kTransferPath = QStringLiteral("/api/provenance/transfer");
const QString kClaimPath = QStringLiteral("/api/provenance/claim");
const QString kLoansPath = QStringLiteral("/api/loans");
// A claim marks both snapshots in one markStaleTogether() call. The strings have to equal the keys
// the snapshots are stored under, so a change to either key must be repeated here.
const QStringList kClaimStaleKeys{QStringLiteral("vault:list:archived=0:sold=0"),
                                  QStringLiteral("vault:portfolio-summary")};

// `api` and `path` are references held across the wait, so both must live until the task ends; the
// paths passed here are constants of this file. cancelTransfer() is the one caller that fills in
// `expectedUserId`.
QCoro::Task<Json> post(ApiClient& api, const QString& path, Json body,
                       std::optional<QString> expectedUserId = std::nullopt) {
    Json reply = co_await ApiCall::json(
        api, ApiClient::request("POST", path, HttpBody(std::move(body)), expectedUserId));
    // The callers look up members in the reply, so a list or a bare value is turned away here,
    // before any of them reads it. A reply of [] gives "expected an object, got array".
    if (!reply.is_object())
        throw JsonFormatError("", std::string("expected an object, got ") + reply.type_name());
    co_return reply;
}

// One member of a body; outside the coroutines, whose frames cannot hold a literal's array.
Json bodyOf(const char* key, const QString& value) {
    // toStdString() yields UTF-8, the encoding the JSON library expects of its strings.
    Json body = Json::object();
    body[key] = value.toStdString();
    return body;
}

} // namespace

ProvenanceRepository::ProvenanceRepository(std::shared_ptr<BackendClient> backend,
                                           std::shared_ptr<ApiClient> api,
                                           std::shared_ptr<OfflineCacheStore> cache, QString siteOrigin)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_cache(std::move(cache))
    , m_siteOrigin(std::move(siteOrigin)) {}

// The backend pointer and the id are taken by value, so the coroutine keeps its own copies while
// it waits for the server.
QCoro::Task<std::vector<ProvenanceEvent>> readProvenanceChain(std::shared_ptr<BackendClient> backend,
                                                              QString itemId) {
    const QString function = QStringLiteral("provenance_chain");
    const auto query = backend->rpc(function, bodyOf("p_item", itemId));
    const PostgrestResponse response = co_await query.execute();
    co_return provenanceEventsOf(response.data);
}

QCoro::Task<std::optional<ProvenanceClaimPreview>> readProvenanceClaim(std::shared_ptr<BackendClient> backend,
                                                                       QString token) {
    const QString function = QStringLiteral("provenance_lookup_claim");
    const auto query = backend->rpc(function, bodyOf("p_token", token));
    const PostgrestResponse response = co_await query.execute();
    co_return provenancePreviewOf(response.data);
}

// Not a coroutine itself: the returned task holds its own share of the backend and does not refer
// back to this repository.
QCoro::Task<std::vector<ProvenanceEvent>> ProvenanceRepository::chain(QString itemId) {
    return readProvenanceChain(m_backend, std::move(itemId));
}

QCoro::Task<std::optional<ProvenanceClaimPreview>> ProvenanceRepository::lookupClaim(QString token) {
    return readProvenanceClaim(m_backend, std::move(token));
}

// Unlike the two reads, this resumes inside the repository to use `m_siteOrigin`, so the
// repository must outlive the task.
QCoro::Task<ProvenanceTransfer> ProvenanceRepository::transfer(QString knifeId) {
    const Json reply = co_await post(*m_api, kTransferPath, bodyOf("knifeId", knifeId));
    co_return provenanceTransferOf(reply, m_siteOrigin);
}

QCoro::Task<QString> ProvenanceRepository::claim(QString token) {
    const Json reply = co_await post(*m_api, kClaimPath, bodyOf("token", token));
    // Reached only once the post has succeeded: a refused claim, such as a 409, throws above and
    // leaves the snapshots as they were.
    const QString member = requireSignedInUserId(*m_backend);
    co_await m_cache->markStaleTogether(member, kClaimStaleKeys);
    // A missing or null id becomes an empty string and does not undo the claim: {"knifeId":"k9"}
    // gives "k9", {} gives "".
    const Json* knifeId = json::member(reply, "knifeId");
    co_return knifeId && !knifeId->is_null() ? records::jsonTextForm(*knifeId) : QString();
}

void ProvenanceRepository::requireMember(const QString& userId) const {
    if (!m_backend || signedInUserId(*m_backend) != userId)
        throw ApiException(401, QStringLiteral("unauthorized"),
                           QStringLiteral("Sign in to manage this item."));
}

QCoro::Task<void> ProvenanceRepository::cancelTransfer(QString knifeId, QString userId) {
    // Checked before anything is sent, so a call made for another member never reaches the server.
    requireMember(userId);
    Json body = bodyOf("op", QStringLiteral("cancel_transfer"));
    body["knife_id"] = knifeId.toStdString();
    const Json reply = co_await post(*m_api, kLoansPath, std::move(body), userId);
    // The account can change while the post is under way; the outcome is then reported as a 401 to
    // a caller whose member is gone, whatever the server answered.
    requireMember(userId);
    const Json* ok = json::member(reply, "ok");
    // Only the JSON boolean true passes. The type test comes first because get<bool>() throws on a
    // value such as "true".
    if (!ok || !ok->is_boolean() || !ok->get<bool>())
        throw ApiException(503, QStringLiteral("unconfirmed"),
                           QStringLiteral("Could not confirm cancellation. Try again."));
}

} // namespace dadav
