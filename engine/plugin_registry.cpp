// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/plugin_registry.h"

namespace dadav::engine {

PluginRegistrar& PluginRegistry::registrarForPlugin(const QString& name) {
    m_registrars.push_back(std::make_unique<PluginRegistrar>(name, *m_messenger));
    return *m_registrars.back();
}

QStringList PluginRegistry::registeredPlugins() const {
    QStringList names;
    for (const auto& registrar : m_registrars)
        names.append(registrar->name());
    return names;
}

std::optional<MessageResult> PluginRegistry::offerWindowMessage(WindowMessageId message, WParam wParam,
                                                                LParam lParam) const {
    for (const auto& registrar : m_registrars) {
        for (const auto& delegate : registrar->delegates()) {
            if (auto result = delegate(message, wParam, lParam))
                return result;
        }
    }
    return std::nullopt;
}

} // namespace dadav::engine
