// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/app_lifecycle.h"

namespace dadav::test {

// A lifecycle the test moves, as the member would by switching windows or hiding the app.
class FakeAppLifecycle final : public AppLifecycle {
    Q_OBJECT

public:
    explicit FakeAppLifecycle(AppLifecycleState state = AppLifecycleState::Resumed)
        : m_state(state) {}

    [[nodiscard]] AppLifecycleState state() const override { return m_state; }
    // Reports a change only when the state differs, as Qt does.
    void set(AppLifecycleState state);

private:
    AppLifecycleState m_state;
};

} // namespace dadav::test
