// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/intake/intake_test_queue.h"
#include "testing/widget_test.h"

namespace dadav::test {

// The doubles come first, so that the window (and the screens in it) goes before them.
class IntakeUiTest : protected IntakeQueueDoubles, public WidgetTest {};

} // namespace dadav::test
