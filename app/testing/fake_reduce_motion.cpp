// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_reduce_motion.h"

namespace dadav::test {

void FakeReduceMotion::set(bool disable) {
    if (disable == m_disable)
        return;
    m_disable = disable;
    Q_EMIT disableAnimationsChanged(disable);
}

} // namespace dadav::test
