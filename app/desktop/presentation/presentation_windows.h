// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

// Asks the host to close every presentation window of this main window ("closeAll" on
// "app.dadav/presentation_windows"). Fails with the host's error, for instance "window_unavailable"
// while the host closes.
[[nodiscard]] QCoro::Task<void> closeAllDesktopPresentationWindows(engine::BinaryMessenger& messenger);

} // namespace dadav
