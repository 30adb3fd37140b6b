// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/app_lifecycle.h"

namespace dadav {

// Folds Qt's four application states into the app's three; a value outside the enumeration falls
// past the switch and counts as resumed.
AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        return AppLifecycleState::Hidden;
    }
    return AppLifecycleState::Resumed;
}

} // namespace dadav
