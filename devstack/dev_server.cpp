// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/dev_server.h"

#include "devstack/auth_service.h"
#include "devstack/http_method.h"
#include "devstack/realtime_service.h"
#include "devstack/rest_service.h"
#include "devstack/site_creator_embed.h"
#include "devstack/site_tutorials.h"
#include "devstack/storage_service.h"
#include "devstack/web_api.h"
#include "devstack/web_api_trading.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <exception>

namespace dadav::devstack {

Q_LOGGING_CATEGORY(lcServer, "dadav.devstack")

namespace {

// Follows the bytes of one connection (each readyRead sees only what the server has not read yet)
// and answers a request whose head or body is past the limits itself, then ends the connection.
// Stops following at a websocket upgrade or a chunked body; the server checks those bodies whole.
class RequestLimitGuard final : public QObject {
public:
    explicit RequestLimitGuard(QTcpSocket* socket)
        : QObject(socket)
        , m_socket(socket) {
        connect(socket, &QTcpSocket::readyRead, this, [this] { inspect(); });
    }

private:
    enum class State { Head, Body, Discard, Untracked, Refused };

    void inspect() {
        if (m_state == State::Refused) {
            (void)m_socket->readAll();
            return;
        }
        if (m_state == State::Discard) {
            m_bodyLeft -= m_socket->readAll().size();
            if (m_bodyLeft <= 0)
                answerPending();
            return;
        }
        QByteArray chunk = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        // A refused head has taken the whole read (Discard, Refused); only Head and Body go on here.
        while (at < chunk.size() && (m_state == State::Head || m_state == State::Body)) {
            if (m_state == State::Body) {
                const qint64 take = std::min<qint64>(m_bodyLeft, chunk.size() - at);
                m_bodyLeft -= take;
                at += take;
                if (m_bodyLeft == 0)
                    m_state = State::Head;
                continue;
            }
            const qsizetype end = chunk.indexOf("\r\n\r\n", at);
            const qsizetype stop = end < 0 ? chunk.size() : end + 4;
            m_head += chunk.mid(at, stop - at);
            at = stop;
            // The terminator can fall across two reads.
            const qsizetype split = m_head.indexOf("\r\n\r\n");
            if (m_head.size() > kMaxRequestHeadBytes && (split < 0 || split + 4 > kMaxRequestHeadBytes)) {
                refuse(431, "Request Header Fields Too Large",
                       "The request's header fields are larger than " +
                           QByteArray::number(kMaxRequestHeadBytes) + " bytes.");
                return;
            }
            if (split >= 0) {
                if (split + 4 < m_head.size()) {
                    at -= m_head.size() - (split + 4);
                    m_head.truncate(split + 4);
                }
                m_headBytesInRead = at;
                headDone();
            }
        }
    }

    void headDone() {
        const QByteArray head = m_head.toLower();
        m_head.clear();
        const bool storage = head.startsWith("put /storage/") || head.startsWith("post /storage/");
        if (head.contains("\r\nupgrade:") || head.contains("\r\ntransfer-encoding:")) {
            m_state = State::Untracked;
            return;
        }
        qint64 length = 0;
        if (const qsizetype at = head.indexOf("\r\ncontent-length:"); at >= 0) {
            const qsizetype from = at + qsizetype(sizeof("\r\ncontent-length:")) - 1;
            bool ok = false;
            length = head.mid(from, head.indexOf("\r\n", from) - from).trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                length = -1;
        }
        const qint64 cap = storage ? kMaxStorageBodyBytes : kMaxRequestBodyBytes;
        if (length < 0 || length > cap) {
            prepare(413, "Payload Too Large",
                    "The request body is larger than " + QByteArray::number(cap) + " bytes.");
            // A client reads the answer only once it has sent its body: take a body of moderate size
            // (unread, unkept) before answering; one beyond reason is answered at once.
            if (length > 0 && length <= 4 * cap) {
                m_state = State::Discard;
                m_bodyLeft = length - (m_socket->readAll().size() - m_headBytesInRead);
                if (m_bodyLeft <= 0)
                    answerPending();
                return;
            }
            (void)m_socket->readAll();
            answerPending();
            return;
        }
        m_bodyLeft = length;
        m_state = length > 0 ? State::Body : State::Head;
    }

