// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The provider kinds. Each is a small, copyable descriptor, typically an `inline const` global:
//
//   inline const Provider<int> answerProvider([](Ref&) { return 42; }, {.name = "answerProvider"});
//
// Its state lives in a ProviderContainer. Families give one provider per argument:
//
//   inline const FutureProviderFamily<Knife, QString> knifeProvider(
//       [](Ref& ref, const QString& id) -> QCoro::Task<Knife> { ... }, {.name = "knifeProvider"});
//   container.read(knifeProvider(id));

#include "core/async/value_stream.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>

namespace dadav {

template <typename P, typename A>
class Family;

namespace detail {

// The origin of a single provider: one recipe.
template <typename P>
class SingleOrigin final : public ProviderOrigin {
public:
    SingleOrigin(typename P::Build build, ProviderOptions options)
        : ProviderOrigin(options)
        , m_build(std::make_shared<const typename P::Build>(std::move(build))) {}

    std::unique_ptr<ProviderElementBase> createElement(const std::shared_ptr<const ArgBase>&) const override {
        return P::makeElement(m_build);
    }

private:
    std::shared_ptr<const typename P::Build> m_build;
};

// The origin of a family: the recipe, given the argument last.
template <typename P, typename A, typename FamilyBuild>
class FamilyOrigin final : public ProviderOrigin {
public:
    FamilyOrigin(FamilyBuild build, ProviderOptions options)
        : ProviderOrigin(options)
        , m_build(std::make_shared<const FamilyBuild>(std::move(build))) {}

    std::unique_ptr<ProviderElementBase>
    createElement(const std::shared_ptr<const ArgBase>& arg) const override {
        auto typed = std::static_pointer_cast<const Arg<A>>(arg);
        // The bound recipe holds the argument, so a running coroutine can keep referring to it.
        auto bound = std::make_shared<const typename P::Build>([build = m_build, typed](auto&&... xs) {
            return (*build)(std::forward<decltype(xs)>(xs)..., typed->value);
        });
        return P::makeElement(std::move(bound));
    }

private:
    std::shared_ptr<const FamilyBuild> m_build;
};

template <typename T>
class FunctionElement final : public StateElement<T> {
public:
    explicit FunctionElement(std::shared_ptr<const std::function<T(Ref&)>> build)
        : m_build(std::move(build)) {}

    void performBuild(Ref& ref) override {
        try {
            this->setState((*m_build)(ref));
        } catch (...) {
            this->setError(std::current_exception());
        }
    }

private:
    std::shared_ptr<const std::function<T(Ref&)>> m_build;
};

template <typename N>
class NotifierElement final : public StateElement<typename N::StateType> {
public:
    explicit NotifierElement(std::shared_ptr<N> notifier)
        : m_notifier(std::move(notifier)) {
        auto& base = static_cast<NotifierBase&>(*m_notifier);
        base.m_link = this->link;
        base.m_self = m_notifier;
    }

    N& notifier() { return *m_notifier; }

    void performBuild(Ref& ref) override {
        try {
            this->setState(m_notifier->build(ref));
        } catch (...) {
            this->setError(std::current_exception());
        }
    }

private:
    std::shared_ptr<N> m_notifier;
};

// Runs one build of an asynchronous provider to its end and hands the result to the element,
// unless the run was replaced or the element disposed meanwhile. `start` owns what the
// coroutine refers to (the recipe, the argument, the notifier).
template <typename T>
QCoro::Task<void> driveRun(std::function<QCoro::Task<T>(Ref&)> start, std::shared_ptr<RefState> state,
                           std::uint64_t generation) {
    Ref ref(state);
    std::optional<AsyncValue<T>> result;
    try {
        auto task = start(ref);
        T value = co_await std::move(task);
        result.emplace(AsyncValue<T>::data(std::move(value)));
    } catch (...) {
        result.emplace(AsyncValue<T>::error(std::current_exception()));
    }
    if (auto* element = state->element)
        static_cast<AsyncElementBase<T>*>(element)->settle(generation, std::move(*result));
}

template <typename T>
class FutureElement final : public AsyncElementBase<T> {
public:
    using Build = std::function<QCoro::Task<T>(Ref&)>;
    explicit FutureElement(std::shared_ptr<const Build> build)
        : m_build(std::move(build)) {}

