// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/presentation/presentation_windows.h"

#include "desktop/channels/host_channels.h"

#include <QString>

namespace dadav {

QCoro::Task<void> closeAllDesktopPresentationWindows(engine::BinaryMessenger& messenger) {
    (void)co_await callHost(messenger, QStringLiteral("app.dadav/presentation_windows"),
                            QStringLiteral("closeAll"), {});
}

} // namespace dadav
