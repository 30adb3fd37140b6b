// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocketServer>

#include <functional>
#include <map>
#include <set>

class QWebSocket;

namespace dadav::test {

// A loopback websocket server speaking the realtime channel protocol as far as tests need: it
// records every message, answers joins and heartbeats with "ok" (or as scripted), and can relay
// broadcasts to the other connections joined to the same topic, as the service does.
class ScriptedWebSocketServer final : public QObject {
    Q_OBJECT
public:
    struct Received {
        int connection = 0; // 1 for the first connection, 2 for the next, ...
        Json message;
    };
    // The reply payload to a join ({"status":"ok","response":{}} unless scripted).
    using JoinReply = std::function<Json(const Json& joinMessage)>;

    ScriptedWebSocketServer();
    ~ScriptedWebSocketServer() override;

    [[nodiscard]] QUrl url() const; // "ws://127.0.0.1:<port>"
    [[nodiscard]] const QList<Received>& received() const { return m_received; }
    // The received messages of that event, in order.
    [[nodiscard]] QList<Json> receivedEvents(const QString& event) const;
    // The address (path and query) each connection asked for, in order.
    [[nodiscard]] const QList<QUrl>& requestUrls() const { return m_requestUrls; }
    [[nodiscard]] int openConnections() const { return int(m_sockets.size()); }

    void setJoinReply(JoinReply reply) { m_joinReply = std::move(reply); }
    void setAnswerJoins(bool answer) { m_answerJoins = answer; }
    void setAnswerHeartbeats(bool answer) { m_answerHeartbeats = answer; }
    void setRelayBroadcasts(bool relay) { m_relay = relay; }

    void sendToAll(const Json& message);
    // Closes every connection at once, as a network drop would.
    void dropAll();

private:
    void onNewConnection();
    void onMessage(QWebSocket* socket, const QString& text);
    void send(QWebSocket* socket, const Json& message);

    QWebSocketServer m_server;
    std::map<QWebSocket*, int> m_sockets;
    std::map<QWebSocket*, std::set<std::string>> m_joined;
    QList<Received> m_received;
    QList<QUrl> m_requestUrls;
    JoinReply m_joinReply;
    bool m_answerJoins = true;
    bool m_answerHeartbeats = true;
    bool m_relay = false;
    int m_connections = 0;
};

} // namespace dadav::test
