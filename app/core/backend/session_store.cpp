// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/session_store.h"

#include "core/async/detached.h"

namespace dadav {

// Shared with the timer of the running operations, which may outlive the store.
struct SessionStore::Activity {
    explicit Activity(Clock& c)
        : clock(c) {}
    Clock& clock;
    int running = 0;
    // Moves on whenever the store falls idle, so that a late timer of an earlier operation says nothing.
    int generation = 0;
    ValueStreamSource<bool> waiting;
};

// Counts one operation that did not finish at once, for as long as it runs.
class SessionStore::Running final {
public:
    explicit Running(std::shared_ptr<Activity> activity)
        : m_activity(std::move(activity)) {
        if (m_activity->running++ == 0)
            runDetached(markWaitingLater(m_activity, m_activity->generation),
                        QStringLiteral("session store: waiting"));
    }
    ~Running() {
        if (--m_activity->running > 0)
            return;
        ++m_activity->generation;
        if (m_activity->waiting.latest().value_or(false))
            m_activity->waiting.add(false);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    static QCoro::Task<void> markWaitingLater(std::weak_ptr<Activity> weak, int generation) {
        Clock& clock = weak.lock()->clock;
        co_await clock.sleep(kWaitingAfter);
        const auto activity = weak.lock();
        if (activity && activity->generation == generation && activity->running > 0)
            activity->waiting.add(true);
    }

    std::shared_ptr<Activity> m_activity;
};

SessionStore::SessionStore(Clock& clock)
    : m_activity(std::make_shared<Activity>(clock)) {
    m_activity->waiting.add(false);
}

SessionStore::~SessionStore() = default;

ValueStream<bool> SessionStore::waitingStream() const {
    return m_activity->waiting.stream();
}

// Tasks start at once: one that is already done (a value in memory) never counts as running.
QCoro::Task<std::optional<QByteArray>> SessionStore::read(QString key) {
    auto task = readValue(std::move(key));
    if (task.isReady())
        co_return co_await std::move(task);
    const Running running(m_activity);
    co_return co_await std::move(task);
}

QCoro::Task<void> SessionStore::write(QString key, QByteArray value) {
    auto task = writeValue(std::move(key), std::move(value));
    if (task.isReady()) {
        co_await std::move(task);
        co_return;
    }
    const Running running(m_activity);
    co_await std::move(task);
}

QCoro::Task<void> SessionStore::remove(QString key) {
    auto task = removeValue(std::move(key));
    if (task.isReady()) {
        co_await std::move(task);
        co_return;
    }
    const Running running(m_activity);
    co_await std::move(task);
}

void InMemorySessionStore::holdOperations() {
    if (!m_hold)
        m_hold.emplace();
}

void InMemorySessionStore::releaseOperations() {
    if (auto hold = std::exchange(m_hold, std::nullopt))
        hold->complete();
}

QCoro::Task<void> InMemorySessionStore::waitWhileHeld() {
    if (m_hold)
        co_await m_hold->future();
}

QCoro::Task<std::optional<QByteArray>> InMemorySessionStore::readValue(QString key) {
    co_await waitWhileHeld();
    co_return value(key);
}

QCoro::Task<void> InMemorySessionStore::writeValue(QString key, QByteArray value) {
    co_await waitWhileHeld();
    if (m_failWrites)
        throw SessionStoreError("the session store refused the write");
    ++m_writes;
    m_values.insert(key, value);
}

QCoro::Task<void> InMemorySessionStore::removeValue(QString key) {
    co_await waitWhileHeld();
    m_values.remove(key);
}

std::optional<QByteArray> InMemorySessionStore::value(const QString& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

} // namespace dadav
