// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/time/timestamp.h"

#include <QString>

namespace dadav {

// How long ago `time` was, for the offline banner and the Offline access tile: "just now" under a
// minute (or for a time ahead of the clock), else whole minutes, hours or days, truncated
// ("1m ago", "5h ago", "3d ago").
[[nodiscard]] QString formatOfflineAge(Timestamp time, const Clock& clock = Clock::system());

} // namespace dadav
