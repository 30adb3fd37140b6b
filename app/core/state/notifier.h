// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_container.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace dadav {

namespace detail {

template <typename N>
class NotifierElement;
template <typename N>
class AsyncNotifierElement;

// What every controller class shares: the link to its element, which may be gone while a
// coroutine of the controller still runs.
class NotifierBase {
public:
    NotifierBase() = default;
    NotifierBase(const NotifierBase&) = delete;
    NotifierBase& operator=(const NotifierBase&) = delete;

    // False once the provider was disposed; a coroutine method checks it after each co_await.
    [[nodiscard]] bool isAlive() const { return m_link && m_link->element; }
    // Keeps this controller in memory while held, even past its provider's disposal: a coroutine
    // method takes it first (`const auto self = retain();`) so that `this` stays valid across its
    // co_awaits.
    [[nodiscard]] std::shared_ptr<const NotifierBase> retain() const { return m_self.lock(); }

protected:
    ~NotifierBase() = default;

    [[nodiscard]] ProviderElementBase* liveElement() const { return m_link ? m_link->element : nullptr; }
    [[nodiscard]] ProviderElementBase* requireElement() const {
        auto* element = liveElement();
        if (!element)
            throw ProviderDisposedError(QStringLiteral("A notifier"));
        return element;
    }
    // The Ref of the provider's latest build.
    [[nodiscard]] Ref currentRef() const { return Ref(requireElement()->currentRef); }

private:
    template <typename>
    friend class NotifierElement;
    template <typename>
    friend class AsyncNotifierElement;
    std::shared_ptr<ElementLink> m_link;
    std::weak_ptr<const NotifierBase> m_self;
};

} // namespace detail

// A controller with a synchronous state of type T: `build` computes the first state (again after a
// watched provider changed); methods change it with setState / update.
template <typename T>
class Notifier : public detail::NotifierBase {
public:
    using StateType = T;
    virtual ~Notifier() = default;

    virtual T build(Ref& ref) = 0;

    // The current state (rebuilt first when stale). Throws ProviderDisposedError once disposed.
    [[nodiscard]] const T& state() const { return element()->current(); }
    // Listeners hear of it at the end of this turn. Dropped once the provider is disposed.
    void setState(T value) {
        if (auto* e = liveElement())
            static_cast<detail::StateElement<T>*>(e)->setState(std::move(value));
    }
    template <typename F>
    void update(F&& fn) {
        setState(std::forward<F>(fn)(state()));
    }

protected:
    [[nodiscard]] Ref ref() const { return currentRef(); }

private:
    [[nodiscard]] detail::StateElement<T>* element() const {
        return static_cast<detail::StateElement<T>*>(requireElement());
    }
};

// The controller of a StateProvider: its state is whatever callers set.
template <typename T>
class StateController final : public Notifier<T> {
public:
    explicit StateController(std::shared_ptr<const std::function<T(Ref&)>> initial)
        : m_initial(std::move(initial)) {}

    T build(Ref& ref) override { return (*m_initial)(ref); }

private:
    std::shared_ptr<const std::function<T(Ref&)>> m_initial;
};

// A controller with an asynchronous state: `build` is a coroutine whose result becomes the data;
// methods set loading, data or error.
template <typename T>
class AsyncNotifier : public detail::NotifierBase {
public:
    using StateType = T;
    virtual ~AsyncNotifier() = default;

    virtual QCoro::Task<T> build(Ref& ref) = 0;

    [[nodiscard]] const AsyncValue<T>& state() const { return element()->current(); }
    // A settled state set here wins over a build still running. Dropped once disposed.
    void setState(AsyncValue<T> value) {
        if (auto* e = liveElement())
            static_cast<detail::AsyncElementBase<T>*>(e)->assignState(std::move(value));
    }
    // The next data value.
    [[nodiscard]] SharedFuture<T> future() const { return element()->nextData(); }

protected:
    [[nodiscard]] Ref ref() const { return currentRef(); }

private:
    [[nodiscard]] detail::AsyncElementBase<T>* element() const {
        return static_cast<detail::AsyncElementBase<T>*>(requireElement());
    }
};

} // namespace dadav
