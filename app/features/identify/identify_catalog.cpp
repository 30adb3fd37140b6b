// SPDX-License-Identifier: GPL-3.0-or-later
// The item editor's two assists: a draft read from a product link, and the reference catalogue's
// search.
#include "core/api/api_client.h"
#include "core/errors/errors.h"
#include "features/identify/identify_replies.h"
#include "features/identify/identify_repository.h"

#include <QUrl>

namespace dadav {

namespace {

using identify_replies::objectOrNone;
using identify_replies::objectReply;
using identify_replies::textForm;

// Implements the link import and the catalogue search: each builds a request, awaits the reply and
// turns its JSON into typed results. Refused imports are reworded for the member on their way out,
// while refused searches leave as they came. A reply of the wrong shape ends in a type error, not
// in an empty result. Both methods pass through this check before they use the client.
ApiClient& requireCatalogApi(const std::shared_ptr<ApiClient>& api) {
    if (!api)
        throw StateError(QStringLiteral("The web API is not configured."));
    return *api;
}

// A missing key and an explicit null both give none. Other values go through textForm, so a model
// sent as 940 becomes "940".
std::optional<QString> textFormOrNone(const Json& object, std::string_view key) {
    const Json* value = json::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return textForm(*value);
}

// A refused import in the member's words; the status and error code stay for callers that tell
// them apart.
ApiException importRefusal(const ApiException& e) {
    // The server's own sentence stays for statuses the switch does not name, such as 503.
    QString message = e.message();
    switch (e.status()) {
    case 402:
        message = QStringLiteral("You're out of credits.");
        break;
    case 429:
        message = QStringLiteral("Slow down a moment.");
        break;
    case 400:
        message = QStringLiteral("That doesn't look like a valid product link.");
        break;
    default:
        break;
    }
    return ApiException(e.status(), e.error(), message);
}

} // namespace

CatalogResult CatalogResult::fromJson(const Json& object) {
    objectReply(object, "catalog result");
    CatalogResult result;
    result.brand = textFormOrNone(object, "brand").value_or(QString());
    result.model = textFormOrNone(object, "model").value_or(QString());
    result.variant = textFormOrNone(object, "variant");
    result.imageUrl = textFormOrNone(object, "image_url");
    result.draft = objectOrNone(object, "draft").value_or(Json::object());
    return result;
}

QCoro::Task<IdentifyResult> IdentifyRepository::importFromUrl(QString url) {
    ApiClient& api = requireCatalogApi(m_api);
    Json body = Json::object();
    body["url"] = toStdString(url);
    Json reply;
    try {
        reply = co_await ApiCall::json(
            api, ApiClient::request("POST", QStringLiteral("/api/vault/import-url"), std::move(body)));
    } catch (const ApiException& e) {
        throw importRefusal(e);
    }
    objectReply(reply, "import from a link");
    // Just three fields are filled from the reply. A confidence sent along is not read, so the
    // result keeps its default there.
    IdentifyResult result;
    result.identified = json::flag(reply, "identified");
    result.reason = json::textOrNull(reply, "reason");
    result.draft = objectOrNone(reply, "draft");
    co_return result;
}

QCoro::Task<std::vector<CatalogResult>> IdentifyRepository::searchCatalog(QString text) {
    const QString query = text.trimmed();
    // Counted after trimming and before the client is required: " p " gives an empty list with no
    // request, even when no API is configured.
    if (query.size() < 2)
        co_return std::vector<CatalogResult>{};
    ApiClient& api = requireCatalogApi(m_api);
    HttpRequest request = ApiClient::request("GET", QStringLiteral("/api/catalog/search"));
    // Percent-encoded whole, so that "&" or "+" in a model name stays part of the text.
    request.url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(query)),
                         QUrl::TolerantMode);
    const Json reply = co_await ApiCall::json(api, std::move(request));
    objectReply(reply, "catalog search");
    std::vector<CatalogResult> results;
    // A missing or null list means no hits; a value of another type is an error.
    const Json* list = json::member(reply, "results");
    if (!list || list->is_null())
        co_return results;
    if (!list->is_array())
        throw JsonFormatError("results", "must be a list");
    results.reserve(list->size());
    // The server's order is kept. One malformed entry throws and gives up the whole search rather
    // than leaving a gap.
    for (const Json& each : *list)
        results.push_back(CatalogResult::fromJson(each));
    co_return results;
}

} // namespace dadav
