// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_plugins.h"

#include "host/link_rules.h"
#include "plugins/deep_link_plugin.h"
#include "plugins/plugin_names.h"

namespace dadav::host {

// Registers the deep-link plug-in first, then the app-side ones in the order of appSidePlugins().
// Two or more arguments, or a single one that isSchemeLink refuses, leave the launch link unset
// rather than empty text.
void registerAllPlugins(engine::PluginRegistry& registry, const QStringList& launchArguments) {
    std::optional<QString> initialLink;
    if (launchArguments.size() == 1 && isSchemeLink(launchArguments.front().toUtf8()))
        initialLink = launchArguments.front();
    plugins::registerDeepLinkPlugin(registry.registrarForPlugin(plugins::kDeepLinkPlugin), initialLink);
    for (const QString& name : plugins::appSidePlugins())
        plugins::registerAppSidePlugin(registry.registrarForPlugin(name));
}

} // namespace dadav::host
