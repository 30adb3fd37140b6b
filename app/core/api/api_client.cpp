// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/api/api_client.h"

#include "core/api/api_failure.h"

#include "core/async/timeout.h"
#include "core/errors/errors.h"
#include "core/http/http_errors.h"

namespace dadav {

namespace {

// Prepares and sends web-API calls, guards them and gives their failures one shape. A request
// built by ApiClient::request() is sent through the ApiCall functions; the interceptor installed
// by the constructor runs authorizeApiRequest() before it leaves and normalizeApiError() on the
// answer. Exceptions from there and from the transport pass through answered(), which turns
// transport failures into ApiException. The session is not stored here: its source is asked again
// for each request, so the token follows sign-in and sign-out.
bool isWebScheme(const QString& scheme) {
    return scheme == QStringLiteral("https") || scheme == QStringLiteral("http");
}

int effectivePort(const QUrl& url) {
    return url.port(url.scheme() == QStringLiteral("https") ? 443 : 80);
}

bool goesToApiOrigin(const QUrl& target, const QUrl& base) {
    if (!base.isValid() || base.host().isEmpty() || !isWebScheme(base.scheme().toLower()))
        return false;
    if (!base.userInfo().isEmpty() || !target.userInfo().isEmpty())
        return false;
    return target.scheme().toLower() == base.scheme().toLower() &&
           target.host().toLower() == base.host().toLower() && effectivePort(target) == effectivePort(base);
}

// A string is taken without its JSON quotes; other values are serialized, so the number 7 becomes
// "7".
QString jsonText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(dumpJsonText(value));
}

} // namespace

QString normalizeApiBaseUrl(const QString& configured) {
    const QString trimmed = configured.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return trimmed;
    // Skipping empty parts turns "//api/Api/" into the segments "api" and "Api", and both are
    // dropped. "/api/v1" stays whole because its last segment is "v1".
    QStringList segments = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    while (!segments.isEmpty() &&
           segments.constLast().compare(QStringLiteral("api"), Qt::CaseInsensitive) == 0)
        segments.removeLast();
    url.setPath(segments.isEmpty() ? QString() : QStringLiteral("/") + segments.join(u'/'),
                QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

void authorizeApiRequest(HttpRequest& request, const QUrl& target, const QUrl& base,
                         const ApiSession& session) {
    const bool toApi = goesToApiOrigin(target, base);
    // When the option is present it must be a non-empty string equal to the session's user id, and
    // a token must be at hand. An empty value or one of another type is refused, not treated as
    // unguarded.
    const auto option = request.options.constFind(kExpectedUserIdOption);
    const bool guarded = option != request.options.constEnd();
    if (guarded) {
        const QString expected = option->toString();
        const bool sameMember = option->typeId() == QMetaType::QString && !expected.isEmpty() &&
                                session.userId && *session.userId == expected && session.accessToken &&
                                !session.accessToken->isEmpty();
        if (!sameMember)
            throw ApiAccountGuardException::accountChanged();
        if (!toApi)
            throw ApiAccountGuardException::invalidApiOrigin();
    }
    // A caller never sends credentials of its own; other origins get none of ours either.
    request.headers.remove("authorization");
    if (!toApi) {
        request.headers.remove("cookie");
        request.headers.remove("proxy-authorization");
        return;
    }
    // With redirects off, the token set below cannot travel on to the address in a Location
    // header; a 302 ends as a failure in normalizeApiError().
    request.redirects = RedirectPolicy::DoNotFollow;
    if (session.accessToken && !session.accessToken->isEmpty())
        request.headers.set("Authorization", "Bearer " + session.accessToken->toUtf8());
}

void normalizeApiError(const HttpRequest& request, const HttpResponse& response) {
    const int status = response.status;
    if (status >= 200 && status <= 299)
        return;
    // Path and both headers must match; otherwise the 304 is thrown like other failures.
    if (status == 304 && request.url.path() == QStringLiteral("/api/media") &&
        request.headers.value("X-DADAV-Media-Cache") == "revalidate-v1" &&
        request.headers.contains("If-None-Match"))
        return;

    // Stays empty when the answer is not JSON or not an object, which leaves the default code and
    // message below in place.
    std::optional<Json> body;
    try {
        Json decoded = response.json();
        if (decoded.is_object())
            body = std::move(decoded);
    } catch (const JsonFormatError&) {
    }
    QString error = QStringLiteral("request_failed");
    QString message = requestFailedMessage(status);
    // A null field counts as absent: status 400 with {"error":7,"message":null} gives "7" and
    // "Request failed (400).".
    if (body) {
        if (const auto it = body->find("error"); it != body->end() && !it->is_null())
            error = jsonText(*it);
        if (const auto it = body->find("message"); it != body->end() && !it->is_null())
            message = jsonText(*it);
    }
    throw ApiException(status, error, message, std::move(body));
}

ApiClient::ApiClient(const QString& configuredSiteUrl, ApiSessionSource session,
                     ApiClientOptions clientOptions) {
    HttpClientOptions options;
    options.baseUrl = QUrl(normalizeApiBaseUrl(configuredSiteUrl), QUrl::TolerantMode);
    options.defaultHeaders.set("Accept", "application/json");
    options.connectTimeout = std::chrono::seconds(20);
    options.receiveTimeout = clientOptions.receiveTimeout;
    if (!clientOptions.followRedirects)
        options.redirects = RedirectPolicy::DoNotFollow;
    // The response rule decides; the transport turns no status into an error of its own.
    options.acceptStatus = [](int) { return true; };
    m_http = std::make_unique<HttpClient>(std::move(options));
    HttpClient* http = m_http.get(); // owned by this client, so it outlives its interceptor
    m_http->addInterceptor({
        .onRequest =
            [http, session = std::move(session)](HttpRequest& r) {
                // The address is resolved first because the origin check needs a scheme and host,
                // which a path such as "/api/me" lacks. An empty session source means signed out.
                authorizeApiRequest(r, http->resolve(r.url), http->options().baseUrl,
                                    session ? session() : ApiSession{});
            },
        .onResponse = [](const HttpRequest& r, HttpResponse& response) { normalizeApiError(r, response); },
    });
}

HttpRequest ApiClient::request(QByteArray method, const QString& path, HttpBody body,
                               const std::optional<QString>& expectedUserId) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = QUrl(path, QUrl::TolerantMode);
    r.body = std::move(body);
    // An empty id is still inserted and makes the guard refuse the call; only nullopt leaves it
    // unguarded.
    if (expectedUserId)
        r.options.insert(kExpectedUserIdOption, *expectedUserId);
    return r;
}

// `failure` must hold an exception, as std::rethrow_exception() requires. A type without a handler
// here leaves the try block by itself, unchanged.
void rethrowAsApiFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        throw;
    } catch (const HttpException& e) {
        const QString message = QString::fromUtf8(e.what());
        throw ApiException(0, QStringLiteral("network"),
                           message.isEmpty() ? QStringLiteral("Network error.") : message);
    } catch (const TimeoutError&) {
        throw ApiException(0, QStringLiteral("network"), QStringLiteral("Network error."));
    }
}

