// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/window_container.h"

#include "core/backend/backend_client.h"
#include "core/offline/offline_cache_store.h"
#include "core/prefs/preferences.h"

#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"

namespace dadav::test {

// Assembles the service overrides that window tests start from. The scripted variants share one
// base, a backend client and a support folder, and the offline one adds in-memory preferences to
// it. ScriptedWindow goes further: it adds its own site's address, applies the caller's extras
// last and builds the container.
WindowOverrides windowContainer(ScriptedBackend& backend, const TempDir& dir) {
    WindowOverrides overrides;
    overrides.backend(backend.client).appSupportDir(dir.path());
    return overrides;
}

WindowOverrides offlineWindowContainer(ScriptedBackend& backend, const TempDir& dir) {
    auto preferences = std::make_shared<InMemoryPreferences>();
    // The preference key is made from the signed-in user's id, so the backend must have a current
    // session here.
    preferences->setBool(offlineAccessPreferenceKeyFor(backend.client->auth().currentSession()->user.id),
                         true);
    WindowOverrides overrides = windowContainer(backend, dir);
    overrides.preferences(preferences);
    return overrides;
}

WindowOverrides devstackWindow(std::shared_ptr<BackendClient> client, const TempDir& dir) {
    WindowOverrides overrides;
    overrides.backend(std::move(client))
        .appSupportDir(dir.path())
        .apiSiteUrl(qEnvironmentVariable("DADAV_API_BASE"));
    return overrides;
}

namespace {

WindowOverrides withAll(WindowOverrides overrides, std::vector<Override> extra) {
    for (Override& entry : extra)
        overrides.with(std::move(entry));
    return overrides;
}

} // namespace

// Members are initialized in the order they are declared, so the folder, backend and site exist
// before the container that uses them.
ScriptedWindow::ScriptedWindow(QString member, std::vector<Override> extra)
    : backend({.member = std::move(member)})
    , container(withAll(windowContainer(backend, dir).apiSiteUrl(site.url().toString()), std::move(extra))
                    .container()) {}

} // namespace dadav::test
