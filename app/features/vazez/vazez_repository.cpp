// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/vazez_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/errors/errors.h"
#include "core/http/http_client.h"
#include "core/http/image_download.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Turns pictures, titles and links into JSON POSTs and the answers into typed records. Each
// repository method first obtains the client, so with a null one the StateError surfaces when the
// task is awaited and nothing is sent. It then builds a body, awaits postVazez and hands the
// object to the record's fromJson. Failures pass through to the caller except in price, which
// turns one error code into a quote. Picture downloads go round the API client altogether.
ApiClient& requireVazezApi(const std::shared_ptr<ApiClient>& api) {
    if (!api)
        throw StateError(QStringLiteral("The web API is not configured."));
    return *api;
}

// Path and body are taken by value so that they live in the coroutine frame across the await;
// `api` is a reference and must outlive it.
QCoro::Task<Json> postVazez(ApiClient& api, QString path, Json body) {
    Json answer = co_await ApiCall::json(api, ApiClient::request("POST", path, std::move(body)));
    if (!answer.is_object())
        throw JsonFormatError("", "expected an object");
    co_return answer;
}

} // namespace

VazezRepository::VazezRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<VazezIdentity> VazezRepository::identify(QByteArray jpeg, std::optional<QString> hint,
                                                     std::optional<QString> platform) {
    ApiClient& api = requireVazezApi(m_api);
    Json body = Json::object();
    body["frameDataUrl"] = toStdString(vazezFrameDataUrl(jpeg));
    body["deep"] = false;
    body["platform"] = toStdString(platform.value_or(QStringLiteral("desktop")));
    // A hint that vazezHint reduces to none is left out of the body rather than sent empty.
    if (const std::optional<QString> sent = vazezHint(hint))
        body["hint"] = toStdString(*sent);
    const Json answer = co_await postVazez(api, QStringLiteral("/api/live/identify"), std::move(body));
    co_return VazezIdentity::fromJson(answer);
}

QCoro::Task<VazezQuote> VazezRepository::price(QString rawTitle) {
    ApiClient& api = requireVazezApi(m_api);
    Json body = Json::object();
    body["rawTitle"] = toStdString(rawTitle.trimmed());
    body["mode"] = "market";
    body["platform"] = "desktop";
    Json answer;
    try {
        answer = co_await postVazez(api, QStringLiteral("/api/live/prices"), std::move(body));
    } catch (const ApiException& e) {
        if (e.error() != QStringLiteral("service_unavailable"))
            throw;
        // The code is set first and the body's own "error" skipped, so fromJson sees exactly
        // "service_unavailable" while extras such as "message" survive. Without an object body,
        // the code alone is passed on.
        Json unavailable = Json::object();
        unavailable["error"] = "service_unavailable";
        if (e.body() && e.body()->is_object())
            for (const auto& [key, value] : e.body()->items())
                if (key != "error")
                    unavailable[key] = value;
        co_return VazezQuote::fromJson(unavailable);
    }
    co_return VazezQuote::fromJson(answer);
}

QCoro::Task<std::optional<VazezResolved>> VazezRepository::resolveUrl(QString url) {
    ApiClient& api = requireVazezApi(m_api);
    Json body = Json::object();
    body["url"] = toStdString(url);
    const Json answer = co_await postVazez(api, QStringLiteral("/api/live/resolve"), std::move(body));
    co_return VazezResolved::fromJson(answer);
}

const Provider<std::shared_ptr<VazezRepository>> vazezRepositoryProvider(
    [](Ref& ref) { return std::make_shared<VazezRepository>(ref.watch(apiClientProvider)); },
    {.name = "vazezRepositoryProvider"});

QCoro::Task<QByteArray> downloadVazezPicture(QString url) {
    HttpClientOptions plain;
    plain.receiveTimeout = std::chrono::seconds(8);
    // The client is owned by this coroutine's frame, so the reference given to the download stays
    // valid until the await below ends.
    auto client = std::make_unique<HttpClient>(plain);
    auto fetching = downloadImageBytes(*client, QUrl(url, QUrl::StrictMode));
    co_return co_await std::move(fetching);
}

} // namespace dadav
