// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/plugin_registry.h"

#include <QStringList>

namespace dadav::plugins {

// Registration names of the platform plug-ins, in the order the host registers them.
inline const QString kDeepLinkPlugin = QStringLiteral("dadav.deep_link");

// The thirteen services after the deep-link one: camera, connectivity, file drops, file dialogs,
// the backend core, web view, secure storage, biometrics, printing, screen capture, share sheet,
// speech to text and URL launching.
[[nodiscard]] QStringList appSidePlugins();

// These services run inside the app on Qt's own modules, so registering one only records it.
void registerAppSidePlugin(engine::PluginRegistrar& registrar);

} // namespace dadav::plugins
