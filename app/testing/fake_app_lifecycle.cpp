// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_app_lifecycle.h"

namespace dadav::test {

// Stores the state before emitting, so a slot that reads state() sees the new one.
void FakeAppLifecycle::set(AppLifecycleState state) {
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

} // namespace dadav::test
