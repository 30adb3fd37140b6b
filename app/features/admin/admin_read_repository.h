// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace dadav {

class ApiClient;

// The business tools' gateway to the web API's admin report paths: each call answers the JSON
// object sent back (anything else is a type failure). Caches and retries nothing.
class AdminReadRepository final {
public:
    explicit AdminReadRepository(std::shared_ptr<ApiClient> api);

    [[nodiscard]] QCoro::Task<Json> read(QString path);
    [[nodiscard]] QCoro::Task<Json> post(QString path, Json body);
    // PATCH and DELETE of "/api/admin/pnl/subscriptions", the object in the request body.
    [[nodiscard]] QCoro::Task<Json> patch(Json body);
    [[nodiscard]] QCoro::Task<Json> remove(Json body);

private:
    std::shared_ptr<ApiClient> m_api;
};

// One call to the web API's admin paths: the JSON object answered (anything else is a type failure).
// A null `body` sends none.
[[nodiscard]] QCoro::Task<Json> adminApiObject(ApiClient& api, QByteArray method, QString path, Json body);

extern const Provider<std::shared_ptr<AdminReadRepository>> adminReadRepositoryProvider;
// By request path (query included): the answer of a GET. Loaded again for a new member; dropped as
// soon as nothing shows it.
extern const FutureProviderFamily<Json, QString> adminReadProvider;

} // namespace dadav