    void performBuild(Ref&) override {
        const auto generation = this->beginRun();
        (void)driveRun<T>(*m_build, this->currentRef, generation);
    }

private:
    std::shared_ptr<const Build> m_build;
};

template <typename N>
class AsyncNotifierElement final : public AsyncElementBase<typename N::StateType> {
public:
    using T = typename N::StateType;
    explicit AsyncNotifierElement(std::shared_ptr<N> notifier)
        : m_notifier(std::move(notifier)) {
        auto& base = static_cast<NotifierBase&>(*m_notifier);
        base.m_link = this->link;
        base.m_self = m_notifier;
    }

    N& notifier() { return *m_notifier; }

    void performBuild(Ref&) override {
        const auto generation = this->beginRun();
        // Type-erased, so that the run's coroutine frame holds no member of a caller's local type.
        (void)driveRun<T>([notifier = m_notifier](Ref& r) { return notifier->build(r); }, this->currentRef,
                          generation);
    }

private:
    std::shared_ptr<N> m_notifier;
};

template <typename T>
class StreamElement final : public AsyncElementBase<T> {
public:
    using Build = std::function<ValueStream<T>(Ref&)>;
    explicit StreamElement(std::shared_ptr<const Build> build)
        : m_build(std::move(build)) {}

    void performBuild(Ref& ref) override {
        m_subscription.close();
        m_stream.reset();
        const auto generation = this->beginRun();
        try {
            // Held here: a stream over a signal stays connected only while someone holds it.
            m_stream = (*m_build)(ref);
            // The subscription is closed before this element rebuilds or goes, so `this` stays valid.
            m_subscription = m_stream->subscribe(
                [this, generation](const T& value) { this->settle(generation, AsyncValue<T>::data(value)); },
                [this, generation](std::exception_ptr error) {
                    this->settle(generation, AsyncValue<T>::error(std::move(error)));
                });
        } catch (...) {
            this->settle(generation, AsyncValue<T>::error(std::current_exception()));
        }
    }

    void releaseState() override {
        m_subscription.close();
        m_stream.reset();
        AsyncElementBase<T>::releaseState();
    }

private:
    std::shared_ptr<const Build> m_build;
    std::optional<ValueStream<T>> m_stream;
    typename ValueStream<T>::Subscription m_subscription;
};

// The parts every provider kind shares: its constructors and how overrides rebuild its origin.
template <typename Self, typename BuildFn>
class ProviderKind : public ProviderBase {
public:
    using Build = BuildFn;

    explicit ProviderKind(Build build, ProviderOptions options = {})
        : ProviderBase(makeOrigin(std::move(build), options), nullptr) {}

    [[nodiscard]] static std::shared_ptr<const ProviderOrigin> makeOrigin(Build build,
                                                                          ProviderOptions options) {
        return std::make_shared<const SingleOrigin<Self>>(std::move(build), options);
    }

protected:
    ProviderKind(std::shared_ptr<const ProviderOrigin> origin, std::shared_ptr<const ArgBase> arg)
        : ProviderBase(std::move(origin), std::move(arg)) {}
};

} // namespace detail

// A value computed from other providers.
template <typename T>
class Provider : public detail::ProviderKind<Provider<T>, std::function<T(Ref&)>> {
    using Base = detail::ProviderKind<Provider<T>, std::function<T(Ref&)>>;

public:
    using State = T;
    using Value = T;
    using Build = typename Base::Build;
    template <typename A>
    using FamilyBuild = std::function<T(Ref&, const A&)>;

    using Base::Base;

