// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

// A stream of values that remembers the latest one: a new listener first receives the latest value
// (when there is one), then every later value, in order. Listeners are called on the publishing
// call's stack; one that is unsubscribed meanwhile is not called again.
template <typename T>
class LatestValueStream {
    struct State {
        std::optional<T> latest;
        int nextId = 1;
        std::map<int, std::function<void(const T&)>> listeners;
    };

public:
    // Ends its listening when destroyed or cancelled.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept
            : m_state(std::move(other.m_state))
            , m_id(std::exchange(other.m_id, 0)) {}
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                cancel();
                m_state = std::move(other.m_state);
                m_id = std::exchange(other.m_id, 0);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }

        void cancel() {
            if (auto state = m_state.lock())
                state->listeners.erase(m_id);
            m_state.reset();
            m_id = 0;
        }
        [[nodiscard]] bool isActive() const { return !m_state.expired() && m_id != 0; }

    private:
        friend class LatestValueStream;
        Subscription(std::weak_ptr<State> state, int id)
            : m_state(std::move(state))
            , m_id(id) {}
        std::weak_ptr<State> m_state;
        int m_id = 0;
    };

    LatestValueStream()
        : m_state(std::make_shared<State>()) {}

    void publish(T value) {
        m_state->latest = std::move(value);
        const T current = *m_state->latest;
        std::vector<int> ids;
        for (const auto& entry : m_state->listeners)
            ids.push_back(entry.first);
        auto state = m_state; // a listener may destroy the stream's owner
        for (int id : ids) {
            const auto it = state->listeners.find(id);
            if (it == state->listeners.end())
                continue;
            auto listener = it->second;
            listener(current);
        }
    }

    [[nodiscard]] Subscription listen(std::function<void(const T&)> listener) {
        const int id = m_state->nextId++;
        m_state->listeners.emplace(id, listener);
        Subscription subscription(m_state, id);
        if (m_state->latest) {
            const T current = *m_state->latest;
            listener(current);
        }
        return subscription;
    }

    [[nodiscard]] const std::optional<T>& latest() const { return m_state->latest; }
    [[nodiscard]] std::size_t listenerCount() const { return m_state->listeners.size(); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace dadav
