// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_base.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dadav::detail {

class ProviderElementBase;
class ContainerCore;

// One listener of one element. `call` receives (const std::optional<State>* previous, const State* next).
struct ListenerSlot {
    std::function<void(const void*, const void*)> call;
    ContainerCore* core = nullptr;
    ProviderElementBase* element = nullptr; // null once closed or the element is gone
};

// What a Ref points at: the element of one build run. `element` is cleared when a newer run
// replaces this one or the element is disposed, so late work of a stale run goes nowhere.
struct RefState {
    ProviderElementBase* element = nullptr;
    ContainerCore* core = nullptr;
};

// Bit flags of a dependency edge: what kind of change of the dependency makes the dependent stale.
enum DependencyKind : std::uint8_t {
    WatchesValue = 1,  // any change of the state
    WatchesFuture = 2, // only the start of a new run (the "next data" future changed)
};

// The type-erased graph of one ProviderContainer: elements, dependency edges, the queued flush.
class ContainerCore {
public:
    ContainerCore();
    ~ContainerCore();
    ContainerCore(const ContainerCore&) = delete;
    ContainerCore& operator=(const ContainerCore&) = delete;

    void addOverride(ProviderId id, std::shared_ptr<const ProviderOrigin> replacement);
    void addFamilyOverride(const ProviderOrigin* family, std::shared_ptr<const ProviderOrigin> replacement);

    // The element of `provider`, created (not built) when missing.
    [[nodiscard]] ProviderElementBase* obtain(const ProviderBase& provider);
    [[nodiscard]] ProviderElementBase* find(const ProviderId& id) const;

    // Brings `element` up to date: rebuilds it when it or anything it depends on changed.
    void ensureFresh(ProviderElementBase* element);
    // Records that `dependent` (building or running) depends on `dependency`. Throws ProviderCycleError.
    void addDependency(ProviderElementBase* dependent, ProviderElementBase* dependency, std::uint8_t kinds);
    // The state of `element` changed: dependents become stale, and with `notify` its listeners are
    // told at the flush.
    void stateChanged(ProviderElementBase* element, std::uint8_t reasons, bool notify);
    void invalidate(ProviderElementBase* element);
    void invalidateFamily(const ProviderOrigin* family);

    [[nodiscard]] std::shared_ptr<ListenerSlot>
    addListener(ProviderElementBase* element, std::function<void(const void*, const void*)> call);
    void removeListener(ListenerSlot& slot);
    void addKeepAlive(ProviderElementBase* element);
    void releaseKeepAlive(ProviderElementBase* element);
    // Queues `element` for the end-of-turn check that drops auto-dispose state nothing holds.
    void considerDisposal(ProviderElementBase* element);

    void dispose();
    // Disposes and deletes this core, at once or, when called from a listener during the flush, as
    // soon as the flush has unwound.
    void destroyWhenIdle();
    [[nodiscard]] bool isDisposed() const { return m_disposed; }
    void throwIfDisposed() const;
    [[nodiscard]] std::size_t elementCount() const { return m_elements.size(); }

private:
    void rebuild(ProviderElementBase* element);
    void markDependentsForCheck(ProviderElementBase* element);
    void scheduleFlush();
    void flush();
    void runFlushPhases();
    [[nodiscard]] bool isListened(const ProviderElementBase* element) const;
    [[nodiscard]] bool canDispose(const ProviderElementBase* element) const;
    void disposeElement(ProviderElementBase* element);
    void tearDown(ProviderElementBase* element);
    void runDisposeCallbacks(ProviderElementBase* element);
    [[nodiscard]] bool reaches(ProviderElementBase* from, ProviderElementBase* target,
                               std::vector<ProviderElementBase*>& path) const;
    [[noreturn]] void throwCycle(ProviderElementBase* repeated) const;

    std::unordered_map<ProviderId, std::unique_ptr<ProviderElementBase>, ProviderIdHash> m_elements;
    std::unordered_map<ProviderId, std::shared_ptr<const ProviderOrigin>, ProviderIdHash> m_overrides;
    std::unordered_map<const ProviderOrigin*, std::shared_ptr<const ProviderOrigin>> m_familyOverrides;
    std::unordered_set<ProviderElementBase*> m_toRefresh;
    std::vector<ProviderElementBase*> m_toNotify;
    std::unordered_set<ProviderElementBase*> m_disposalCandidates;
    // Elements being built or checked, innermost last: the path named by a cycle error.
    std::vector<ProviderElementBase*> m_visiting;
    // Elements disposed while the flush that reaches them is still on the stack.
    std::vector<std::unique_ptr<ProviderElementBase>> m_graveyard;
    std::unique_ptr<QObject> m_flushContext;
    bool m_deleteWhenIdle = false;
    bool m_flushScheduled = false;
    bool m_flushing = false;
    bool m_disposed = false;
};

} // namespace dadav::detail
