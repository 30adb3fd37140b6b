// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/binary_messenger.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <mutex>

namespace dadav::engine {

struct MessengerLink::State {
    std::mutex mutex;
    // Queued work runs in this object's thread; Qt drops it when the object goes.
    QObject* context = nullptr;
    QHash<QString, std::shared_ptr<BinaryMessageHandler>> handlers[2];

    // Queues `work` on the link's thread; does nothing once the link is closed.
    static void post(const std::weak_ptr<State>& weak, std::function<void()> work) {
        const auto state = weak.lock();
        if (!state)
            return;
        std::lock_guard lock(state->mutex);
        if (state->context)
            QMetaObject::invokeMethod(state->context, std::move(work), Qt::QueuedConnection);
    }
};

namespace {

// One message's answer: the first reply wins, and dropping it unanswered answers with the empty
// reply.
class PendingReply {
public:
    PendingReply(std::weak_ptr<MessengerLink::State> state, BinaryReply onReply)
        : m_state(std::move(state))
        , m_onReply(std::move(onReply)) {}
    ~PendingReply() { answer({}); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const QByteArray& reply) {
        if (m_answered.exchange(true))
            return;
        if (!m_onReply)
            return;
        MessengerLink::State::post(m_state, [onReply = std::move(m_onReply), reply] { onReply(reply); });
    }

private:
    std::weak_ptr<MessengerLink::State> m_state;
    BinaryReply m_onReply;
    std::atomic<bool> m_answered{false};
};

} // namespace

class MessengerLink::End final : public BinaryMessenger {
public:
    End(std::weak_ptr<State> state, int side)
        : m_state(std::move(state))
        , m_side(side) {}

    void send(const QString& channel, const QByteArray& message, BinaryReply onReply) override {
        auto pending = std::make_shared<PendingReply>(m_state, std::move(onReply));
        const int peer = 1 - m_side;
        State::post(m_state, [weak = m_state, peer, channel, message, pending]() mutable {
            const auto state = weak.lock();
            if (!state)
                return;
            const auto handler = state->handlers[peer].value(channel);
            if (!handler)
                return; // `pending` goes with this lambda and answers "not implemented"
            (*handler)(message, [pending](const QByteArray& reply) { pending->answer(reply); });
        });
    }

    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override {
        const auto state = m_state.lock();
        if (!state)
            return;
        if (handler)
            state->handlers[m_side].insert(channel,
                                           std::make_shared<BinaryMessageHandler>(std::move(handler)));
        else
            state->handlers[m_side].remove(channel);
    }

private:
    std::weak_ptr<State> m_state;
    int m_side;
};

MessengerLink::MessengerLink()
    : m_state(std::make_shared<State>()) {
    m_state->context = new QObject;
    m_host = std::make_unique<End>(m_state, 0);
    m_app = std::make_unique<End>(m_state, 1);
}

MessengerLink::~MessengerLink() {
    close();
}

void MessengerLink::close() {
    QObject* context = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        context = std::exchange(m_state->context, nullptr);
    }
    delete context;
    // Handlers may hold replies or objects that post back; release them outside the lock.
    auto handlers0 = std::move(m_state->handlers[0]);
    auto handlers1 = std::move(m_state->handlers[1]);
}

BinaryMessenger& MessengerLink::host() {
    return *m_host;
}
BinaryMessenger& MessengerLink::app() {
    return *m_app;
}

} // namespace dadav::engine
