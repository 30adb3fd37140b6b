// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/scripted_http_server.h"

#include "devstack/http_method.h"

#include <nlohmann/json.hpp>

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace dadav::test {

namespace {

// Serves HTTP requests on loopback from answers scripted per method and path. Each request is
// recorded first, then an answer is picked: a one-time answer, else the standing one, else a 404.
// The picked answer is then lost, written at once or written after a delay. Tests script routes
// before the client asks for them and read the recorded requests afterwards. The function below
// writes one answer, adding a content type only when the script gave none in any letter case.
void writeResponse(QHttpServerResponder& responder, const ScriptedResponse& response) {
    responder.writeStatusLine(QHttpServerResponder::StatusCode(response.status));
    bool hasType = false;
    for (const auto& [name, value] : response.headers) {
        responder.writeHeader(name, value);
        hasType = hasType || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!hasType)
        responder.writeHeader("Content-Type", "application/octet-stream");
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

} // namespace

// The first match wins. An absent header and one with an empty value look the same here; hasHeader
// tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString RecordedRequest::decodedQuery() const {
    return QUrl::fromPercentEncoding(query.toUtf8());
}

Json RecordedRequest::jsonBody() const {
    return parseJson(body);
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ScriptedResponse ScriptedResponse::json(int status, QByteArray body) {
    return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

ScriptedResponse ScriptedResponse::text(int status, QByteArray body) {
    return {status, {{"Content-Type", "text/plain"}}, std::move(body)};
}

ScriptedHttpServer::ScriptedHttpServer() {
    // Port 0 lets the system pick a free port, so servers running side by side do not collide; a
    // result of 0 means that listening failed.
    m_port = listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        throw std::runtime_error("scripted HTTP server could not listen on loopback");
}

QUrl ScriptedHttpServer::url() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

void ScriptedHttpServer::on(const QByteArray& method, const QString& path, ScriptedResponse response) {
    // Replaces an earlier script of the route. The fixed answer is wrapped in a handler that
    // ignores the request, and `computed` stays false, which keeps it working after endScripts.
    m_handlers[{method, path}] = {.answer = [response](const RecordedRequest&) { return response; }};
}

void ScriptedHttpServer::on(const QByteArray& method, const QString& path, Handler handler) {
    m_handlers[{method, path}] = {.answer = std::move(handler), .computed = true};
}

void ScriptedHttpServer::onceThen(const QByteArray& method, const QString& path, ScriptedResponse response) {
    m_once[{method, path}].append(std::move(response));
}

QList<RecordedRequest> ScriptedHttpServer::requestsTo(const QString& path) const {
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

// The reference points into the recorded list, so copy it if it must outlive the next request or
// clearRequests.
const RecordedRequest& ScriptedHttpServer::last() const {
    if (m_requests.isEmpty())
        throw std::logic_error("no request was recorded");
    return m_requests.constLast();
}

bool ScriptedHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    RecordedRequest recorded;
    recorded.method = devstack::methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.url().query(QUrl::FullyEncoded);
    recorded.headers = request.headers();
    recorded.body = request.body();
    m_requests.append(recorded);
    // Checked before any script is looked up, so a request refused here uses up no one-time answer
    // and no pending loss. Returning true tells the base class that the request is dealt with,
    // although nothing was written.
    if (!m_answering) {
        socket->abort();
        return true;
    }

    // The query is not part of the route: "/a?x=1" and "/a?x=2" share one script.
    const Route route{recorded.method, recorded.path};
    ScriptedResponse response;
    // With two one-time answers queued, requests one and two take them in order and the third
    // falls through to the standing answer, since an emptied list counts as none.
    if (auto once = m_once.find(route); once != m_once.end() && !once->second.isEmpty()) {
        response = once->second.takeFirst();
    } else if (auto script = m_handlers.find(route); script != m_handlers.end()) {
        response = script->second.computed && m_scriptsEnded
                       ? ScriptedResponse::json(503, R"({"error":"test_over"})")
                       : script->second.answer(recorded);
    } else {
        response = ScriptedResponse::json(404, R"({"error":"not_scripted"})");
    }

    // Looked up only after the answer was produced, so a computed handler has run and a one-time
    // answer is spent even though the client sees neither. With a count of 1, this request is
    // aborted and the count drops to 0, so the next is answered. An answer that drops the
    // connection by itself leaves the count alone.
    auto lose = m_lose.find(route);
    if (response.dropConnection || (lose != m_lose.end() && lose->second > 0)) {
        if (!response.dropConnection)
            --lose->second;
        socket->abort();
        return true;
    }
    if (response.delay.count() <= 0) {
        auto responder = makeResponder(request, socket);
        writeResponse(responder, response);
        return true;
    }
    // The responder can be moved but not copied, so the timer's lambda shares it.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // The client may hang up during the delay; the guard turns null once the socket is deleted,
    // and the answer is written only to a socket that is still connected.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delay, this, [responder, response, guard] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            writeResponse(*responder, response);
    });
    return true;
}

void ScriptedHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    writeResponse(responder, ScriptedResponse::json(404, R"({"error":"not_scripted"})"));
}

} // namespace dadav::test
