// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/close/close_veto_registry.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

inline const QString kDesktopCloseChannel = QStringLiteral("app.dadav/desktop_close");

using AppExitRequest = std::function<QCoro::Task<AppExitResponse>()>;

// Installs the app's handler of "app.dadav/desktop_close" on this engine's messenger. "requestClose"
// without arguments answers true only when `exitRequest` answers Exit; it answers false when
// arguments are given, while an earlier request is still running, or when the exit request fails.
// Other methods are not implemented. The handler stays until the engine goes; `exitRequest` must
// keep what it uses alive for that long.
void registerDesktopCloseHandler(engine::BinaryMessenger& messenger, AppExitRequest exitRequest);

} // namespace dadav
