// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/realtime_client.h"

#include "core/backend/backend_errors.h"
#include "core/backend/backend_log.h"

namespace dadav {

namespace {

const QString kPhoenixTopic = QStringLiteral("phoenix");

QString textMember(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return toQString(it->get<std::string>());
}

} // namespace

// ---- channel ----

RealtimeChannel::RealtimeChannel(RealtimeClient* client, QString topic, ChannelOptions options)
    : m_client(client)
    , m_topic(std::move(topic))
    , m_options(options) {
    m_joinTimer.setSingleShot(true);
    QObject::connect(&m_joinTimer, &QTimer::timeout, &m_joinTimer, [this] {
        if (m_state == State::Joining)
            fail(QStringLiteral("The channel join timed out."));
    });
}

QCoro::Task<void> RealtimeChannel::subscribe() {
    m_wanted = true;
    if (m_state == State::Joined)
        co_return;
    if (!m_joined || m_joined->isCompleted())
        m_joined.emplace();
    const SharedFuture<void> joined = m_joined->future();
    if (m_state != State::Joining)
        join();
    co_await joined;
}

void RealtimeChannel::join() {
    if (!m_client)
        return;
    m_state = State::Joining;
    m_client->ensureConnected();
    if (!m_client->isConnected())
        return; // joined once the connection is up
    Json config = {
        {"broadcast", {{"ack", m_options.acknowledgeBroadcasts}, {"self", m_options.receiveOwnBroadcasts}}},
        {"presence", {{"key", ""}}},
        {"postgres_changes", Json::array()},
        {"private", false}};
    Json payload = {{"config", std::move(config)}, {"access_token", m_client->token().toStdString()}};
    m_joinRef = m_client->nextRef();
    m_client->send(m_topic, QStringLiteral("phx_join"), payload, m_joinRef, m_joinRef);
    m_joinTimer.start(m_client->m_options.joinTimeout);
}

void RealtimeChannel::unsubscribe() {
    m_wanted = false;
    m_pending.clear();
    m_joinTimer.stop();
    if (m_client && m_client->isConnected() && (m_state == State::Joined || m_state == State::Joining))
        m_client->send(m_topic, QStringLiteral("phx_leave"), Json::object(), m_joinRef);
    m_state = State::Closed;
    if (m_joined && !m_joined->isCompleted())
        m_joined->fail(std::make_exception_ptr(RealtimeException(QStringLiteral("The channel was left."))));
}

void RealtimeChannel::fail(const QString& reason) {
    m_state = State::Errored;
    m_joinTimer.stop();
    if (m_joined && !m_joined->isCompleted())
        m_joined->fail(std::make_exception_ptr(RealtimeException(reason)));
}

void RealtimeChannel::onBroadcast(const QString& event, QObject* context,
                                  std::function<void(const Json&)> listener) {
    m_listeners.push_back({event, QPointer<QObject>(context), std::move(listener)});
}

void RealtimeChannel::sendBroadcast(const QString& event, Json payload) {
    Json message = {{"type", "broadcast"}, {"event", event.toStdString()}, {"payload", std::move(payload)}};
    if (m_state == State::Joined && m_client && m_client->isConnected())
        m_client->send(m_topic, QStringLiteral("broadcast"), message, m_joinRef);
    else
        m_pending.push_back(std::move(message));
}

void RealtimeChannel::flushPending() {
    auto pending = std::exchange(m_pending, {});
    for (auto& message : pending)
        m_client->send(m_topic, QStringLiteral("broadcast"), message, m_joinRef);
}

void RealtimeChannel::handle(const QString& event, const Json& payload, const QString& ref) {
    if (event == u"phx_reply") {
        if (ref != m_joinRef || m_state != State::Joining)
            return;
        const QString status = textMember(payload, "status");
        m_joinTimer.stop();
        if (status == u"ok") {
            m_state = State::Joined;
            flushPending();
            if (m_joined && !m_joined->isCompleted())
                m_joined->complete();
        } else {
            QString reason = payload.is_object() && payload.contains("response")
                                 ? textMember(payload["response"], "reason")
                                 : QString();
            fail(reason.isEmpty() ? QStringLiteral("The service refused the channel.") : reason);
        }
        return;
    }
    if (event == u"phx_error") {
        // The channel's process on the service failed; join again once the connection allows.
        m_state = State::Errored;
        if (m_wanted && m_client && m_client->isConnected())
            join();
        return;
    }
    if (event == u"phx_close") {
        m_state = State::Closed;
        return;
    }
    if (event == u"broadcast") {
        const QString name = textMember(payload, "event");
        const Json body =
            payload.is_object() && payload.contains("payload") ? payload["payload"] : Json(nullptr);
        // Listeners may add listeners; a copy keeps the walk valid.
        const auto listeners = m_listeners;
        for (const auto& listener : listeners) {
            if (listener.event == name && listener.context)
                listener.callback(body);
        }
        std::erase_if(m_listeners, [](const Listener& l) { return l.context.isNull(); });
    }
}

// ---- client ----

RealtimeClient::RealtimeClient(BackendConfig config, RealtimeOptions options)
    : m_config(std::move(config))
    , m_options(std::move(options)) {
    m_reconnect.setSingleShot(true);
    connect(&m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(&m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onMessage);
    connect(&m_heartbeat, &QTimer::timeout, this, &RealtimeClient::onHeartbeatTick);
    connect(&m_reconnect, &QTimer::timeout, this, [this] {
        m_connecting = false;
        ensureConnected();
    });
}

RealtimeClient::~RealtimeClient() {
    m_wantConnection = false;
    for (auto& [topic, channel] : m_channels) {
        channel->m_client = nullptr;
        channel->m_joinTimer.stop();
    }
    m_socket.disconnect(this);
    m_socket.abort();
}

QUrl RealtimeClient::endpointUrl() const {
    QUrl url = m_config.url;
    url.setScheme(url.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(m_config.anonKey)) +
                     QStringLiteral("&vsn=1.0.0"),
                 QUrl::TolerantMode);
    return url;
}

std::shared_ptr<RealtimeChannel> RealtimeClient::channel(const QString& name, ChannelOptions options) {
    const QString topic = QStringLiteral("realtime:") + name;
    auto& slot = m_channels[topic];
    if (!slot)
        slot.reset(new RealtimeChannel(this, topic, options));
    return slot;
}

void RealtimeClient::removeChannel(const std::shared_ptr<RealtimeChannel>& channel) {
    if (!channel)
        return;
    channel->unsubscribe();
    m_channels.erase(channel->topic());
    if (m_channels.empty())
        disconnectNow();
}

void RealtimeClient::setAccessToken(const QString& token) {
    if (token == m_accessToken)
        return;
    m_accessToken = token;
    if (!isConnected())
        return;
    for (auto& [topic, channel] : m_channels) {
        if (channel->state() == RealtimeChannel::State::Joined)
            send(topic, QStringLiteral("access_token"), Json{{"access_token", this->token().toStdString()}},
                 channel->m_joinRef);
    }
}

bool RealtimeClient::isConnected() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void RealtimeClient::ensureConnected() {
    m_wantConnection = true;
    if (isConnected() || m_connecting)
        return;
    m_connecting = true;
    m_socket.open(endpointUrl());
}

void RealtimeClient::disconnectNow() {
    m_wantConnection = false;
    m_reconnect.stop();
    m_heartbeat.stop();
    m_connecting = false;
    m_socket.close();
}

QString RealtimeClient::send(const QString& topic, const QString& event, const Json& payload,
                             const QString& joinRef, const QString& givenRef) {
    const QString ref = givenRef.isEmpty() ? nextRef() : givenRef;
    Json message = {{"topic", topic.toStdString()},
                    {"event", event.toStdString()},
                    {"payload", payload},
                    {"ref", ref.toStdString()}};
    if (!joinRef.isEmpty())
        message["join_ref"] = joinRef.toStdString();
    m_socket.sendTextMessage(QString::fromStdString(dumpJsonText(message)));
    return ref;
}

void RealtimeClient::onConnected() {
    m_connecting = false;
    m_attempts = 0;
    m_pendingHeartbeat.clear();
    qCInfo(lcBackend) << "Realtime connected";
    m_heartbeat.start(m_options.heartbeatInterval);
    Q_EMIT connectionChanged(true);
    for (auto& [topic, channel] : m_channels) {
        if (channel->m_wanted)
            channel->join();
    }
}

void RealtimeClient::onDisconnected() {
    m_connecting = false;
    m_heartbeat.stop();
    for (auto& [topic, channel] : m_channels) {
        if (channel->m_state == RealtimeChannel::State::Joined ||
            channel->m_state == RealtimeChannel::State::Joining)
            channel->m_state = RealtimeChannel::State::Errored;
    }
    Q_EMIT connectionChanged(false);
    if (!m_wantConnection)
        return;
    const auto& delays = m_options.reconnectDelays;
    const auto delay =
        delays.empty() ? std::chrono::milliseconds(1000) : delays[std::min(m_attempts, delays.size() - 1)];
    ++m_attempts;
    qCInfo(lcBackend) << "Realtime disconnected; reconnecting in" << delay.count() << "ms";
    m_connecting = true; // the timer owns the next attempt
    m_reconnect.start(delay);
}

void RealtimeClient::onHeartbeatTick() {
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat went unanswered: the connection is dead even if the socket says otherwise.
        qCInfo(lcBackend) << "Realtime heartbeat unanswered; reconnecting";
        m_pendingHeartbeat.clear();
        m_socket.abort();
        return;
    }
    m_pendingHeartbeat = send(kPhoenixTopic, QStringLiteral("heartbeat"), Json::object());
}

void RealtimeClient::onMessage(const QString& text) {
    Json message;
    try {
        message = parseJson(text.toUtf8());
    } catch (const JsonFormatError&) {
        qCWarning(lcBackend) << "Realtime message that is not JSON ignored";
        return;
    }
    if (!message.is_object())
        return;
    const QString topic = textMember(message, "topic");
    const QString event = textMember(message, "event");
    const QString ref = textMember(message, "ref");
    const Json payload = message.contains("payload") ? message["payload"] : Json(nullptr);
    if (topic == kPhoenixTopic) {
        if (event == u"phx_reply" && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    const auto it = m_channels.find(topic);
    if (it == m_channels.end())
        return;
    const auto channel = it->second; // a listener may remove the channel
    channel->handle(event, payload, ref);
}

} // namespace dadav
