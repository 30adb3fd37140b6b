// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/engine_handle.h"
#include "engine/engine_project.h"
#include "engine/plugin_registry.h"
#include "engine/window_message.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav::engine {

// One running app instance over the app library: its messenger, its plug-ins and its root widget.
class Engine final : public EngineHandle {
public:
    // Loads the app library (once per process), runs the project's entry point and returns the
    // engine, or nullptr when the library, the symbol or the root widget is missing or the entry
    // point failed. `viewParent` is the widget the host shows the root widget in, if any.
    [[nodiscard]] static std::unique_ptr<Engine> start(const EngineProject& project,
                                                       QWidget* viewParent = nullptr);
    ~Engine() override;

    // EngineHandle, for the app.
    [[nodiscard]] QString entryPoint() const override;
    [[nodiscard]] QStringList arguments() const override { return m_project.arguments; }
    [[nodiscard]] BinaryMessenger& messenger() override { return m_link.app(); }
    void setRootWidget(std::unique_ptr<QWidget> root) override;
    [[nodiscard]] QWidget* viewParent() const override { return m_viewParent; }
    void adoptInstance(std::unique_ptr<QObject> instance) override;

    // For the host.
    [[nodiscard]] BinaryMessenger& hostMessenger() { return m_link.host(); }
    [[nodiscard]] PluginRegistry& plugins() { return m_plugins; }
    [[nodiscard]] QWidget* rootWidget() const { return m_root; }
    // Runs once, one event-loop turn after the root widget exists (a hidden window does not paint,
    // so that turn stands for the first frame).
    void addNextFrameCallback(std::function<void()> callback);
    void requestRedraw();
    // Qt follows font changes by itself; kept so the host's font message has its counterpart.
    void reloadSystemFonts() {}
    [[nodiscard]] std::optional<MessageResult>
    handleTopLevelWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) const;

private:
    Engine(EngineProject project, QWidget* viewParent);
    void scheduleFrame();

    EngineProject m_project;
    MessengerLink m_link;
    PluginRegistry m_plugins{m_link.host()};
    QPointer<QWidget> m_viewParent;
    QPointer<QWidget> m_root;
    std::unique_ptr<QObject> m_instance;
    std::unique_ptr<QObject> m_timers;
    std::vector<std::function<void()>> m_frameCallbacks;
    bool m_frameScheduled = false;
};

// An engine with its view, as the host windows hold it. Deleting the controller shuts the engine
// down; the app library stays loaded.
class EngineViewController final {
public:
    // The view goes into `parent` when the host has it already.
    EngineViewController(int width, int height, const EngineProject& project, QWidget* parent = nullptr);
    ~EngineViewController();

    [[nodiscard]] Engine* engine() const { return m_engine.get(); }
    [[nodiscard]] QWidget* view() const { return m_engine ? m_engine->rootWidget() : nullptr; }
    [[nodiscard]] std::optional<MessageResult>
    handleTopLevelWindowMessage(WindowMessageId message, WParam wParam, LParam lParam) const;

private:
    std::unique_ptr<Engine> m_engine;
};

} // namespace dadav::engine
