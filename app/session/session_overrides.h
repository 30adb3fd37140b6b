// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_container.h"

#include <vector>

namespace dadav {

// Everything the session binds in a window's container: the features' refresh providers, the full
// offline refresh, the sign-out sweep and the notifications offer. Start-up adds them to every main
// window; a test that runs a screen's real refresh adds them too.
[[nodiscard]] std::vector<Override> sessionOverrides();

} // namespace dadav
