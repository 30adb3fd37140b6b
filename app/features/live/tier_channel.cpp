// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_channel.h"

#include "core/backend/backend_client.h"
#include "core/backend/realtime_client.h"
#include "features/live/tier_events.h"

#include <nlohmann/json.hpp>

#include <QObject>

namespace dadav {

// Ties a board's broadcast subscription to the lifetime of one object. Opening registers a
// listener for each event name and only then joins, so no message after the join finds a listener
// missing. Closing drops the listeners' context before leaving the channel, and the destructor
// closes too.
SupabaseTierChannel::SupabaseTierChannel(std::shared_ptr<BackendClient> backend,
                                         std::shared_ptr<RealtimeChannel> channel,
                                         std::unique_ptr<QObject> listeners)
    : m_backend(std::move(backend))
    , m_channel(std::move(channel))
    , m_listeners(std::move(listeners)) {}

SupabaseTierChannel::~SupabaseTierChannel() {
    close();
}

QCoro::Task<std::shared_ptr<TierChannel>> SupabaseTierChannel::open(std::shared_ptr<BackendClient> backend,
                                                                    QString shareToken,
                                                                    TierEventHandler handler) {
    std::shared_ptr<RealtimeChannel> channel = backend->realtime().channel(tierChannelName(shareToken));
    auto listeners = std::make_unique<QObject>();
    for (const QString& event : {kTierPlaceEvent, kTierBoardEvent}) {
        // The handler and the event name are captured by value because messages arrive after this
        // loop and its list are gone.
        channel->onBroadcast(event, listeners.get(), [handler, event](const Json& message) {
            handler(event, unwrapTierMessage(message));
        });
    }
    // Made before the join is awaited: if subscribe() throws, destroying this object removes the
    // channel again.
    auto opened = std::make_shared<SupabaseTierChannel>(backend, channel, std::move(listeners));
    co_await channel->subscribe();
    co_return opened;
}

void SupabaseTierChannel::send(const QString& event, const Json& payload) {
    // After close() the channel is null and sending does nothing.
    if (m_channel)
        m_channel->sendBroadcast(event, payload);
}

void SupabaseTierChannel::close() {
    m_listeners.reset();
    if (m_channel && m_backend)
        m_backend->realtime().removeChannel(m_channel);
    // With the pointer cleared, a second close(), such as the destructor's, does not remove the
    // channel again.
    m_channel.reset();
}

} // namespace dadav
