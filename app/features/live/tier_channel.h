// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace dadav {

class BackendClient;
class RealtimeChannel;

// Called with the event name ("place" or "board") and the unwrapped event object of each message.
using TierEventHandler = std::function<void(const QString& event, const Json& payload)>;

// An open subscription to a board's broadcast channel.
class TierChannel {
public:
    virtual ~TierChannel() = default;
    // Sends the object under that event name; the outcome is not examined.
    virtual void send(const QString& event, const Json& payload) = 0;
    // Leaves the channel; the handler is not called afterwards.
    virtual void close() = 0;
};

// The channel over the backend client's realtime broadcast. Its own broadcasts are not echoed to it.
class SupabaseTierChannel final : public TierChannel {
public:
    SupabaseTierChannel(std::shared_ptr<BackendClient> backend, std::shared_ptr<RealtimeChannel> channel,
                        std::unique_ptr<QObject> listeners);
    ~SupabaseTierChannel() override;

    // Creates "tier:" + token, listens to "place" and then "board", and joins; throws the realtime
    // client's failure when the service refuses the join.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<TierChannel>>
    open(std::shared_ptr<BackendClient> backend, QString shareToken, TierEventHandler handler);

    void send(const QString& event, const Json& payload) override;
    void close() override;

private:
    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<RealtimeChannel> m_channel;
    std::unique_ptr<QObject> m_listeners; // the listeners' context: gone, they receive nothing
};

} // namespace dadav
