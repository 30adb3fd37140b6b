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

ScriptedWindow::ScriptedWindow(QString member)
    : backend({.member = std::move(member)})
    , container(windowContainer(backend, dir).apiSiteUrl(site.url().toString()).container()) {}

} // namespace dadav::test