    void refuse(int status, const QByteArray& reason, const QByteArray& message) {
        prepare(status, reason, message);
        (void)m_socket->readAll();
        answerPending();
    }

    void prepare(int status, const QByteArray& reason, const QByteArray& message) {
        const QByteArray body =
            dumpJson(Json{{"code", std::to_string(status)}, {"message", message.toStdString()}});
        m_answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                   "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    void answerPending() {
        m_state = State::Refused;
        m_socket->write(m_answer);
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    // Of the bytes in this read, those up to the end of the head just completed.
    qsizetype m_headBytesInRead = 0;
    QByteArray m_answer;
};

QByteArray faultKey(const QByteArray& token, const QByteArray& method, const QString& path) {
    return token + ' ' + method + ' ' + path.toUtf8();
}

} // namespace

void GuardedTcpServer::incomingConnection(qintptr handle) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server's own reader, so the guard sees each read first.
    new RequestLimitGuard(socket);
    addPendingConnection(socket);
}

quint16 DevServer::listenGuarded(const QHostAddress& address, quint16 port) {
    auto* server = new GuardedTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

DevServer::DevServer(AuthService& auth, RestService& rest, StorageService& storage, RealtimeService& realtime,
                     WebApi& api, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_auth(auth)
    , m_rest(rest)
    , m_storage(storage)
    , m_realtime(realtime)
    , m_api(api) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections()) {
            m_realtime.accept(nextPendingWebSocketConnection());
        }
    });
}

bool DevServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The base class hands an upgrade request to the websocket server only when this answers true
    // without writing anything; realtime then checks the key.
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        return request.url().path() == u"/realtime/v1/websocket";
    }
    HttpRequest exchange;
    exchange.method = methodName(request.method());
    exchange.path = request.url().path(QUrl::FullyDecoded);
    exchange.query = decodeQuery(request.url().query(QUrl::FullyEncoded).toUtf8());
    exchange.headers = request.headers();
    exchange.body = request.body();

    // An armed timing fault: the request runs, then its answer comes late or never.
    const std::optional<int> timing = takeTimingFault(exchange);
    HttpReply reply;
    const bool storage = exchange.path.startsWith(QStringLiteral("/storage/"));
    if (exchange.body.size() > (storage ? kMaxStorageBodyBytes : kMaxRequestBodyBytes)) {
        reply = HttpReply::json(413, Json{{"code", "413"}, {"message", "The request body is too large."}});
    } else {
        try {
            reply = route(exchange);
        } catch (const std::exception&) {
            // One bad request must never end the server for every later one.
            reply =
                HttpReply::json(500, Json{{"code", "500"}, {"message", "The request could not be handled."}});
        }
    }
    // Paths only: queries can carry contacts and tokens.
    qCInfo(lcServer).noquote() << exchange.method << exchange.path << reply.status;

    if (timing && *timing < 0) {
        socket->abort();
        return true;
    }
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    auto answer = [this, responder, reply, socket, head = exchange.method == "HEAD"] {
        if (!reply.pieces.isEmpty()) {
            streamPieces(std::move(*responder), reply, socket);
            return;
        }
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        for (const auto& [name, value] : reply.headers) {
            responder->writeHeader(name, value);
        }
        responder->writeHeader("Content-Length", QByteArray::number(head ? 0 : reply.body.size()));
        responder->writeBody(head ? QByteArray() : reply.body);
    };
    if (timing)
        QTimer::singleShot(std::chrono::milliseconds(*timing), socket, answer);
    else
        answer();
    return true;
}

