// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

namespace detail {

template <typename T>
struct ValueStreamState {
    struct Subscriber {
        std::function<void(const T&)> onValue;
        std::function<void(std::exception_ptr)> onError;
        bool active = true;
    };

    std::optional<T> latest;
    std::exception_ptr latestError;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    // Keeps signal connections alive exactly as long as the stream is held.
    std::unique_ptr<QObject> connections;

    void add(T value) {
        latestError = nullptr;
        latest.emplace(std::move(value));
        const auto snapshot = subscribers;
        const T current = *latest;
        for (const auto& s : snapshot) {
            if (s->active)
                s->onValue(current);
        }
    }
    void addError(std::exception_ptr error) {
        latest.reset();
        latestError = error;
        const auto snapshot = subscribers;
        for (const auto& s : snapshot) {
            if (s->active && s->onError)
                s->onError(error);
        }
    }
};

} // namespace detail

// A broadcast stream of values that remembers its latest event: a new subscriber first receives
// the latest value (or error), then every later one. Copies share one stream.
template <typename T>
class ValueStream {
public:
    // Ends one subscription when destroyed or closed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        Subscription(Subscription&& other) noexcept { swap(other); }
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                close();
                swap(other);
            }
            return *this;
        }
        ~Subscription() { close(); }

        void close() {
            if (m_subscriber)
                m_subscriber->active = false;
            if (auto state = m_state.lock())
                std::erase(state->subscribers, m_subscriber);
            m_subscriber.reset();
            m_state.reset();
        }

    private:
        friend class ValueStream;
        using Subscriber = typename detail::ValueStreamState<T>::Subscriber;
        Subscription(std::weak_ptr<detail::ValueStreamState<T>> state, std::shared_ptr<Subscriber> subscriber)
            : m_state(std::move(state))
            , m_subscriber(std::move(subscriber)) {}
        void swap(Subscription& other) noexcept {
            std::swap(m_state, other.m_state);
            std::swap(m_subscriber, other.m_subscriber);
        }

        std::weak_ptr<detail::ValueStreamState<T>> m_state;
        std::shared_ptr<Subscriber> m_subscriber;
    };

    ValueStream()
        : m_state(std::make_shared<detail::ValueStreamState<T>>()) {}

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> onValue,
                                         std::function<void(std::exception_ptr)> onError = {}) const {
        auto subscriber = std::make_shared<typename detail::ValueStreamState<T>::Subscriber>();
        subscriber->onValue = std::move(onValue);
        subscriber->onError = std::move(onError);
        m_state->subscribers.push_back(subscriber);
        if (m_state->latest)
            subscriber->onValue(*m_state->latest);
        else if (m_state->latestError && subscriber->onError)
            subscriber->onError(m_state->latestError);
        return Subscription(m_state, std::move(subscriber));
    }

    [[nodiscard]] std::optional<T> latest() const { return m_state->latest; }

private:
    template <typename>
    friend class ValueStreamSource;
    explicit ValueStream(std::shared_ptr<detail::ValueStreamState<T>> state)
        : m_state(std::move(state)) {}

    std::shared_ptr<detail::ValueStreamState<T>> m_state;
};

// The writing side of a ValueStream.
template <typename T>
class ValueStreamSource {
public:
    ValueStreamSource()
        : m_state(std::make_shared<detail::ValueStreamState<T>>()) {}

    void add(T value) const { m_state->add(std::move(value)); }
    void addError(std::exception_ptr error) const { m_state->addError(std::move(error)); }
    [[nodiscard]] ValueStream<T> stream() const { return ValueStream<T>(m_state); }

private:
    template <typename U, typename Sender, typename Signal>
    friend ValueStream<U> streamFromSignal(const Sender*, Signal, std::optional<U>);

    std::shared_ptr<detail::ValueStreamState<T>> m_state;
};

// A stream of the values a Qt signal carries (its first argument), starting with `initial` when
// given. The connection lives as long as the stream is held, and ends when the sender goes.
template <typename T, typename Sender, typename Signal>
[[nodiscard]] ValueStream<T> streamFromSignal(const Sender* sender, Signal signal,
                                              std::optional<T> initial = {}) {
    ValueStreamSource<T> source;
    if (initial)
        source.add(std::move(*initial));
    auto& state = source.m_state;
    state->connections = std::make_unique<QObject>();
    std::weak_ptr<detail::ValueStreamState<T>> weak = state;
    QObject::connect(sender, signal, state->connections.get(), [weak](const T& value) {
        if (auto s = weak.lock())
            s->add(value);
    });
    return source.stream();
}

} // namespace dadav
