// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/binary_messenger.h"
#include "engine/window_message.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dadav::engine {

// What a plug-in gets when it registers with an engine: the host's end of the engine's messenger
// and a place in the top-level window hook.
class PluginRegistrar final {
public:
    PluginRegistrar(QString name, BinaryMessenger& messenger)
        : m_name(std::move(name))
        , m_messenger(&messenger) {}

    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] BinaryMessenger& messenger() { return *m_messenger; }
    void addTopLevelWindowDelegate(TopLevelWindowDelegate delegate) {
        m_delegates.push_back(std::move(delegate));
    }
    [[nodiscard]] const std::vector<TopLevelWindowDelegate>& delegates() const { return m_delegates; }

private:
    QString m_name;
    BinaryMessenger* m_messenger;
    std::vector<TopLevelWindowDelegate> m_delegates;
};

// The plug-ins registered with one engine, in registration order.
class PluginRegistry final {
public:
    explicit PluginRegistry(BinaryMessenger& messenger)
        : m_messenger(&messenger) {}

    [[nodiscard]] PluginRegistrar& registrarForPlugin(const QString& name);
    [[nodiscard]] QStringList registeredPlugins() const;
    // Offers the message to every plug-in's delegate in registration order; the first that handles
    // it gives the result.
    [[nodiscard]] std::optional<MessageResult> offerWindowMessage(WindowMessageId message, WParam wParam,
                                                                  LParam lParam) const;

private:
    BinaryMessenger* m_messenger;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
};

} // namespace dadav::engine
