// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/curator/curator_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_failure.h"
#include "core/async/timeout.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/http/http_errors.h"
#include "core/http/http_stream.h"
#include "core/offline/offline_cache_store.h"

#include <nlohmann/json.hpp>

#include <QUrl>

namespace dadav {

namespace {

// A free coroutine holding its client, so that the generator outlives the repository it came from.
QCoro::AsyncGenerator<AskChunk> askStream(std::shared_ptr<ApiClient> api, HttpRequest request) {
    std::unique_ptr<HttpStream> stream;
    try {
        stream = co_await api->http().openStream(std::move(request));
    } catch (...) {
        rethrowAsApiFailure(std::current_exception());
    }
    AskAnswerReader reader;
    for (;;) {
        std::optional<QByteArray> piece;
        try {
            piece = co_await stream->nextChunk();
        } catch (...) {
            rethrowAsApiFailure(std::current_exception());
        }
        if (!piece)
            break;
        co_yield reader.read(*piece);
    }
    co_yield reader.finish();
}

Json objectBody(Json body) {
    if (!body.is_object())
        throw JsonFormatError("", "expected a JSON object");
    return body;
}

} // namespace

Json curatorQuestionBody(const CuratorQuestion& question) {
    Json history = Json::array();
    for (const CuratorTurn& turn : question.history)
        history.push_back(Json{{"role", turn.role.toStdString()}, {"content", turn.content.toStdString()}});
    Json body = Json::object();
    body["question"] = question.question.toStdString();
    body["history"] = std::move(history);
    body["high"] = question.high;
    body["subVault"] = question.subVault.toStdString();
    if (!question.labelIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString& id : question.labelIds)
            ids.push_back(id.toStdString());
        body["labelIds"] = std::move(ids);
    }
    return body;
}

CuratorRepository::CuratorRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<BackendClient> backend,
                                     std::shared_ptr<OfflineCacheStore> cache)
    : m_api(std::move(api))
    , m_backend(std::move(backend))
    , m_cache(std::move(cache)) {}

QCoro::AsyncGenerator<AskChunk> CuratorRepository::ask(CuratorQuestion question) const {
    HttpRequest request =
        ApiClient::request("POST", QStringLiteral("/api/vault/ask"), curatorQuestionBody(question));
    request.headers.set("Accept", "text/plain");
    return askStream(m_api, std::move(request));
}

QCoro::Task<Json> CuratorRepository::assess() const {
    const auto api = m_api;
    Json body = Json::object();
    body["high"] = false;
    HttpRequest request = ApiClient::request("POST", QStringLiteral("/api/vault/assess"), std::move(body));
    Json answer = co_await ApiCall::json(*api, std::move(request));
    co_return objectBody(std::move(answer));
}

QCoro::Task<Json> CuratorRepository::valueKnife(QString itemId) const {
    const auto api = m_api;
    const auto backend = m_backend;
    const auto cache = m_cache;
    // The id is one path segment, whatever it holds.
    const QString path = QStringLiteral("/api/knives/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(itemId)) + QStringLiteral("/value");
    Json answer = co_await ApiCall::json(*api, ApiClient::request("POST", path));
    answer = objectBody(std::move(answer));
    if (const std::optional<QString> member = signedInUserId(*backend)) {
        QStringList keys;
        keys << QStringLiteral("vault:knife:") + itemId << QStringLiteral("vault:list:archived=0:sold=0")
             << QStringLiteral("vault:portfolio-summary");
        co_await cache->markStaleTogether(*member, std::move(keys));
    }
    co_return answer;
}

} // namespace dadav
