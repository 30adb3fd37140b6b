// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "main/window_overrides.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/temp_dir.h"

namespace dadav {
class TempDir;
}

namespace dadav::test {

class ScriptedBackend;

// A window's overrides as start-up makes them, over the scripted client and a throw-away support
// folder, with preferences in memory; add or replace services with `.with(...)`, then take
// `.container()`. The site address stays unset unless the test names one (`.apiSiteUrl(...)`).
[[nodiscard]] WindowOverrides windowContainer(ScriptedBackend& backend, const TempDir& dir);

// windowContainer with Offline access switched on for the backend's signed-in member (preferences
// in memory).
[[nodiscard]] WindowOverrides offlineWindowContainer(ScriptedBackend& backend, const TempDir& dir);

// A window's overrides over a member of the running local backend: `client`, the support folder
// `dir` and the local web API (DADAV_API_BASE); add services with `.with(...)`, then take
// `.container()`.
[[nodiscard]] WindowOverrides devstackWindow(std::shared_ptr<BackendClient> client, const TempDir& dir);

// A whole window over scripted services: the backend (signed in as `member`, or signed out for an
// empty one), a scripted web-API site, a support folder and the container made of them with
// `extra` added (the window's router, say).
struct ScriptedWindow {
    explicit ScriptedWindow(QString member = kScriptedMember, std::vector<Override> extra = {});

    TempDir dir;
    ScriptedBackend backend;
    ScriptedHttpServer site;
    std::unique_ptr<ProviderContainer> container;
};

} // namespace dadav::test
