// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_client.h"

#include "core/http/http_errors.h"
#include "core/http/http_stream.h"
#include "core/http/log_redaction.h"
#include "core/http/reply_watch.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <cstring>

namespace dadav {

struct HttpClient::Prepared {
    ReplyPtr reply;
    std::unique_ptr<ReplyWatch> watch;
};

namespace {

QNetworkRequest::RedirectPolicy qtPolicy(RedirectPolicy policy) {
    return policy == RedirectPolicy::DoNotFollow ? QNetworkRequest::ManualRedirectPolicy
                                                 : QNetworkRequest::NoLessSafeRedirectPolicy;
}

// The form's bytes under a boundary of its own (one that none of the parts contains).
QByteArray multipartBytes(const MultipartBody& body, QByteArray& contentType) {
    QByteArray boundary;
    bool clash = true;
    while (clash) {
        boundary = "dadav-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        clash = false;
        for (const auto& part : body.parts)
            clash = clash || part.data.contains(boundary);
    }
    QByteArray out;
    for (const auto& part : body.parts) {
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + '"';
        if (!part.fileName.isEmpty())
            out += "; filename=\"" + part.fileName + '"';
        out += "\r\n";
        if (!part.contentType.isEmpty())
            out += "Content-Type: " + part.contentType + "\r\n";
        out += "\r\n" + part.data + "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    contentType = "multipart/form-data; boundary=" + boundary;
    return out;
}

// A body the transport can read once, front to back, and never rewind. QNetworkAccessManager sends a
// request again, unseen, when its connection closes before any answer; to do that it rewinds the body,
// and this one refuses, so the attempt ends in ContentReSendError. For a method that is not
// idempotent the server may already have carried the request out: a second copy could apply it twice.
class OneShotBody final : public QIODevice {
public:
    OneShotBody(QByteArray data, QObject* parent)
        : QIODevice(parent)
        , m_data(std::move(data)) {
        open(QIODevice::ReadOnly);
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    bool reset() override { return false; }
    [[nodiscard]] qint64 bytesAvailable() const override {
        return m_data.size() - m_read + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 left = m_data.size() - m_read;
        if (left <= 0)
            return -1;
        const qint64 n = qMin(max, left);
        std::memcpy(out, m_data.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

} // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : m_options(std::move(options))
    , m_network(std::make_unique<QNetworkAccessManager>()) {
    m_network->setRedirectPolicy(qtPolicy(m_options.redirects));
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(HttpInterceptor interceptor) {
    m_interceptors.push_back(std::move(interceptor));
}

QUrl HttpClient::resolve(const QUrl& url) const {
    if (!url.isRelative() || m_options.baseUrl.isEmpty())
        return url;
    QUrl out = m_options.baseUrl;
    QString basePath = out.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && !path.startsWith(u'/'))
        path.prepend(u'/');
    out.setPath(basePath + path, QUrl::TolerantMode);
    if (url.hasQuery())
        out.setQuery(url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    else
        out.setQuery(QString());
    out.setFragment(QString());
    return out;
}

void HttpClient::runRequestSteps(HttpRequest& request) const {
    for (const auto& interceptor : m_interceptors) {
        if (interceptor.onRequest)
            interceptor.onRequest(request);
    }
}

HttpHeaders HttpClient::headersOf(const HttpRequest& request) const {
    HttpHeaders headers = m_options.defaultHeaders;
    for (const auto& [name, value] : request.headers.fields())
        headers.set(name, value);
    return headers;
}

HttpRequest HttpClient::outgoing(HttpRequest request) {
    runRequestSteps(request);
    request.url = resolve(request.url);
    request.headers = headersOf(request);
    if (request.redirects == RedirectPolicy::ClientDefault)
        request.redirects = m_options.redirects;
    request.connectTimeout = request.connectTimeout.value_or(m_options.connectTimeout);
    request.receiveTimeout = request.receiveTimeout.value_or(m_options.receiveTimeout);
    request.maxAnswerBytes = request.maxAnswerBytes.value_or(m_options.maxAnswerBytes);
    if (!request.acceptStatus)
        request.acceptStatus = m_options.acceptStatus;
    return request;
}

HttpClient::Prepared HttpClient::prepare(HttpRequest& request) {
    runRequestSteps(request);
    if (request.cancel.isCancelled())
        throw HttpCancelledException(request.cancel.reason());

    const QUrl url = resolve(request.url);
    QNetworkRequest qt(url);
    HttpHeaders headers = headersOf(request);

    QByteArray data;
    if (const auto* json = std::get_if<Json>(&request.body)) {
        data = dumpJson(*json);
        if (!headers.contains("Content-Type"))
            headers.set("Content-Type", "application/json");
    } else if (const auto* raw = std::get_if<RawBody>(&request.body)) {
        data = raw->data;
        if (!headers.contains("Content-Type"))
            headers.set("Content-Type", raw->contentType);
    } else if (const auto* parts = std::get_if<MultipartBody>(&request.body)) {
        // The boundary is the client's to write.
        QByteArray contentType;
        data = multipartBytes(*parts, contentType);
        headers.set("Content-Type", contentType);
    }
    for (const auto& [name, value] : headers.fields())
        qt.setRawHeader(name, value);

    const RedirectPolicy policy =
        request.redirects == RedirectPolicy::ClientDefault ? m_options.redirects : request.redirects;
    qt.setAttribute(QNetworkRequest::RedirectPolicyAttribute, int(qtPolicy(policy)));
    qt.setMaximumRedirectsAllowed(m_options.maxRedirects);

    QNetworkReply* reply = nullptr;
    if (!isIdempotentMethod(request.method)) {
        // Streamed as it is read (no copy the transport could send again), so its length goes first.
        qt.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
        qt.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto* body = new OneShotBody(std::move(data), nullptr);
        reply = m_network->sendCustomRequest(qt, request.method, body);
        body->setParent(reply);
    } else if (std::holds_alternative<std::monostate>(request.body)) {
        reply = m_network->sendCustomRequest(qt, request.method);
    } else {
        reply = m_network->sendCustomRequest(qt, request.method, data);
    }
    Prepared prepared;
    prepared.reply.reset(reply);
    prepared.watch = std::make_unique<ReplyWatch>(
        reply, request.connectTimeout.value_or(m_options.connectTimeout),
        request.receiveTimeout.value_or(m_options.receiveTimeout),
        request.maxAnswerBytes.value_or(m_options.maxAnswerBytes), request.cancel);
    return prepared;
}

void HttpClient::reportFailure(const HttpRequest& request, const HttpException& failure) const {
    for (const auto& interceptor : m_interceptors) {
        if (interceptor.onFailure)
            interceptor.onFailure(request, failure);
    }
}

void HttpClient::checkStatus(const HttpRequest& request, HttpResponse& response) const {
    for (const auto& interceptor : m_interceptors) {
        if (interceptor.onResponse)
            interceptor.onResponse(request, response);
    }
    const auto& accept = request.acceptStatus ? request.acceptStatus : m_options.acceptStatus;
    if (accept && !accept(response.status))
        throw HttpStatusException(response.status, response.body, response.url);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    QElapsedTimer elapsed;
    elapsed.start();
    Prepared prepared;
    try {
        prepared = prepare(request);
    } catch (const HttpException& e) {
        reportFailure(request, e);
        throw;
    }
    QNetworkReply* reply = prepared.reply.get();
    const QByteArray method = request.method;
    if (!reply->isFinished())
        co_await reply;
    try {
        prepared.watch->throwIfInterrupted();
        ReplyWatch::throwIfNoAnswer(reply);
    } catch (const HttpException& e) {
        qCDebug(lcHttp).noquote() << method << redactUrlForLog(reply->url())
                                  << "failed:" << redactForLog(QString::fromUtf8(e.what()));
        reportFailure(request, e);
        throw;
    }
    HttpResponse response = ReplyWatch::head(reply);
    response.body = reply->readAll();
    qCDebug(lcHttp).noquote() << method << redactUrlForLog(response.url) << response.status
                              << elapsed.elapsed() << "ms";
    checkStatus(request, response);
    co_return response;
}

QCoro::Task<Json> HttpClient::sendForJson(HttpRequest request) {
    const HttpResponse response = co_await send(std::move(request));
    co_return response.json();
}

QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::openStream(HttpRequest request) {
    std::unique_ptr<HttpStream> stream;
    try {
        Prepared prepared = prepare(request);
        stream.reset(new HttpStream(std::move(prepared.reply), std::move(prepared.watch)));
        co_await stream->waitForHead();
    } catch (const HttpException& e) {
        reportFailure(request, e);
        throw;
    }
    qCDebug(lcHttp).noquote() << request.method << redactUrlForLog(stream->m_head.url)
                              << stream->m_head.status << "(stream)";
    const auto& accept = request.acceptStatus ? request.acceptStatus : m_options.acceptStatus;
    if (accept && !accept(stream->m_head.status)) {
        // A refusal is small; its body belongs in the error.
        HttpResponse refused = stream->m_head;
        refused.body = co_await stream->readRest();
        checkStatus(request, refused);
    }
    for (const auto& interceptor : m_interceptors) {
        if (interceptor.onResponse)
            interceptor.onResponse(request, stream->m_head);
    }
    co_return stream;
}

} // namespace dadav