QString apiPathSegment(const QString& id, const char* refusal) {
    // The checks see the raw id, and ".." is refused anywhere in it, even in "a..b". Encoding
    // afterwards handles the rest: "a?b" becomes "a%3Fb" and cannot start a query.
    if (id.isEmpty() || id.contains(u'/') || id.contains(u'\\') || id.contains(QStringLiteral("..")))
        throw ArgumentError(refusal);
    return QString::fromUtf8(QUrl::toPercentEncoding(id));
}

namespace ApiCall {

namespace {

QCoro::Task<HttpResponse> answered(QCoro::Task<HttpResponse> call) {
    HttpResponse response;
    try {
        response = co_await std::move(call);
    } catch (const HttpAnswerTooLargeException&) {
        // Given its own code here because rethrowAsApiFailure() has no case for it.
        throw ApiException(0, QStringLiteral("answer_too_large"),
                           QStringLiteral("The answer was too large."));
    } catch (...) {
        rethrowAsApiFailure(std::current_exception());
    }
    co_return response;
}

} // namespace

QCoro::Task<Json> json(QCoro::Task<HttpResponse> call) {
    const HttpResponse response = co_await answered(std::move(call));
    // Decoding stays outside answered(), so a malformed body in an accepted answer surfaces as
    // JsonFormatError, not as "network".
    co_return response.json();
}

QCoro::Task<Json> json(ApiClient& client, HttpRequest request) {
    return json(client.http().send(std::move(request)));
}

QCoro::Task<Json> object(ApiClient& client, HttpRequest request) {
    Json reply = co_await json(client, std::move(request));
    // An empty 204 answer decodes to null and is therefore refused as well.
    if (!reply.is_object())
        throw JsonFormatError("", "The answer must be a JSON object.");
    co_return reply;
}

QCoro::Task<QByteArray> body(ApiClient& client, HttpRequest request) {
    QCoro::Task<HttpResponse> call = client.http().send(std::move(request));
    HttpResponse response = co_await answered(std::move(call));
    co_return std::move(response.body);
}

} // namespace ApiCall

} // namespace dadav
