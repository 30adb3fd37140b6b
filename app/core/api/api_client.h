// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/api/api_exception.h"
#include "core/http/http_client.h"

#include <QCoroTask>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

// The request option that names the member a call was prepared for. Never sent.
inline const QString kExpectedUserIdOption = QStringLiteral("dadav.expectedUserId");

// What the guard reads of the backend session at the moment a request starts.
struct ApiSession {
    std::optional<QString> userId;
    std::optional<QString> accessToken;
};
using ApiSessionSource = std::function<ApiSession()>;

// The configured site address, trimmed, without empty path segments and without trailing "api"
// segments (any case); a text that is not an absolute address with a host is kept as it is.
[[nodiscard]] QString normalizeApiBaseUrl(const QString& configured);

// The request guard: the account check, the origin check, and the only place that sets the bearer
// token. `target` is the request's address resolved against `base`. Throws ApiAccountGuardException;
// nothing is sent then.
void authorizeApiRequest(HttpRequest& request, const QUrl& target, const QUrl& base,
                         const ApiSession& session);

// The response rule: 2xx passes, and 304 for a revalidated member-only media copy; everything else
// throws ApiException built from the answer.
void normalizeApiError(const HttpRequest& request, const HttpResponse& response);

// How a web-API client differs from the window's: a client made for one call may wait less.
struct ApiClientOptions {
    std::chrono::milliseconds receiveTimeout = std::chrono::seconds(120);
    bool followRedirects = true;
};

// The web-API client: base address, "Accept: application/json", 20 s connect and 120 s receive
// time-outs, every status handed to the response rule, and the guard on every request.
class ApiClient final {
public:
    ApiClient(const QString& configuredSiteUrl, ApiSessionSource session,
              ApiClientOptions clientOptions = {});

    [[nodiscard]] HttpClient& http() { return *m_http; }
    [[nodiscard]] QUrl baseUrl() const { return m_http->options().baseUrl; }

    // Convenience: a request for an "/api/..." path, with "dadav.expectedUserId" set when given.
    [[nodiscard]] static HttpRequest request(QByteArray method, const QString& path, HttpBody body = {},
                                             const std::optional<QString>& expectedUserId = std::nullopt);

private:
    std::unique_ptr<HttpClient> m_http;
};

// An id as one percent-encoded segment of a web-API path; an empty id, or one holding "/", "\\" or
// "..", is refused with ArgumentError(`refusal`) before anything is sent.
[[nodiscard]] QString apiPathSegment(const QString& id, const char* refusal);

namespace ApiCall {

// Awaits one call and gives its body as JSON. ApiExceptions pass unchanged; an answer past its size
// cap becomes ApiException 0 "answer_too_large"; every other failure of the HTTP client (refused,
// unreachable, timed out, cancelled) becomes ApiException 0 "network".
QCoro::Task<Json> json(QCoro::Task<HttpResponse> call);
// The same for a request sent on `client`.
QCoro::Task<Json> json(ApiClient& client, HttpRequest request);
// The same, for a call whose answer must be a JSON object: any other answer throws JsonFormatError
// (never an ApiException).
QCoro::Task<Json> object(ApiClient& client, HttpRequest request);
// The body as it came, with the failures of json(): for a large answer its caller reads in one pass.
QCoro::Task<QByteArray> body(ApiClient& client, HttpRequest request);

} // namespace ApiCall

} // namespace dadav
