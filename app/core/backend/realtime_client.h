// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/backend/backend_config.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class RealtimeClient;

struct RealtimeOptions {
    std::chrono::milliseconds heartbeatInterval = std::chrono::seconds(25);
    // Pauses before each reconnection attempt; the last one repeats.
    std::vector<std::chrono::milliseconds> reconnectDelays = {
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(10)};
    std::chrono::milliseconds joinTimeout = std::chrono::seconds(10);
};

struct ChannelOptions {
    bool receiveOwnBroadcasts = false;  // the service's "self"
    bool acknowledgeBroadcasts = false; // the service's "ack"
};

// One channel ("realtime:<name>") of the realtime connection: joined with subscribe(), broadcast
// messages sent and received by event name. Sends made before the join completes wait for it.
class RealtimeChannel final {
public:
    enum class State { Closed, Joining, Joined, Errored, Leaving };

    [[nodiscard]] const QString& topic() const { return m_topic; }
    [[nodiscard]] State state() const { return m_state; }

    // Completes once the service accepted the join; throws RealtimeException when it refused or did
    // not answer within the join time-out. The channel rejoins by itself after a reconnection.
    [[nodiscard]] QCoro::Task<void> subscribe();
    // Leaves the channel; its listeners stay but receive nothing more.
    void unsubscribe();

    // `listener` receives the payload of each broadcast of that event while `context` lives.
    void onBroadcast(const QString& event, QObject* context,
                     std::function<void(const Json& payload)> listener);
    void sendBroadcast(const QString& event, Json payload);

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient* client, QString topic, ChannelOptions options);
    void join();
    void handle(const QString& event, const Json& payload, const QString& ref);
    void fail(const QString& reason);
    void flushPending();

    struct Listener {
        QString event;
        QPointer<QObject> context;
        std::function<void(const Json&)> callback;
    };

    RealtimeClient* m_client;
    QString m_topic;
    ChannelOptions m_options;
    State m_state = State::Closed;
    bool m_wanted = false; // subscribe() was called and unsubscribe() was not
    QString m_joinRef;
    std::optional<Completer<void>> m_joined;
    QTimer m_joinTimer;
    std::vector<Listener> m_listeners;
    std::vector<Json> m_pending;
};

// The realtime connection (/realtime/v1/websocket over the service's channel protocol): join, leave,
// heartbeat, broadcast, reconnection with back-off and the access token of open channels.
class RealtimeClient final : public QObject {
    Q_OBJECT
public:
    explicit RealtimeClient(BackendConfig config, RealtimeOptions options = {});
    ~RealtimeClient() override;

    // The channel of that name, made on first request.
    [[nodiscard]] std::shared_ptr<RealtimeChannel> channel(const QString& name, ChannelOptions options = {});
    void removeChannel(const std::shared_ptr<RealtimeChannel>& channel);

    // The member's access token for the channels (empty: the anonymous key). Open channels are told at once.
    void setAccessToken(const QString& token);
    [[nodiscard]] bool isConnected() const;
    void disconnectNow();
    [[nodiscard]] QUrl endpointUrl() const;

Q_SIGNALS:
    void connectionChanged(bool connected);

private:
    friend class RealtimeChannel;
    void ensureConnected();
    // Answers the message's ref; a join uses its join ref as its own ref.
    QString send(const QString& topic, const QString& event, const Json& payload, const QString& joinRef = {},
                 const QString& ref = {});
    [[nodiscard]] QString nextRef() { return QString::number(++m_ref); }
    [[nodiscard]] QString token() const { return m_accessToken.isEmpty() ? m_config.anonKey : m_accessToken; }
    void onConnected();
    void onDisconnected();
    void onMessage(const QString& text);
    void onHeartbeatTick();

    BackendConfig m_config;
    RealtimeOptions m_options;
    QWebSocket m_socket;
    QTimer m_heartbeat;
    QTimer m_reconnect;
    std::map<QString, std::shared_ptr<RealtimeChannel>> m_channels;
    QString m_accessToken;
    QString m_pendingHeartbeat;
    quint64 m_ref = 0;
    std::size_t m_attempts = 0;
    bool m_wantConnection = false;
    bool m_connecting = false;
};

} // namespace dadav
