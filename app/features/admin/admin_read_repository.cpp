// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/admin_read_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"

namespace dadav {

namespace {

const QString kSubscriptions = QStringLiteral("/api/admin/pnl/subscriptions");

} // namespace

AdminReadRepository::AdminReadRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<Json> adminApiObject(ApiClient& api, QByteArray method, QString path, Json body) {
    HttpBody sent;
    if (!body.is_null())
        sent = std::move(body);
    Json answer = co_await ApiCall::json(api, ApiClient::request(std::move(method), path, std::move(sent)));
    if (!answer.is_object())
        throw JsonFormatError("", "The answer is not a JSON object.");
    co_return answer;
}

QCoro::Task<Json> AdminReadRepository::read(QString path) {
    return adminApiObject(*m_api, "GET", std::move(path), Json());
}

QCoro::Task<Json> AdminReadRepository::post(QString path, Json body) {
    return adminApiObject(*m_api, "POST", std::move(path), std::move(body));
}

QCoro::Task<Json> AdminReadRepository::patch(Json body) {
    return adminApiObject(*m_api, "PATCH", kSubscriptions, std::move(body));
}

QCoro::Task<Json> AdminReadRepository::remove(Json body) {
    return adminApiObject(*m_api, "DELETE", kSubscriptions, std::move(body));
}

const Provider<std::shared_ptr<AdminReadRepository>> adminReadRepositoryProvider(
    [](Ref& ref) { return std::make_shared<AdminReadRepository>(ref.watch(apiClientProvider)); },
    {.name = "adminReadRepositoryProvider"});

const FutureProviderFamily<Json, QString> adminReadProvider(
    [](Ref& ref, const QString& path) {
        return memberRead(ref, adminReadRepositoryProvider, &AdminReadRepository::read, path);
    },
    {.name = "adminReadProvider", .autoDispose = true});

} // namespace dadav
