// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/reduce_motion.h"

namespace dadav::test {

// A reduce-motion service the test turns on and off, as the member would in the desktop's settings.
class FakeReduceMotion final : public ReduceMotion {
    Q_OBJECT

public:
    explicit FakeReduceMotion(bool disable = false)
        : m_disable(disable) {}

    [[nodiscard]] bool disableAnimations() const override { return m_disable; }
    void set(bool disable);

private:
    bool m_disable = false;
};

} // namespace dadav::test
