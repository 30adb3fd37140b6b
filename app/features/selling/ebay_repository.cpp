// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ebay_repository.h"

#include "core/api/api_client.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Sends the member's eBay requests to the web API and turns each reply that is needed into a
// record. The one read is a plain GET, while the writes go through ebayPost(), which attaches the
// user id they are meant for. Setup, draft and publish share one path and differ by the "action"
// in their body. Failures pass through to the caller, except for two refusals that connection()
// returns as states.
const QString kPoliciesPath = QStringLiteral("/api/ebay/policies");
const QString kListPath = QStringLiteral("/api/ebay/list");
const QString kDisconnectPath = QStringLiteral("/api/ebay/disconnect");

// Takes its arguments by value so that the coroutine owns them: references could dangle once it
// suspends. The shared pointer also keeps the client alive until the reply is in.
QCoro::Task<Json> ebayPost(std::shared_ptr<ApiClient> api, QString path, HttpBody body,
                           QString expectedUserId) {
    co_return co_await ApiCall::json(*api, ApiClient::request("POST", path, std::move(body), expectedUserId));
}

} // namespace

EbayRepository::EbayRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<EbayConnectionState> EbayRepository::connection() {
    // A copy held by the coroutine, so the client outlives the request even if the repository is
    // destroyed while it waits.
    const auto api = m_api;
    // Declared outside the try block so that the handler covers only the call; the reply is parsed
    // after it.
    Json reply;
    try {
        reply = co_await ApiCall::json(*api, ApiClient::request("GET", kPoliciesPath));
    } catch (const ApiException& failure) {
        // Status and error code must both match: a 409 with "conflict" is raised like any other
        // failure.
        if (failure.status() == 409 && failure.error() == u"not_connected")
            co_return EbayConnectionState::unconnected();
        if (failure.status() == 503 && failure.error() == u"not_configured")
            co_return EbayConnectionState::switchedOff();
        // Rethrows the caught exception itself, so callers see its status, code and message
        // unchanged.
        throw;
    }
    co_return EbayConnectionState::fromJson(reply);
}

QCoro::Task<EbaySetupResult> EbayRepository::setup(QString addressLine1, QString city,
                                                   QString stateOrProvince, QString postalCode,
                                                   QString countryCode, QString knifeId,
                                                   QString expectedUserId) {
    Json body = Json::object();
    // The repository tests compare the body as exact text, so moving one of these assignments
    // makes them fail.
    body["knifeId"] = knifeId.toStdString();
    body["action"] = "setup";
    body["addressLine1"] = addressLine1.toStdString();
    body["city"] = city.toStdString();
    body["stateOrProvince"] = stateOrProvince.toStdString();
    body["postalCode"] = postalCode.toStdString();
    body["countryCode"] = countryCode.toStdString();
    const Json reply = co_await ebayPost(m_api, kListPath, std::move(body), std::move(expectedUserId));
    co_return EbaySetupResult::fromJson(reply);
}

Json ebayDraftBody(const EbayDraftInput& input) {
    Json body = Json::object();
    body["knifeId"] = input.knifeId.toStdString();
    body["action"] = "draft";
    body["exportPrivatePhotos"] = true;
    // The price is a double, so 120 is sent as 120.0.
    body["price"] = input.price;
    if (input.weightOz)
        body["weightOz"] = *input.weightOz;
    // A text of only spaces leaves the key out, and any other is sent trimmed: " Multi-Tool "
    // becomes "Multi-Tool".
    if (input.typeAspect && !input.typeAspect->trimmed().isEmpty())
        body["typeAspect"] = input.typeAspect->trimmed().toStdString();
    if (!input.notes.trimmed().isEmpty())
        body["notes"] = input.notes.trimmed().toStdString();
    // Ids are tested for emptiness only and sent exactly as given, without the trimming the texts
    // above get.
    const auto addId = [&](const char* key, const std::optional<QString>& id) {
        if (id && !id->isEmpty())
            body[key] = id->toStdString();
    };
    addId("fulfillmentPolicyId", input.fulfillmentPolicyId);
    addId("paymentPolicyId", input.paymentPolicyId);
    addId("returnPolicyId", input.returnPolicyId);
    addId("merchantLocationKey", input.merchantLocationKey);
    return body;
}

QCoro::Task<EbayDraft> EbayRepository::createDraft(EbayDraftInput input, QString expectedUserId) {
    const Json reply = co_await ebayPost(m_api, kListPath, ebayDraftBody(input), std::move(expectedUserId));
    co_return EbayDraft::fromJson(reply);
}

QCoro::Task<EbayPublishResult> EbayRepository::publish(QString knifeId, QString offerId,
                                                       QString expectedUserId) {
    Json body = Json::object();
    body["knifeId"] = knifeId.toStdString();
    body["action"] = "publish";
    body["offerId"] = offerId.toStdString();
    const Json reply = co_await ebayPost(m_api, kListPath, std::move(body), std::move(expectedUserId));
    co_return EbayPublishResult::fromJson(reply);
}

QCoro::Task<void> EbayRepository::disconnect(QString expectedUserId) {
    (void)co_await ebayPost(m_api, kDisconnectPath, HttpBody{}, std::move(expectedUserId));
}

} // namespace dadav
