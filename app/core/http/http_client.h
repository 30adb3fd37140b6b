// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/http_request.h"
#include "core/http/http_response.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace dadav {

class HttpException;

// Runs on every request before it is sent and on every answer before the status rule is applied.
// A step may change the request or answer, or throw to fail the call (nothing is sent when the
// request step throws). `onFailure` sees every exchange that ended without an answer to judge (a
// socket error, a time-out, a cancellation, an answer past its cap, or a request step that threw
// one of these) just before the caller gets the failure; a refused status went through `onResponse`.
struct HttpInterceptor {
    std::function<void(HttpRequest&)> onRequest;
    std::function<void(const HttpRequest&, HttpResponse&)> onResponse;
    std::function<void(const HttpRequest&, const HttpException&)> onFailure;
};

// The cap on an answer's body unless the client or the request sets another: no answer of the
// backend or the web API comes near it. Pictures and sheets ask for caps fit for them.
inline constexpr qint64 kDefaultMaxAnswerBytes = 32 * 1024 * 1024;

struct HttpClientOptions {
    QUrl baseUrl;
    HttpHeaders defaultHeaders;
    // Zero means none. The connect phase lasts until the request has been written; the receive
    // time-out is the longest silence after that.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(20);
    std::chrono::milliseconds receiveTimeout = std::chrono::seconds(120);
    // An answer whose body passes this many bytes (as announced, or as it arrives) is stopped there
    // and fails with HttpAnswerTooLargeException, streams included. Zero means none.
    qint64 maxAnswerBytes = kDefaultMaxAnswerBytes;
    RedirectPolicy redirects = RedirectPolicy::Follow;
    int maxRedirects = 10;
    // Statuses that count as success; others throw HttpStatusException after the interceptors ran.
    std::function<bool(int status)> acceptStatus = [](int status) { return status >= 200 && status < 300; };
};

class HttpStream;

// Our HTTP client over QNetworkAccessManager. Failures are HttpException subclasses: a status outside
// the accepted ones, a socket error, a time-out or a cancellation.
class HttpClient final {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Interceptors run in the order they were added.
    void addInterceptor(HttpInterceptor interceptor);
    [[nodiscard]] const HttpClientOptions& options() const { return m_options; }

    // The whole answer as bytes.
    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request);
    // The answer's body as JSON (JsonFormatError when it is not).
    [[nodiscard]] QCoro::Task<Json> sendForJson(HttpRequest request);
    // The answer as a stream of chunks, handed out as they arrive; completes once the status and
    // headers are in (and the status rule passed).
    [[nodiscard]] QCoro::Task<std::unique_ptr<HttpStream>> openStream(HttpRequest request);

    // The address a request will go to.
    [[nodiscard]] QUrl resolve(const QUrl& url) const;
    // The request as this client sends it, for a plain client elsewhere (on another thread) to send
    // the same: the interceptors' request steps run, the address resolved, the default headers under
    // the request's own, and the client's redirect policy, time-outs, cap and status rule written
    // in. Only the response and failure steps and the number of redirects stay this client's.
    [[nodiscard]] HttpRequest outgoing(HttpRequest request);

private:
    friend class HttpStream;
    struct Prepared;
    void runRequestSteps(HttpRequest& request) const;
    // The client's default headers under the request's own.
    [[nodiscard]] HttpHeaders headersOf(const HttpRequest& request) const;
    [[nodiscard]] Prepared prepare(HttpRequest& request);
    void reportFailure(const HttpRequest& request, const HttpException& failure) const;
    void checkStatus(const HttpRequest& request, HttpResponse& response) const;

    HttpClientOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::vector<HttpInterceptor> m_interceptors;
};

} // namespace dadav
