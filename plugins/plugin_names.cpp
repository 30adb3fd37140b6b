// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/plugin_names.h"

namespace dadav::plugins {

QStringList appSidePlugins() {
    return {
        QStringLiteral("dadav.camera"),         QStringLiteral("dadav.connectivity"),
        QStringLiteral("dadav.file_drop"),      QStringLiteral("dadav.file_dialogs"),
        QStringLiteral("dadav.backend_core"),   QStringLiteral("dadav.web_view"),
        QStringLiteral("dadav.secure_storage"), QStringLiteral("dadav.biometric"),
        QStringLiteral("dadav.printing"),       QStringLiteral("dadav.screen_capture"),
        QStringLiteral("dadav.share"),          QStringLiteral("dadav.speech"),
        QStringLiteral("dadav.url_launcher"),
    };
}

void registerAppSidePlugin(engine::PluginRegistrar&) {}

} // namespace dadav::plugins
