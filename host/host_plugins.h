// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/plugin_registry.h"

#include <QStringList>

namespace dadav::host {

// Registers the fourteen platform plug-ins with the main engine, in their fixed order. The
// deep-link plug-in serves the launch link: the single launch argument when it is a link of the
// app's scheme.
void registerAllPlugins(engine::PluginRegistry& registry, const QStringList& launchArguments);

} // namespace dadav::host
