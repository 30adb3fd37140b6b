// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace dadav::engine {

// Answers one message. Call it at most once; an empty reply means "not implemented". When every
// copy is dropped without an answer, the sender gets the empty reply, so each message is answered
// exactly once.
using BinaryReply = std::function<void(const QByteArray& reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// One side of an engine's message link. Messages and replies are copied and queued on the event
// loop of the thread that owns the link, so a handler never runs inside the sender's call.
// Send and set handlers on that thread; a reply may be given from any thread.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    // `onReply` may be empty when the sender does not care. A message to a channel without a
    // handler on the other side is answered with the empty reply.
    virtual void send(const QString& channel, const QByteArray& message, BinaryReply onReply = {}) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;
};

// The two ends of one engine's messenger: the host's and the app's. Destroying the link drops every
// message and reply still queued; replies given later go nowhere.
class MessengerLink final {
public:
    MessengerLink();
    ~MessengerLink();
    MessengerLink(const MessengerLink&) = delete;
    MessengerLink& operator=(const MessengerLink&) = delete;

    [[nodiscard]] BinaryMessenger& host();
    [[nodiscard]] BinaryMessenger& app();
    // Drops everything queued and stops delivering; both ends stay valid and send into nothing.
    void close();

    struct State;

private:
    class End;
    std::shared_ptr<State> m_state;
    std::unique_ptr<End> m_host;
    std::unique_ptr<End> m_app;
};

} // namespace dadav::engine
