// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/state/async_value.h"
#include "core/state/container_core.h"
#include "core/state/provider_errors.h"

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dadav {

class Ref;

namespace detail {

enum class Freshness : std::uint8_t {
    Clean, // up to date
    Check, // something it depends on, further up, may have changed
    Dirty, // must be rebuilt
};

// Lets objects that can outlive an element (a notifier held by a running coroutine) see that it went.
struct ElementLink {
    ProviderElementBase* element = nullptr;
};

// Writes a failure that nobody can receive (a throwing listener or dispose callback) to the log.
void reportFailure(const ProviderElementBase& element, const char* where, std::exception_ptr error);

// The state of one provider in one container. The graph bookkeeping is here, untyped; the typed
// layers above add the value and how it is computed.
class ProviderElementBase {
public:
    ProviderElementBase()
        : link(std::make_shared<ElementLink>(ElementLink{this})) {}
    virtual ~ProviderElementBase() { link->element = nullptr; }
    ProviderElementBase(const ProviderElementBase&) = delete;
    ProviderElementBase& operator=(const ProviderElementBase&) = delete;

    // Computes the state. Never throws: a failure becomes the state.
    virtual void performBuild(Ref& ref) = 0;
    // Tells the listeners about a change since the last delivery, with the previous and next state.
    virtual void deliverNotifications() = 0;
    // Drops what outlives a build (stream subscriptions, awaiters of the next value) on disposal.
    virtual void releaseState() {}
    // Someone awaits the next value: the element stays alive and is rebuilt while that holds.
    [[nodiscard]] virtual bool holdsPendingFuture() const { return false; }

    [[nodiscard]] QString name() const { return describeProvider(id.origin, id.arg.get()); }

    struct Edge {
        ProviderElementBase* element = nullptr;
        std::uint8_t kinds = 0;
    };

    ContainerCore* core = nullptr;
    ProviderId id;
    std::shared_ptr<const ProviderOrigin> origin; // the one in use, maybe an override
    std::shared_ptr<ElementLink> link;
    bool autoDispose = false;
    Freshness freshness = Freshness::Dirty;
    bool building = false;
    bool checking = false;
    bool changePending = false;
    bool everBuilt = false;
    int depth = 0;
    int keepAliveLinks = 0;
    std::vector<Edge> dependencies;
    std::vector<Edge>* previousDependencies = nullptr; // those of the last build, while rebuilding
    std::unordered_map<ProviderElementBase*, std::uint8_t> dependents;
    std::vector<std::shared_ptr<ListenerSlot>> listeners;
    std::vector<std::shared_ptr<ListenerSlot>> ownedListeners; // its own Ref::listen calls
    std::vector<std::function<void()>> disposeCallbacks;
    std::shared_ptr<RefState> currentRef;
};

// The value layer shared by every kind. S is the state as readers see it: T for synchronous
// providers, AsyncValue<T> for asynchronous ones.
template <typename S>
class StateElement : public ProviderElementBase {
public:
    // The state, rebuilt first when stale. Rethrows the failure of a synchronous computation.
    [[nodiscard]] const S& current() {
        core->ensureFresh(this);
        if (m_error)
            std::rethrow_exception(m_error);
        if (!m_state)
            throw std::logic_error("provider has no state");
        return *m_state;
    }
    // The state as it is, without building; empty before the first build or after a failure.
    [[nodiscard]] const S* peek() const { return m_state && !m_error ? &*m_state : nullptr; }

    void setState(S next, std::uint8_t reasons = WatchesValue) {
        if constexpr (std::equality_comparable<S>) {
            if (m_state && !m_error && *m_state == next)
                return;
        }
        // The first state of a new element is no change that listeners hear of.
        const bool notify = m_state || m_error;
        if (!changePending)
            m_previous = std::move(m_state);
        m_state.emplace(std::move(next));
        m_error = nullptr;
        core->stateChanged(this, reasons, notify);
    }
    void setError(std::exception_ptr error) {
        if (!changePending)
            m_previous = m_state;
        m_error = std::move(error);
        core->stateChanged(this, WatchesValue, false);
    }

    void deliverNotifications() override {
        if (!changePending)
            return;
        changePending = false;
        std::optional<S> previous = std::exchange(m_previous, std::nullopt);
        // A synchronous failure is not a value; it is rethrown to whoever reads.
        if (m_error || !m_state)
            return;
        const S next = *m_state;
        if constexpr (std::equality_comparable<S>) {
            if (previous && *previous == next)
                return;
        }
        const auto snapshot = listeners;
        for (const auto& slot : snapshot) {
            if (!slot->element)
                continue;
            try {
                slot->call(&previous, &next);
            } catch (...) {
                reportFailure(*this, "listener", std::current_exception());
            }
        }
    }

private:
    std::optional<S> m_state;
    std::optional<S> m_previous; // the state the listeners last saw, while a change is pending
    std::exception_ptr m_error;
};

// The layer of providers whose state is an AsyncValue<T>: runs, the stale-run rule, and the future
// of the next data value.
template <typename T>
class AsyncElementBase : public StateElement<AsyncValue<T>> {
public:
    // Completes with the next data value: at once when the state is settled data, with the error
    // when it is settled error, otherwise when the latest run settles.
    [[nodiscard]] SharedFuture<T> nextData() {
        const AsyncValue<T>& state = this->current();
        if (!m_next && state.isData())
            return SharedFuture<T>::ready(*state.valueOrNull());
        if (!m_next && state.isError()) {
            Completer<T> failed;
            failed.fail(state.error());
            return failed.future();
        }
        if (!m_next)
            m_next.emplace();
        m_futureAwaited = true;
        return m_next->future();
    }

    [[nodiscard]] bool holdsPendingFuture() const override { return m_next && m_futureAwaited; }

    // Sets the state from outside a run (a notifier's method): newer than any build still running.
    void assignState(AsyncValue<T> value) {
        if (value.isLoading()) {
            const std::uint8_t reasons = m_next ? WatchesValue : (WatchesValue | WatchesFuture);
            if (!m_next)
                m_next.emplace();
            this->setState(std::move(value), reasons);
            return;
        }
        settle(++m_generation, std::move(value));
    }

    // The result of the run numbered `generation`; dropped when a newer run has started since.
    void settle(std::uint64_t generation, AsyncValue<T> result) {
        if (generation != m_generation)
            return;
        const std::uint8_t reasons = m_next ? WatchesValue : (WatchesValue | WatchesFuture);
        auto next = std::exchange(m_next, std::nullopt);
        const bool awaited = std::exchange(m_futureAwaited, false);
        if (result.isError()) {
            if (const auto* before = this->peek())
                result = result.withPreviousValue(*before);
        }
        if (next) {
            if (result.isData())
                next->complete(*result.valueOrNull());
            else if (result.isError())
                next->fail(result.error());
        }
        this->setState(std::move(result), reasons);
        if (awaited)
            this->core->considerDisposal(this);
    }

    void releaseState() override {
        ++m_generation;
        if (auto next = std::exchange(m_next, std::nullopt))
            next->fail(std::make_exception_ptr(ProviderDisposedError(this->name())));
        m_futureAwaited = false;
    }

protected:
    // Starts a run: the state turns loading, keeping what it had; earlier runs become stale.
    std::uint64_t beginRun() {
        std::uint8_t reasons = WatchesValue;
        if (!m_next) {
            m_next.emplace();
            reasons |= WatchesFuture;
        }
        const auto* before = this->peek();
        this->setState(before ? before->asReloading() : AsyncValue<T>::loading(), reasons);
        return ++m_generation;
    }

private:
    std::optional<Completer<T>> m_next; // while a run is pending
    bool m_futureAwaited = false;
    std::uint64_t m_generation = 0;
};

} // namespace detail
} // namespace dadav
