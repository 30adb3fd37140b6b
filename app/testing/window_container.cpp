// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/window_container.h"

#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"

namespace dadav::test {

WindowOverrides windowContainer(ScriptedBackend& backend, const TempDir& dir) {
    WindowOverrides overrides;
    overrides.backend(backend.client).appSupportDir(dir.path());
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

ScriptedWindow::ScriptedWindow(QString member, std::vector<Override> extra)
    : backend({.member = std::move(member)})
    , container(withAll(windowContainer(backend, dir).apiSiteUrl(site.url().toString()), std::move(extra))
                    .container()) {}

} // namespace dadav::test