void DevServer::streamPieces(QHttpServerResponder responder, const HttpReply& reply, QTcpSocket* socket) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto& [name, value] : reply.headers) {
        responder.writeHeader(name, value);
    }
    responder.writeHeader("Transfer-Encoding", "chunked");
    responder.writeBody(QByteArray());
    // Each piece its own chunk, a moment after the one before, so that the client reads them apart.
    auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
    QList<QByteArray> frames;
    for (const QByteArray& piece : reply.pieces) {
        frames << QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    frames << QByteArray("0\r\n\r\n");
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QTimer::singleShot(std::chrono::milliseconds(30 * i), socket,
                           [shared, frame = frames.at(i)] { shared->writeBody(frame); });
    }
}

void DevServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

HttpReply DevServer::route(const HttpRequest& request) {
    auto below = [&](const QString& prefix) { return request.path.startsWith(prefix); };
    auto rest = [&](const QString& prefix) { return request.path.mid(prefix.size()); };
    if (request.path == u"/__dev/otp/expire" && request.method == "POST") {
        return m_auth.expireCode(request);
    }
    if (below(QStringLiteral("/__dev/otp"))) {
        return m_auth.latestCode(request);
    }
    if (below(QStringLiteral("/__dev/health"))) {
        return HttpReply::json(200, Json{{"ok", true}});
    }
    if (below(QStringLiteral("/__dev/fault"))) {
        return armFault(request);
    }
    if (below(QStringLiteral("/__dev/merge-codes"))) {
        return m_api.mergeCodes(request);
    }
    if (request.path == u"/__dev/ai") {
        return m_api.armAiReply(request);
    }
    if (below(QStringLiteral("/__dev/max-rows"))) {
        return capRows(request);
    }
    if (std::optional<HttpReply> ebay = m_api.ebaySite(request)) {
        return *ebay;
    }
    if (std::optional<HttpReply> tutorials = tutorialsSite(request)) {
        return *tutorials;
    }
    if (std::optional<HttpReply> identicon = identiconReply(request)) {
        return *identicon;
    }
    if (std::optional<HttpReply> embed = creatorEmbedSite(request)) {
        return *embed;
    }
    if (std::optional<HttpReply> fault = takeFault(request)) {
        if (fault->status < 0) {
            // The request runs (and commits); only its answer is lost.
            (void)route(request);
            return HttpReply::json(-fault->status,
                                   Json{{"error", "injected_fault"}, {"message", "Injected fault."}});
        }
        return *fault;
    }
    if (below(QStringLiteral("/api/"))) {
        return m_api.handle(request, rest(QStringLiteral("/api/")));
    }
    const bool authPath = below(QStringLiteral("/auth/v1/"));
    const bool restPath = below(QStringLiteral("/rest/v1/"));
    const bool storagePath = below(QStringLiteral("/storage/v1/"));
    if (!authPath && !restPath && !storagePath) {
        return HttpReply::json(404, Json{{"error", "not_found"}, {"message", "Not found."}});
    }
    // Public and signed object addresses are opened without a key, as browsers open them.
    const bool keyless = below(QStringLiteral("/storage/v1/object/public/")) ||
                         (below(QStringLiteral("/storage/v1/object/sign/")) && request.method == "GET") ||
                         (authPath && request.method == "GET" && below(QStringLiteral("/auth/v1/verify")));
    HttpReply refusal;
    std::optional<Caller> caller = m_auth.callerFor(request, !keyless, &refusal);
    if (!caller) {
        if (!keyless) {
            return refusal;
        }
        caller = Caller{};
    }
    if (authPath) {
        return m_auth.handle(request, rest(QStringLiteral("/auth/v1/")));
    }
    if (restPath) {
        return m_rest.handle(request, rest(QStringLiteral("/rest/v1/")), *caller);
    }
    return m_storage.handle(request, rest(QStringLiteral("/storage/v1/")), *caller);
}

