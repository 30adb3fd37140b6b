// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_listener.h"

#include <QObject>

namespace dadav {

// A listener owned by a QObject (usually a widget): a child of its owner, so destroying the owner
// unsubscribes, and the callback never runs once the owner is gone. Made by
// ProviderContainer::listen(owner, provider, callback).
class ProviderSubscription final : public QObject {
public:
    explicit ProviderSubscription(QObject* owner)
        : QObject(owner) {}

    void attach(ProviderListener listener) { m_listener = std::move(listener); }
    void close() { m_listener.close(); }
    [[nodiscard]] bool isActive() const { return m_listener.isActive(); }

private:
    ProviderListener m_listener;
};

} // namespace dadav