    [[nodiscard]] static std::unique_ptr<detail::ProviderElementBase>
    makeElement(std::shared_ptr<const Build> b) {
        return std::make_unique<detail::FunctionElement<T>>(std::move(b));
    }
    [[nodiscard]] static Build valueBuild(T value) {
        return [value = std::move(value)](Ref&) { return value; };
    }

private:
    template <typename, typename>
    friend class Family;
    Provider(std::shared_ptr<const detail::ProviderOrigin> origin, std::shared_ptr<const detail::ArgBase> arg)
        : Base(std::move(origin), std::move(arg)) {}
};

// A value that callers set (`notifier(p).setState(v)` / `update(fn)`); `build` gives the first
// value, and again after a watched provider changed.
template <typename T>
class StateProvider : public detail::ProviderKind<StateProvider<T>, std::function<T(Ref&)>> {
    using Base = detail::ProviderKind<StateProvider<T>, std::function<T(Ref&)>>;

public:
    using State = T;
    using Value = T;
    using Notifier = StateController<T>;
    using Element = detail::NotifierElement<StateController<T>>;
    using Build = typename Base::Build;
    template <typename A>
    using FamilyBuild = std::function<T(Ref&, const A&)>;

    using Base::Base;

    [[nodiscard]] static std::unique_ptr<detail::ProviderElementBase>
    makeElement(std::shared_ptr<const Build> b) {
        return std::make_unique<Element>(std::make_shared<StateController<T>>(std::move(b)));
    }
    [[nodiscard]] static Build valueBuild(T value) {
        return [value = std::move(value)](Ref&) { return value; };
    }

private:
    template <typename, typename>
    friend class Family;
    StateProvider(std::shared_ptr<const detail::ProviderOrigin> origin,
                  std::shared_ptr<const detail::ArgBase> arg)
        : Base(std::move(origin), std::move(arg)) {}
};

// A coroutine's result as an AsyncValue<T>. A run that a newer one replaced is dropped.
template <typename T>
class FutureProvider : public detail::ProviderKind<FutureProvider<T>, std::function<QCoro::Task<T>(Ref&)>> {
    using Base = detail::ProviderKind<FutureProvider<T>, std::function<QCoro::Task<T>(Ref&)>>;

public:
    using State = AsyncValue<T>;
    using Value = T;
    using Build = typename Base::Build;
    template <typename A>
    using FamilyBuild = std::function<QCoro::Task<T>(Ref&, const A&)>;

    using Base::Base;

    [[nodiscard]] static std::unique_ptr<detail::ProviderElementBase>
    makeElement(std::shared_ptr<const Build> b) {
        return std::make_unique<detail::FutureElement<T>>(std::move(b));
    }
    [[nodiscard]] static Build valueBuild(T value) {
        return [value = std::move(value)](Ref&) -> QCoro::Task<T> { co_return value; };
    }

private:
    template <typename, typename>
    friend class Family;
    FutureProvider(std::shared_ptr<const detail::ProviderOrigin> origin,
                   std::shared_ptr<const detail::ArgBase> arg)
        : Base(std::move(origin), std::move(arg)) {}
};

// The values of a ValueStream as an AsyncValue<T>: loading until the first value, then the latest.
template <typename T>
class StreamProvider : public detail::ProviderKind<StreamProvider<T>, std::function<ValueStream<T>(Ref&)>> {
    using Base = detail::ProviderKind<StreamProvider<T>, std::function<ValueStream<T>(Ref&)>>;

public:
    using State = AsyncValue<T>;
    using Value = T;
    using Build = typename Base::Build;
    template <typename A>
    using FamilyBuild = std::function<ValueStream<T>(Ref&, const A&)>;

    using Base::Base;

