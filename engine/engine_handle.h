// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/binary_messenger.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace dadav::engine {

// What one app instance sees of the engine that runs it. Each engine (the main window's, each
// presentation window's) hands its own handle to the entry point; nothing here is shared between
// engines.
class EngineHandle {
public:
    virtual ~EngineHandle() = default;

    // "main" or "desktopPresentationMain".
    [[nodiscard]] virtual QString entryPoint() const = 0;
    // The entry point's arguments, in order, unchanged.
    [[nodiscard]] virtual QStringList arguments() const = 0;
    // The app's end of this engine's messenger; wrap it in MethodChannel objects.
    [[nodiscard]] virtual BinaryMessenger& messenger() = 0;
    // The widget the host shows. Must be set before the entry point returns.
    virtual void setRootWidget(std::unique_ptr<QWidget> root) = 0;
    // The widget the host puts the root widget in, when it exists already; null otherwise. A root
    // made as its child, with its tree built in place, is styled once: a finished tree that moves
    // into a new parent is restyled whole.
    [[nodiscard]] virtual QWidget* viewParent() const { return nullptr; }
    // The app instance (provider container, router, clients, channel handlers). The engine deletes
    // it when it shuts down, after the root widget and after the messenger stopped delivering.
    virtual void adoptInstance(std::unique_ptr<QObject> instance) = 0;
};

} // namespace dadav::engine
