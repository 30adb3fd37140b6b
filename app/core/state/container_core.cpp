// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/container_core.h"

#include "core/state/provider_container.h"
#include "core/state/provider_element.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>

Q_LOGGING_CATEGORY(lcState, "dadav.state")

namespace dadav::detail {

QString describeProvider(const ProviderOrigin* origin, const ArgBase* arg) {
    QString name = origin && origin->options().name
                       ? QString::fromUtf8(origin->options().name)
                       : QStringLiteral("provider@0x%1").arg(reinterpret_cast<quintptr>(origin), 0, 16);
    if (arg)
        name += u'(' + arg->describe() + u')';
    return name;
}

void reportFailure(const ProviderElementBase& element, const char* where, std::exception_ptr error) {
    QString text = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    qCWarning(lcState).noquote() << element.name() << QString::fromUtf8(where) << QStringLiteral("failed:")
                                 << text;
}

namespace {

// Runs `fn` when the scope ends, also by an exception.
template <typename F>
struct ScopeExit {
    F fn;
    ~ScopeExit() { fn(); }
};
template <typename F>
ScopeExit(F) -> ScopeExit<F>;

bool byDepth(const ProviderElementBase* a, const ProviderElementBase* b) {
    return a->depth < b->depth;
}

} // namespace

ContainerCore::ContainerCore()
    : m_flushContext(std::make_unique<QObject>()) {}

ContainerCore::~ContainerCore() {
    dispose();
}

void ContainerCore::addOverride(ProviderId id, std::shared_ptr<const ProviderOrigin> replacement) {
    m_overrides[std::move(id)] = std::move(replacement);
}

void ContainerCore::addFamilyOverride(const ProviderOrigin* family,
                                      std::shared_ptr<const ProviderOrigin> replacement) {
    m_familyOverrides[family] = std::move(replacement);
}

void ContainerCore::throwIfDisposed() const {
    if (m_disposed)
        throw ProviderDisposedError(QStringLiteral("The provider container"));
}

ProviderElementBase* ContainerCore::find(const ProviderId& id) const {
    const auto it = m_elements.find(id);
    return it == m_elements.end() ? nullptr : it->second.get();
}

ProviderElementBase* ContainerCore::obtain(const ProviderBase& provider) {
    if (auto* existing = find(provider.id()))
        return existing;
    throwIfDisposed();
    std::shared_ptr<const ProviderOrigin> origin = provider.origin();
    if (const auto it = m_overrides.find(provider.id()); it != m_overrides.end())
        origin = it->second;
    else if (const auto fit = m_familyOverrides.find(provider.id().origin); fit != m_familyOverrides.end())
        origin = fit->second;
    auto element = origin->createElement(provider.id().arg);
    element->core = this;
    element->id = provider.id();
    element->origin = std::move(origin);
    element->autoDispose = provider.origin()->options().autoDispose;
    auto* raw = element.get();
    m_elements.emplace(provider.id(), std::move(element));
    // Read once and never listened to: dropped at the end of this turn.
    considerDisposal(raw);
    return raw;
}

void ContainerCore::throwCycle(ProviderElementBase* repeated) const {
    QStringList names;
    const auto from = std::find(m_visiting.begin(), m_visiting.end(), repeated);
    for (auto it = from; it != m_visiting.end(); ++it)
        names << (*it)->name();
    names << repeated->name();
    throw ProviderCycleError(names.join(QStringLiteral(" -> ")));
}

void ContainerCore::ensureFresh(ProviderElementBase* element) {
    if (element->building || element->checking)
        throwCycle(element);
    if (element->freshness == Freshness::Check) {
        element->checking = true;
        m_visiting.push_back(element);
        ScopeExit done{[&] {
            element->checking = false;
            m_visiting.pop_back();
        }};
        // A dependency that rebuilds to a new value marks this element Dirty and ends the walk.
        for (std::size_t i = 0; i < element->dependencies.size() && element->freshness == Freshness::Check;
             ++i)
            ensureFresh(element->dependencies[i].element);
        if (element->freshness == Freshness::Check)
            element->freshness = Freshness::Clean;
    }
    if (element->freshness == Freshness::Dirty)
        rebuild(element);
}

void ContainerCore::runDisposeCallbacks(ProviderElementBase* element) {
    auto callbacks = std::exchange(element->disposeCallbacks, {});
    for (auto& fn : callbacks) {
        try {
            fn();
        } catch (...) {
            reportFailure(*element, "onDispose callback", std::current_exception());
        }
    }
    auto owned = std::exchange(element->ownedListeners, {});
    for (auto& slot : owned)
        removeListener(*slot);
}

void ContainerCore::rebuild(ProviderElementBase* element) {
    runDisposeCallbacks(element);
    if (element->currentRef)
        element->currentRef->element = nullptr;
    element->currentRef = std::make_shared<RefState>(RefState{element, this});
    // Keep-alive links belong to one build; the new build asks again if it still wants them.
    if (std::exchange(element->keepAliveLinks, 0) > 0)
        considerDisposal(element);

    std::vector<ProviderElementBase::Edge> previous = std::exchange(element->dependencies, {});
    element->previousDependencies = &previous;
    element->depth = 0;
    element->freshness = Freshness::Clean;
    element->building = true;
    element->everBuilt = true;
    m_visiting.push_back(element);
    {
        ScopeExit done{[&] {
            element->building = false;
            element->previousDependencies = nullptr;
            m_visiting.pop_back();
        }};
        Ref ref(element->currentRef);
        element->performBuild(ref);
    }
    // Dependencies the new build no longer watches let go of this element.
    for (const auto& edge : previous) {
        if (!edge.element)
            continue;
        edge.element->dependents.erase(element);
        considerDisposal(edge.element);
    }
}

bool ContainerCore::reaches(ProviderElementBase* from, ProviderElementBase* target,
                            std::vector<ProviderElementBase*>& path) const {
    // Depth-first over what `from` depends on; the graph is acyclic, so no visited set is needed
    // for termination, only for speed on wide graphs.
    std::unordered_set<ProviderElementBase*> seen;
    std::function<bool(ProviderElementBase*)> walk = [&](ProviderElementBase* node) {
        if (node == target)
            return true;
        if (!seen.insert(node).second)
            return false;
        for (const auto& edge : node->dependencies) {
            if (walk(edge.element)) {
                path.push_back(edge.element);
                return true;
            }
        }
        return false;
    };
    return walk(from);
}

void ContainerCore::addDependency(ProviderElementBase* dependent, ProviderElementBase* dependency,
                                  std::uint8_t kinds) {
    if (dependency == dependent || dependency->building || dependency->checking)
        throwCycle(dependency);
    for (auto& edge : dependent->dependencies) {
        if (edge.element == dependency) {
            edge.kinds |= kinds;
            dependency->dependents[dependent] = edge.kinds;
            return;
        }
    }
    bool known = false;
    if (auto* previous = dependent->previousDependencies) {
        for (auto& edge : *previous) {
            if (edge.element == dependency) {
                edge.element = nullptr; // kept: the edge in `dependents` stays in place
                known = true;
                break;
            }
        }
    }
    if (!known && !dependent->building) {
        // A watch after an await: the stack does not show the path, so look for it.
        std::vector<ProviderElementBase*> path;
        if (reaches(dependency, dependent, path)) {
            QStringList names{dependent->name(), dependency->name()};
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                names << (*it)->name();
            throw ProviderCycleError(names.join(QStringLiteral(" -> ")));
        }
    }
    dependency->dependents[dependent] = kinds;
    dependent->dependencies.push_back({dependency, kinds});
    dependent->depth = std::max(dependent->depth, dependency->depth + 1);
    m_disposalCandidates.erase(dependency);
}

void ContainerCore::markDependentsForCheck(ProviderElementBase* element) {
    for (const auto& [dependent, kinds] : element->dependents) {
        (void)kinds;
        if (dependent->freshness != Freshness::Clean || dependent->building)
            continue;
        dependent->freshness = Freshness::Check;
        m_toRefresh.insert(dependent);
        markDependentsForCheck(dependent);
    }
}

void ContainerCore::stateChanged(ProviderElementBase* element, std::uint8_t reasons, bool notify) {
    if (notify && !element->changePending) {
        element->changePending = true;
        m_toNotify.push_back(element);
    }
    for (const auto& [dependent, kinds] : element->dependents) {
        // An element that is building reads its dependencies' latest state itself.
        if (!(kinds & reasons) || dependent->building)
            continue;
        if (dependent->freshness != Freshness::Dirty) {
            const bool wasClean = dependent->freshness == Freshness::Clean;
            dependent->freshness = Freshness::Dirty;
            if (wasClean)
                markDependentsForCheck(dependent);
        }
        m_toRefresh.insert(dependent);
    }
    scheduleFlush();
}

void ContainerCore::invalidate(ProviderElementBase* element) {
    if (element->freshness != Freshness::Dirty) {
        element->freshness = Freshness::Dirty;
        markDependentsForCheck(element);
    }
    m_toRefresh.insert(element);
    scheduleFlush();
}

void ContainerCore::invalidateFamily(const ProviderOrigin* family) {
    std::vector<ProviderElementBase*> members;
    for (const auto& [id, element] : m_elements) {
        if (id.origin == family)
            members.push_back(element.get());
    }
    for (auto* element : members)
        invalidate(element);
}

std::shared_ptr<ListenerSlot> ContainerCore::addListener(ProviderElementBase* element,
                                                         std::function<void(const void*, const void*)> call) {
    auto slot = std::make_shared<ListenerSlot>(ListenerSlot{std::move(call), this, element});
    element->listeners.push_back(slot);
    m_disposalCandidates.erase(element);
    return slot;
}

void ContainerCore::removeListener(ListenerSlot& slot) {
    auto* element = std::exchange(slot.element, nullptr);
    if (!element)
        return;
    std::erase_if(element->listeners, [&](const auto& s) { return s.get() == &slot; });
    considerDisposal(element);
}

void ContainerCore::addKeepAlive(ProviderElementBase* element) {
    ++element->keepAliveLinks;
    m_disposalCandidates.erase(element);
}

void ContainerCore::releaseKeepAlive(ProviderElementBase* element) {
    if (element->keepAliveLinks > 0)
        --element->keepAliveLinks;
    considerDisposal(element);
}

void ContainerCore::considerDisposal(ProviderElementBase* element) {
    if (!element->autoDispose || m_disposed)
        return;
    m_disposalCandidates.insert(element);
    scheduleFlush();
}

bool ContainerCore::isListened(const ProviderElementBase* element) const {
    return !element->listeners.empty() || element->holdsPendingFuture();
}

bool ContainerCore::canDispose(const ProviderElementBase* element) const {
    return element->autoDispose && element->listeners.empty() && element->dependents.empty() &&
           element->keepAliveLinks == 0 && !element->holdsPendingFuture() && !element->building;
}

void ContainerCore::scheduleFlush() {
    if (m_flushScheduled || m_flushing || m_disposed)
        return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(
        m_flushContext.get(), [this] { flush(); }, Qt::QueuedConnection);
}

void ContainerCore::flush() {
    m_flushScheduled = false;
    if (m_disposed)
        return;
    m_flushing = true;
    runFlushPhases();
    m_flushing = false;
    m_graveyard.clear();
    if (m_deleteWhenIdle) {
        delete this;
        return;
    }
    // Work that listeners caused runs in the next turn, so a listener that keeps setting state
    // cannot hold the loop.
    if (!m_toRefresh.empty() || !m_toNotify.empty() || !m_disposalCandidates.empty())
        scheduleFlush();
}

void ContainerCore::runFlushPhases() {
    // 1. Bring what is listened to up to date, shallow first: each element rebuilds once, after
    // everything it depends on, so no listener sees a half-updated graph.
    for (int round = 0; round < 8 && !m_toRefresh.empty(); ++round) {
        std::vector<ProviderElementBase*> batch(m_toRefresh.begin(), m_toRefresh.end());
        m_toRefresh.clear();
        std::sort(batch.begin(), batch.end(), byDepth);
        for (auto* element : batch) {
            if (m_disposed)
                return;
            if (element->freshness == Freshness::Clean || !isListened(element))
                continue;
            try {
                ensureFresh(element);
            } catch (...) {
                reportFailure(*element, "refresh", std::current_exception());
            }
        }
    }

    // 2. Tell the listeners, with the state before and after this turn's changes. A listener may
    // dispose the whole container; its elements then wait in the graveyard until the flush ends.
    auto notify = std::exchange(m_toNotify, {});
    std::stable_sort(notify.begin(), notify.end(), byDepth);
    for (auto* element : notify) {
        if (m_disposed)
            return;
        element->deliverNotifications();
    }

    // 3. Drop auto-dispose state nothing holds any more; that can free what it depended on.
    while (!m_disposalCandidates.empty() && !m_disposed) {
        auto* element = *m_disposalCandidates.begin();
        m_disposalCandidates.erase(m_disposalCandidates.begin());
        if (canDispose(element))
            disposeElement(element);
    }
}

void ContainerCore::tearDown(ProviderElementBase* element) {
    runDisposeCallbacks(element);
    element->releaseState();
    if (element->currentRef)
        element->currentRef->element = nullptr;
    for (auto& slot : element->listeners)
        slot->element = nullptr;
    element->listeners.clear();
}

void ContainerCore::disposeElement(ProviderElementBase* element) {
    tearDown(element);
    for (const auto& edge : element->dependencies) {
        edge.element->dependents.erase(element);
        considerDisposal(edge.element);
    }
    for (const auto& [dependent, kinds] : element->dependents) {
        (void)kinds;
        std::erase_if(dependent->dependencies, [&](const auto& edge) { return edge.element == element; });
    }
    m_toRefresh.erase(element);
    std::erase(m_toNotify, element);
    m_disposalCandidates.erase(element);
    const auto it = m_elements.find(element->id);
    if (m_flushing)
        m_graveyard.push_back(std::move(it->second));
    m_elements.erase(it);
}

void ContainerCore::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Dependents first, so that each onDispose still finds what it depended on alive.
    std::vector<ProviderElementBase*> all;
    all.reserve(m_elements.size());
    for (const auto& [id, element] : m_elements)
        all.push_back(element.get());
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->depth > b->depth; });
    for (auto* element : all)
        tearDown(element);
    m_toRefresh.clear();
    m_toNotify.clear();
    m_disposalCandidates.clear();
    if (m_flushing) {
        for (auto& [id, element] : m_elements)
            m_graveyard.push_back(std::move(element));
    }
    m_elements.clear();
}

void ContainerCore::destroyWhenIdle() {
    dispose();
    if (m_flushing)
        m_deleteWhenIdle = true;
    else
        delete this;
}

} // namespace dadav::detail