    [[nodiscard]] static std::unique_ptr<detail::ProviderElementBase>
    makeElement(std::shared_ptr<const Build> b) {
        return std::make_unique<detail::StreamElement<T>>(std::move(b));
    }
    [[nodiscard]] static Build valueBuild(T value) {
        return [value = std::move(value)](Ref&) {
            ValueStreamSource<T> source;
            source.add(value);
            return source.stream();
        };
    }

private:
    template <typename, typename>
    friend class Family;
    StreamProvider(std::shared_ptr<const detail::ProviderOrigin> origin,
                   std::shared_ptr<const detail::ArgBase> arg)
        : Base(std::move(origin), std::move(arg)) {}
};

// A controller class N (derived from Notifier<T>) with a synchronous state.
template <typename N>
class NotifierProvider
    : public detail::ProviderKind<NotifierProvider<N>, std::function<std::shared_ptr<N>()>> {
    using Base = detail::ProviderKind<NotifierProvider<N>, std::function<std::shared_ptr<N>()>>;

public:
    using State = typename N::StateType;
    using Value = State;
    using Notifier = N;
    using Element = detail::NotifierElement<N>;
    using Build = typename Base::Build;
    template <typename A>
    using FamilyBuild = std::function<std::shared_ptr<N>(const A&)>;

    using Base::Base;
    explicit NotifierProvider(ProviderOptions options = {})
        : Base([] { return std::make_shared<N>(); }, options) {}

    [[nodiscard]] static std::unique_ptr<detail::ProviderElementBase>
    makeElement(std::shared_ptr<const Build> b) {
        return std::make_unique<Element>((*b)());
    }

private:
    template <typename, typename>
    friend class Family;
    NotifierProvider(std::shared_ptr<const detail::ProviderOrigin> origin,
                     std::shared_ptr<const detail::ArgBase> arg)
        : Base(std::move(origin), std::move(arg)) {}
};

// A controller class N (derived from AsyncNotifier<T>) with an asynchronous state.
template <typename N>
class AsyncNotifierProvider
    : public detail::ProviderKind<AsyncNotifierProvider<N>, std::function<std::shared_ptr<N>()>> {
    using Base = detail::ProviderKind<AsyncNotifierProvider<N>, std::function<std::shared_ptr<N>()>>;

public:
    using State = AsyncValue<typename N::StateType>;
    using Value = typename N::StateType;
    using Notifier = N;
    using Element = detail::AsyncNotifierElement<N>;
    using Build = typename Base::Build;
    template <typename A>
    using FamilyBuild = std::function<std::shared_ptr<N>(const A&)>;

    using Base::Base;
    explicit AsyncNotifierProvider(ProviderOptions options = {})
        : Base([] { return std::make_shared<N>(); }, options) {}

    [[nodiscard]] static std::unique_ptr<detail::ProviderElementBase>
    makeElement(std::shared_ptr<const Build> b) {
        return std::make_unique<Element>((*b)());
    }

private:
    template <typename, typename>
    friend class Family;
    AsyncNotifierProvider(std::shared_ptr<const detail::ProviderOrigin> origin,
                          std::shared_ptr<const detail::ArgBase> arg)
        : Base(std::move(origin), std::move(arg)) {}
};

// One provider of kind P per argument A (texts, pairs, small records with == and a hash). Each
// member has its own state; `family(arg)` names the member.
template <typename P, typename A>
class Family : public FamilyBase {
public:
    using Member = P;
    using Build = typename P::template FamilyBuild<A>;

    explicit Family(Build build, ProviderOptions options = {})
        : FamilyBase(makeOrigin(std::move(build), options)) {}

    [[nodiscard]] P operator()(A arg) const {
        return P(origin(), std::make_shared<const detail::Arg<A>>(std::move(arg)));
    }

    [[nodiscard]] static std::shared_ptr<const detail::ProviderOrigin> makeOrigin(Build build,
                                                                                  ProviderOptions options) {
        return std::make_shared<const detail::FamilyOrigin<P, A, Build>>(std::move(build), options);
    }
};

template <typename T, typename A>
using ProviderFamily = Family<Provider<T>, A>;
template <typename T, typename A>
using StateProviderFamily = Family<StateProvider<T>, A>;
template <typename T, typename A>
using FutureProviderFamily = Family<FutureProvider<T>, A>;
template <typename T, typename A>
using StreamProviderFamily = Family<StreamProvider<T>, A>;
template <typename N, typename A>
using NotifierProviderFamily = Family<NotifierProvider<N>, A>;
template <typename N, typename A>
using AsyncNotifierProviderFamily = Family<AsyncNotifierProvider<N>, A>;

} // namespace dadav
