// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/app_lifecycle.h"
#include "core/state/provider.h"

#include <memory>

namespace dadav {

// The lifecycle from QGuiApplication::applicationStateChanged. Without a QGuiApplication (a core
// test, a tool) the state is never known and stays resumed.
class QtAppLifecycle final : public AppLifecycle {
    Q_OBJECT

public:
    QtAppLifecycle();

    [[nodiscard]] AppLifecycleState state() const override { return m_state; }

private:
    AppLifecycleState m_state = AppLifecycleState::Resumed;
};

// The window's lifecycle source (tests override it with a FakeAppLifecycle).
extern const Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider;

} // namespace dadav
