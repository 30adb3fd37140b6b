// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/backend_client.h"

#include "core/backend/realtime_client.h"
#include "core/http/http_client.h"

namespace dadav {

namespace {

// Ties the HTTP client, the auth client, table queries and the realtime connection together for
// one backend. Queries built by from() and rpc() hold a pointer to this client, which must outlive
// them. sendAuthorized() adds the keys and, when the session's token is refused, renews it and
// repeats the request once. Names are percent-encoded, so a slash in one cannot change the path.
QString encodeName(const QString& name) {
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

BackendClient::BackendClient(BackendConfig config, SessionStore& store, Clock& clock)
    : m_config(std::move(config))
    , m_clock(clock) {
    HttpClientOptions options;
    options.baseUrl = m_config.url;
    m_http = std::make_unique<HttpClient>(std::move(options));
    // Built after the HTTP client, to which it is given a reference.
    m_auth = std::make_unique<AuthClient>(m_config, *m_http, store, m_clock);
}

BackendClient::~BackendClient() = default;

PostgrestQuery BackendClient::from(const QString& table) {
    return PostgrestQuery(this, QStringLiteral("/rest/v1/") + encodeName(table),
                          PostgrestQuery::Verb::Select);
}

PostgrestQuery BackendClient::rpc(const QString& function, const Json& params, RpcOptions options) {
    PostgrestQuery query(this, QStringLiteral("/rest/v1/rpc/") + encodeName(function),
                         options.get ? PostgrestQuery::Verb::RpcGet : PostgrestQuery::Verb::RpcPost);
    if (options.get) {
        if (params.is_object()) {
            for (const auto& [name, value] : params.items()) {
                if (value.is_array()) {
                    // Array arguments travel as the database's array literal, each element quoted.
                    QStringList elements;
                    // The elements [1, 2] become {1,2} with each one passed through
                    // quotePostgrestValue(), so that a comma inside an element does not split it.
                    for (const auto& element : value)
                        elements << quotePostgrestValue(QueryValue::fromJson(element).text());
                    query.setParam(toQString(name), u'{' + elements.join(u',') + u'}');
                } else {
                    query.setParam(toQString(name), QueryValue::fromJson(value).text());
                }
            }
        }
    } else {
        // Null parameters are sent as an empty object, so a POST call has an object as its body
        // even without arguments.
        query.m_body = params.is_null() ? Json::object() : params;
    }
    return query;
}

RealtimeClient& BackendClient::realtime() {
    // Created on first use. Subscribing delivers the current auth state, so the connection gets
    // the token at once and follows later renewals; signing out sets an empty one.
    if (!m_realtime) {
        m_realtime = std::make_unique<RealtimeClient>(m_config);
        m_tokenFollower = m_auth->authStateStream().subscribe([this](const AuthStateEvent& event) {
            m_realtime->setAccessToken(event.session ? event.session->accessToken : QString());
        });
    }
    return *m_realtime;
}

QCoro::Task<HttpResponse> BackendClient::sendAuthorized(HttpRequest request) {
    const auto withToken = [this, &request](const QString& token) {
        HttpRequest out = request;
        HttpHeaders headers;
        headers.set("apikey", m_config.anonKey.toUtf8());
        headers.set("Authorization", "Bearer " + (token.isEmpty() ? m_config.anonKey : token).toUtf8());
        // The caller's headers are set last and so replace the defaults of the same name.
        for (const auto& [name, value] : request.headers.fields())
            headers.set(name, value);
        out.headers = std::move(headers);
        return out;
    };
    // The token is kept to tell renewRefusedToken() which one was refused, as the session may
    // change during the wait.
    const QString token = co_await m_auth->accessTokenForRequest();
    HttpResponse response = co_await m_http->send(withToken(token));
    // Only a refusal of the session's own token says anything about the session.
    if (response.status != 401 || token.isEmpty() || request.headers.contains("Authorization"))
        co_return response;
    const bool renewed = co_await m_auth->renewRefusedToken(token);
    if (!renewed)
        co_return response;
    // A 401 comes before the service acts on anything, so sending the request again is safe.
    const QString fresh = m_auth->currentSession() ? m_auth->currentSession()->accessToken : QString();
    response = co_await m_http->send(withToken(fresh));
    // A second 401 hits a token that was just issued. Renewing again would not help, so the
    // session ends and the caller gets this response.
    if (response.status == 401)
        co_await m_auth->endRefusedSession(fresh);
    co_return response;
}

} // namespace dadav
