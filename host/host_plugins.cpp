// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_plugins.h"

#include "host/link_rules.h"
#include "plugins/deep_link_plugin.h"
#include "plugins/plugin_names.h"

namespace dadav::host {

void RegisterAllPlugins(engine::PluginRegistry& registry, const QStringList& launchArguments) {
    std::optional<QString> initialLink;
    if (launchArguments.size() == 1 && IsSchemeLink(launchArguments.front().toUtf8()))
        initialLink = launchArguments.front();
    plugins::RegisterDeepLinkPlugin(registry.registrarForPlugin(plugins::kDeepLinkPlugin), initialLink);
    for (const QString& name : plugins::appSidePlugins())
        plugins::RegisterAppSidePlugin(registry.registrarForPlugin(name));
}

} // namespace dadav::host
