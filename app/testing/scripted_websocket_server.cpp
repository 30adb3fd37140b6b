// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/scripted_websocket_server.h"

#include <QWebSocket>

#include <stdexcept>

namespace dadav::test {

// Speaks enough of the realtime channel protocol over a loopback websocket to test a client
// against it. New connections are numbered and wired up; each text message is recorded, then
// answered, relayed or ignored according to its event and the switches the test has set. Accepted
// joins are remembered per socket, and the broadcast relay uses them to choose receivers. A socket
// stays in the maps until it disconnects, and the cleanup paths are written around that signal
// changing the maps.
ScriptedWebSocketServer::ScriptedWebSocketServer()
    : m_server(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode) {
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("scripted websocket server could not listen on loopback");
    connect(&m_server, &QWebSocketServer::newConnection, this, &ScriptedWebSocketServer::onNewConnection);
}

ScriptedWebSocketServer::~ScriptedWebSocketServer() {
    for (auto& [socket, id] : m_sockets) {
        // Must come before the abort: the disconnected handler erases the socket from the map this
        // loop is walking.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QUrl ScriptedWebSocketServer::url() const {
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    return url;
}

QList<Json> ScriptedWebSocketServer::receivedEvents(const QString& event) const {
    QList<Json> out;
    for (const auto& r : m_received) {
        if (r.message.value("event", "") == event.toStdString())
            out.append(r.message);
    }
    return out;
}

void ScriptedWebSocketServer::onNewConnection() {
    // One signal may stand for several waiting connections, so the loop runs until none is
    // pending.
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        // Numbers are not reused: after connections 1 and 2 drop, the next one is 3.
        m_sockets[socket] = ++m_connections;
        m_requestUrls.append(socket->requestUrl());
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onMessage(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_sockets.erase(socket);
            m_joined.erase(socket);
            // Deleted later because the socket is still emitting the signal that led here.
            socket->deleteLater();
        });
    }
}

void ScriptedWebSocketServer::send(QWebSocket* socket, const Json& message) {
    socket->sendTextMessage(QString::fromStdString(message.dump()));
}

void ScriptedWebSocketServer::onMessage(QWebSocket* socket, const QString& text) {
    // Parsing without exceptions turns malformed text into a discarded value, which is recorded
    // but gets no answer.
    Json message = Json::parse(text.toStdString(), nullptr, false);
    m_received.append({m_sockets[socket], message});
    if (!message.is_object())
        return;
    const std::string event = message.value("event", "");
    const std::string topic = message.value("topic", "");
    // Echoed in the reply so the client can match it to its request; null when the message had
    // none.
    const Json ref = message.value("ref", Json(nullptr));
    if (event == "heartbeat" && m_answerHeartbeats) {
        send(socket, {{"topic", "phoenix"},
                      {"event", "phx_reply"},
                      {"payload", {{"status", "ok"}, {"response", Json::object()}}},
                      {"ref", ref}});
    } else if (event == "phx_join" && m_answerJoins) {
        Json payload =
            m_joinReply ? m_joinReply(message) : Json{{"status", "ok"}, {"response", Json::object()}};
        // Only an "ok" payload makes the socket a member of the topic. After a scripted
        // {"status":"error"}, or while joins go unanswered, relayed broadcasts do not reach it.
        if (payload.value("status", "") == "ok")
            m_joined[socket].insert(topic);
        send(socket, {{"topic", topic},
                      {"event", "phx_reply"},
                      {"payload", payload},
                      {"ref", ref},
                      {"join_ref", message.value("join_ref", Json(nullptr))}});
    } else if (event == "phx_leave") {
        // Leaving is answered whatever the switches say, and a topic that was never joined is
        // simply not there to erase.
        m_joined[socket].erase(topic);
        send(socket, {{"topic", topic},
                      {"event", "phx_reply"},
                      {"payload", {{"status", "ok"}, {"response", Json::object()}}},
                      {"ref", ref}});
    } else if (event == "broadcast" && m_relay) {
        // With connections 1 and 2 joined to a topic and 3 not, a broadcast from 1 reaches only 2.
        // The sender gets no echo, and need not have joined itself.
        for (auto& [other, id] : m_sockets) {
            if (other != socket && m_joined[other].count(topic))
                send(other, {{"topic", topic},
                             {"event", "broadcast"},
                             {"payload", message.value("payload", Json::object())},
                             {"ref", nullptr}});
        }
    }
}

void ScriptedWebSocketServer::sendToAll(const Json& message) {
    for (auto& [socket, id] : m_sockets)
        send(socket, message);
}

void ScriptedWebSocketServer::dropAll() {
    // Iterates over a copy, since an abort can run the disconnected handler, which erases from
    // m_sockets.
    const auto sockets = m_sockets;
    for (auto& [socket, id] : sockets)
        socket->abort();
}

} // namespace dadav::test
