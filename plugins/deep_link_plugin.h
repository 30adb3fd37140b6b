// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/plugin_registry.h"

#include <QString>

#include <optional>

namespace dadav::plugins {

// The deep-link service's channel. The app calls "getInitialLink" (answer: the launch link or
// null); the plug-in calls "onLink" with each link accepted from another copy of the program.
inline const QString kDeepLinkChannel = QStringLiteral("dadav.plugins/deep_link");

// Serves `initialLink` and takes the links that the main window accepted from copy-data (dwData
// 1026, the link's UTF-8 bytes and a NUL) out of the top-level window hook.
void registerDeepLinkPlugin(engine::PluginRegistrar& registrar, std::optional<QString> initialLink);

} // namespace dadav::plugins