HttpReply DevServer::armFault(const HttpRequest& request) {
    const QByteArray token = request.bearerToken();
    const std::optional<Json> body = request.jsonBody();
    // {"method", "path", "close": true} or {"method", "path", "delayMs": 0 to 60000}: timing faults.
    const bool timingShape =
        request.method == "POST" && !token.isEmpty() && body && body->is_object() &&
        body->value("method", Json()).is_string() && body->value("path", Json()).is_string() &&
        (body->value("close", Json()) == Json(true) || body->value("delayMs", Json()).is_number_integer());
    if (timingShape) {
        const int delay = body->value("close", Json()) == Json(true) ? -1 : (*body)["delayMs"].get<int>();
        if (delay > 60000 || delay < -1)
            return HttpReply::json(400,
                                   Json{{"error", "invalid_request"}, {"message", "delayMs is 0 to 60000."}});
        const QByteArray method = QByteArray::fromStdString((*body)["method"].get<std::string>()).toUpper();
        m_timingFaults.insert(
            faultKey(token, method, QString::fromStdString((*body)["path"].get<std::string>())), delay);
        return HttpReply::json(200, Json{{"ok", true}});
    }
    const bool valid = request.method == "POST" && !token.isEmpty() && body && body->is_object() &&
                       body->value("method", Json()).is_string() && body->value("path", Json()).is_string() &&
                       body->value("status", Json()).is_number_integer();
    const int status = valid ? (*body)["status"].get<int>() : 0;
    if (status < 400 || status > 599) {
        return HttpReply::json(
            400, Json{{"error", "invalid_request"},
                      {"message", "Expected a bearer token and {method, path, status 4xx/5xx}."}});
    }
    const QByteArray method = QByteArray::fromStdString((*body)["method"].get<std::string>()).toUpper();
    const QString path = QString::fromStdString((*body)["path"].get<std::string>());
    // "afterCommit": the request is carried out and only then answered with the status.
    const bool afterCommit = body->value("afterCommit", Json(false)) == Json(true);
    m_faults.insert(faultKey(token, method, path), afterCommit ? -status : status);
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply DevServer::capRows(const HttpRequest& request) {
    const QByteArray token = request.bearerToken();
    const std::optional<Json> body = request.jsonBody();
    const bool valid = request.method == "POST" && !token.isEmpty() && body && body->is_object() &&
                       body->value("rows", Json()).is_number_integer() && (*body)["rows"].get<qint64>() > 0;
    if (!valid) {
        return HttpReply::json(400,
                               Json{{"error", "invalid_request"},
                                    {"message", "Expected a bearer token and {rows: a positive number}."}});
    }
    m_rest.capRowsFor(token, (*body)["rows"].get<qint64>());
    return HttpReply::json(200, Json{{"ok", true}});
}

std::optional<int> DevServer::takeTimingFault(const HttpRequest& request) {
    const QByteArray token = request.bearerToken();
    if (m_timingFaults.isEmpty() || token.isEmpty())
        return std::nullopt;
    const auto found = m_timingFaults.constFind(faultKey(token, request.method, request.path));
    if (found == m_timingFaults.constEnd())
        return std::nullopt;
    const int delay = found.value();
    m_timingFaults.erase(found);
    return delay;
}

std::optional<HttpReply> DevServer::takeFault(const HttpRequest& request) {
    const QByteArray token = request.bearerToken();
    if (m_faults.isEmpty() || token.isEmpty()) {
        return std::nullopt;
    }
    const auto found = m_faults.constFind(faultKey(token, request.method, request.path));
    if (found == m_faults.constEnd()) {
        return std::nullopt;
    }
    const int status = found.value();
    m_faults.erase(found);
    if (status < 0) {
        return HttpReply{.status = status};
    }
    return HttpReply::json(status, Json{{"error", "injected_fault"}, {"message", "Injected fault."}});
}

} // namespace dadav::devstack
