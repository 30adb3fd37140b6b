// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_config.h"
#include "core/backend/postgrest_query.h"
#include "core/backend/storage_bucket.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"

#include <QCoroTask>

#include <memory>

namespace dadav {

class HttpClient;
class RealtimeClient;
class SessionStore;

struct RpcOptions {
    // GET with the parameters in the query, for procedures that only read.
    bool get = false;
};

// The client of the backend project: sign-in, tables and procedures, storage and realtime, all
// speaking the service's public protocols. One per main window.
class BackendClient final {
public:
    BackendClient(BackendConfig config, SessionStore& store, Clock& clock = Clock::system());
    ~BackendClient();
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    [[nodiscard]] const BackendConfig& config() const { return m_config; }
    [[nodiscard]] AuthClient& auth() { return *m_auth; }
    // The clock the client runs on; repositories over the client take their time from it.
    [[nodiscard]] Clock& clock() const { return m_clock; }
    [[nodiscard]] HttpClient& http() { return *m_http; }

    [[nodiscard]] PostgrestQuery from(const QString& table);
    // A remote procedure; the answer may be filtered, ordered and limited like a table read.
    [[nodiscard]] PostgrestQuery rpc(const QString& function, const Json& params = Json::object(),
                                     RpcOptions options = {});
    [[nodiscard]] StorageBucket storage(const QString& bucket) { return StorageBucket(this, bucket); }
    // Created on first use; follows the session's access token.
    [[nodiscard]] RealtimeClient& realtime();

    // Sends a request to the tables, procedures or storage with "apikey" and "Authorization: Bearer"
    // (the member's access token, or the anonymous key when signed out); the request's own headers
    // win. A 401 to the member's token is the service refusing the session: it is renewed (once for
    // all callers) and the request sent again with the new token. A session that cannot be renewed,
    // or whose renewed token is refused too, ends; the answer is then the service's 401.
    [[nodiscard]] QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request);

private:
    BackendConfig m_config;
    Clock& m_clock;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<AuthClient> m_auth;
    std::unique_ptr<RealtimeClient> m_realtime;
    ValueStream<AuthStateEvent>::Subscription m_tokenFollower;
};

} // namespace dadav
