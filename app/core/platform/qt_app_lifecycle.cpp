// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/qt_app_lifecycle.h"

#include <QGuiApplication>

namespace dadav {

QtAppLifecycle::QtAppLifecycle() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    m_state = appLifecycleStateOf(QGuiApplication::applicationState());
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const AppLifecycleState next = appLifecycleStateOf(state);
        if (next == m_state)
            return;
        m_state = next;
        Q_EMIT stateChanged(next);
    });
}

const Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider(
    [](Ref&) -> std::shared_ptr<AppLifecycle> { return std::make_shared<QtAppLifecycle>(); },
    {.name = "appLifecycleProvider"});

} // namespace dadav
