// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QTcpServer>

#include <optional>

namespace dadav::devstack {

class AuthService;
class RealtimeService;
class RestService;
class StorageService;
class WebApi;

// Request heads past this size are answered 431, bodies past the limits 413, before the HTTP parser
// sees them (it would drop the connection without an answer).
inline constexpr qint64 kMaxRequestHeadBytes = 64 * 1024;
inline constexpr qint64 kMaxRequestBodyBytes = 8 * 1024 * 1024;
inline constexpr qint64 kMaxStorageBodyBytes = 50 * 1024 * 1024;

// A listening socket whose connections pass a guard of the request limits first.
class GuardedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr handle) override;
};

// The one HTTP front of the local backend: routes each path prefix to its service and hands
// upgraded sockets to realtime.
class DevServer final : public QAbstractHttpServer {
    Q_OBJECT
public:
    DevServer(AuthService& auth, RestService& rest, StorageService& storage, RealtimeService& realtime,
              WebApi& api, QObject* parent = nullptr);

    // Listens on `address`:`port` behind the request limits; answers the port, 0 on failure.
    quint16 listenGuarded(const QHostAddress& address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    HttpReply route(const HttpRequest& request);
    void streamPieces(QHttpServerResponder responder, const HttpReply& reply, QTcpSocket* socket);
    // POST "/__dev/fault" {"method", "path", "status"} with a member's bearer token: that token's
    // next request of the method to the path is answered with the status instead, once. Keyed by
    // token, so that tests running at the same time never meet each other's faults. With "close"
    // true the request runs and its connection closes unanswered; with "delayMs" it is answered late.
    HttpReply armFault(const HttpRequest& request);
    HttpReply capRows(const HttpRequest& request);
    [[nodiscard]] std::optional<HttpReply> takeFault(const HttpRequest& request);
    // The armed timing fault of the request, once: -1 closes unanswered, else the delay in ms.
    [[nodiscard]] std::optional<int> takeTimingFault(const HttpRequest& request);

    AuthService& m_auth;
    RestService& m_rest;
    StorageService& m_storage;
    RealtimeService& m_realtime;
    WebApi& m_api;
    // "<token> <METHOD> <path>" to the status it is answered with.
    QHash<QByteArray, int> m_faults;
    // The same keys to -1 (close unanswered) or the milliseconds the answer waits.
    QHash<QByteArray, int> m_timingFaults;
};

} // namespace dadav::devstack
