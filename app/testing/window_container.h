// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "main/window_overrides.h"

namespace dadav {
class TempDir;
}

namespace dadav::test {

class ScriptedBackend;

// A window's overrides as start-up makes them, over the scripted client and a throw-away support
// folder, with preferences in memory; add or replace services with `.with(...)`, then take
// `.container()`. The site address stays unset unless the test names one (`.apiSiteUrl(...)`).
[[nodiscard]] WindowOverrides windowContainer(ScriptedBackend& backend, const TempDir& dir);

} // namespace dadav::test
