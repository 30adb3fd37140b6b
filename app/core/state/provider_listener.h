// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/container_core.h"

#include <memory>
#include <utility>

namespace dadav {

// One listener of one provider; closing it (or destroying it) unsubscribes. Closing from inside
// its own callback is safe. Outliving the container is harmless.
class ProviderListener {
public:
    ProviderListener() = default;
    explicit ProviderListener(std::weak_ptr<detail::ListenerSlot> slot)
        : m_slot(std::move(slot)) {}
    ProviderListener(const ProviderListener&) = delete;
    ProviderListener& operator=(const ProviderListener&) = delete;
    ProviderListener(ProviderListener&& other) noexcept
        : m_slot(std::exchange(other.m_slot, {})) {}
    ProviderListener& operator=(ProviderListener&& other) noexcept {
        if (this != &other) {
            close();
            m_slot = std::exchange(other.m_slot, {});
        }
        return *this;
    }
    ~ProviderListener() { close(); }

    void close() {
        if (auto slot = std::exchange(m_slot, {}).lock()) {
            if (slot->element)
                slot->core->removeListener(*slot);
        }
    }
    [[nodiscard]] bool isActive() const {
        const auto slot = m_slot.lock();
        return slot && slot->element;
    }

private:
    std::weak_ptr<detail::ListenerSlot> m_slot;
};

} // namespace dadav
