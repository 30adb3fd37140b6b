// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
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
    // Likewise for the subscription a mapped stream holds on its source.
    std::shared_ptr<void> upstream;
};

// Calls every subscriber that is still active when its turn comes; `self` keeps the state alive
// should a subscriber destroy the stream's last owner.
template <typename T>
void deliverValue(const std::shared_ptr<ValueStreamState<T>>& self, T value) {
    const auto state = self;
    state->latestError = nullptr;
    state->latest.emplace(std::move(value));
    const T current = *state->latest;
    const auto snapshot = state->subscribers;
    for (const auto& s : snapshot) {
        if (s->active)
            s->onValue(current);
    }
}

template <typename T>
void deliverError(const std::shared_ptr<ValueStreamState<T>>& self, std::exception_ptr error) {
    const auto state = self;
    state->latest.reset();
    state->latestError = error;
    const auto snapshot = state->subscribers;
    for (const auto& s : snapshot) {
        if (s->active && s->onError)
            s->onError(error);
    }
}

} // namespace detail

// The reading side of a broadcast stream that remembers its latest event: a new subscriber first
// receives the latest value (or error), then every later one, in order, on the publishing call's
// stack. A subscription closed meanwhile is not called again. Copies share one stream.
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
        [[nodiscard]] bool isActive() const { return m_subscriber && !m_state.expired(); }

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
        Subscription subscription(m_state, subscriber);
        // A copy: the subscriber may publish from inside its first call.
        if (m_state->latest) {
            const T current = *m_state->latest;
            subscriber->onValue(current);
        } else if (m_state->latestError && subscriber->onError) {
            subscriber->onError(m_state->latestError);
        }
        return subscription;
    }

    [[nodiscard]] std::optional<T> latest() const { return m_state->latest; }
    [[nodiscard]] std::size_t subscriberCount() const { return m_state->subscribers.size(); }

private:
    template <typename>
    friend class ValueStreamSource;
    explicit ValueStream(std::shared_ptr<detail::ValueStreamState<T>> state)
        : m_state(std::move(state)) {}

    std::shared_ptr<detail::ValueStreamState<T>> m_state;
};

// The writing side of a ValueStream; whoever owns it publishes, everyone else gets stream().
template <typename T>
class ValueStreamSource {
public:
    ValueStreamSource()
        : m_state(std::make_shared<detail::ValueStreamState<T>>()) {}

    void add(T value) const { detail::deliverValue(m_state, std::move(value)); }
    void addError(std::exception_ptr error) const { detail::deliverError(m_state, std::move(error)); }
    [[nodiscard]] ValueStream<T> stream() const { return ValueStream<T>(m_state); }
    [[nodiscard]] std::optional<T> latest() const { return m_state->latest; }

private:
    template <typename U, typename Sender, typename Signal>
    friend ValueStream<U> streamFromSignal(const Sender*, Signal, std::optional<U>);
    template <typename U, typename F>
    friend auto mapStream(const ValueStream<U>&, F) -> ValueStream<std::invoke_result_t<F, const U&>>;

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
            detail::deliverValue(s, value);
    });
    return source.stream();
}

// `source` with every value passed through `f`; errors pass unchanged. Like its source, it gives a
// new subscriber the latest value first. The mapping lives as long as the mapped stream is held.
template <typename T, typename F>
[[nodiscard]] auto mapStream(const ValueStream<T>& source, F f)
    -> ValueStream<std::invoke_result_t<F, const T&>> {
    using U = std::invoke_result_t<F, const T&>;
    ValueStreamSource<U> mapped;
    std::weak_ptr<detail::ValueStreamState<U>> weak = mapped.m_state;
    auto subscription = std::make_shared<typename ValueStream<T>::Subscription>(source.subscribe(
        [weak, f = std::move(f)](const T& value) {
            if (auto s = weak.lock())
                detail::deliverValue(s, f(value));
        },
        [weak](std::exception_ptr error) {
            if (auto s = weak.lock())
                detail::deliverError(s, error);
        }));
    mapped.m_state->upstream = std::move(subscription);
    return mapped.stream();
}

} // namespace dadav
