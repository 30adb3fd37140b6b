// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/provider_container.h"

namespace dadav {

void KeepAliveLink::close() {
    if (!m_open || !*m_open)
        return;
    *m_open = false;
    // A rebuild already let go of the links of the run that made this one.
    if (m_ref && m_ref->element)
        m_ref->core->releaseKeepAlive(m_ref->element);
}

detail::ProviderElementBase* Ref::element() const {
    if (!d->element)
        throw ProviderDisposedError(QStringLiteral("A Ref of a replaced or disposed provider run"));
    return d->element;
}

void Ref::invalidate(const ProviderBase& provider) const {
    (void)element();
    if (auto* target = d->core->find(provider.id()))
        d->core->invalidate(target);
}

void Ref::invalidate(const FamilyBase& family) const {
    (void)element();
    d->core->invalidateFamily(family.origin().get());
}

void Ref::invalidateSelf() const {
    d->core->invalidate(element());
}

void Ref::onDispose(std::function<void()> fn) const {
    element()->disposeCallbacks.push_back(std::move(fn));
}

KeepAliveLink Ref::keepAlive() const {
    d->core->addKeepAlive(element());
    return KeepAliveLink(d);
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
    : m_core(std::make_unique<detail::ContainerCore>()) {
    for (auto& o : overrides) {
        if (o.m_family)
            m_core->addFamilyOverride(o.m_family, std::move(o.m_replacement));
        else
            m_core->addOverride(std::move(o.m_id), std::move(o.m_replacement));
    }
}

ProviderContainer::~ProviderContainer() {
    m_core.release()->destroyWhenIdle();
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
    if (auto* element = m_core->find(provider.id()))
        m_core->invalidate(element);
}

void ProviderContainer::invalidate(const FamilyBase& family) {
    m_core->invalidateFamily(family.origin().get());
}

bool ProviderContainer::exists(const ProviderBase& provider) const {
    return m_core->find(provider.id()) != nullptr;
}

void ProviderContainer::dispose() {
    m_core->dispose();
}

bool ProviderContainer::isDisposed() const {
    return m_core->isDisposed();
}

} // namespace dadav
