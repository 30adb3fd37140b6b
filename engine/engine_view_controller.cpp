// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/engine_view_controller.h"

#include "engine/app_entry.h"

#include <QLibrary>
#include <QLoggingCategory>
#include <QTimer>

#include <map>

Q_LOGGING_CATEGORY(lcEngine, "dadav.engine")

namespace dadav::engine {

namespace {

// Loaded once per process and never unloaded: code of the library may still be on the stack or in
// queued work when an engine goes.
QLibrary* loadAppLibrary(const QString& path) {
    static std::map<QString, QLibrary*> libraries;
    if (auto it = libraries.find(path); it != libraries.end())
        return it->second;
    auto* library = new QLibrary(path);
    if (!library->load()) {
        qCWarning(lcEngine) << "the app library could not be loaded:" << library->errorString();
        delete library;
        return nullptr;
    }
    libraries.emplace(path, library);
    return library;
}

} // namespace

Engine::Engine(EngineProject project, QWidget* viewParent)
    : m_project(std::move(project))
    , m_viewParent(viewParent)
    , m_timers(std::make_unique<QObject>()) {}

std::unique_ptr<Engine> Engine::start(const EngineProject& project, QWidget* viewParent) {
    const char* symbol = entrySymbolFor(project.entryPoint);
    if (!symbol) {
        qCWarning(lcEngine) << "unknown entry point" << project.entryPoint;
        return nullptr;
    }
    QLibrary* library = loadAppLibrary(EngineProject::resolve(project.appLibrary));
    if (!library)
        return nullptr;
    auto entry = reinterpret_cast<EntryPointFunction>(library->resolve(symbol));
    if (!entry) {
        qCWarning(lcEngine) << "the app library does not export" << symbol;
        return nullptr;
    }
    std::unique_ptr<Engine> engine(new Engine(project, viewParent));
    if (entry(engine.get()) != 0) {
        qCWarning(lcEngine) << "the entry point" << symbol << "failed";
        return nullptr;
    }
    if (!engine->m_root) {
        qCWarning(lcEngine) << "the entry point" << symbol << "set no root widget";
        return nullptr;
    }
    return engine;
}

Engine::~Engine() {
    // Stop deliveries first, so no handler of the instance runs while it goes; then the widgets,
    // which may still read the instance's state; then the instance.
    m_link.close();
    m_timers.reset();
    delete m_root.data();
    m_instance.reset();
}

QString Engine::entryPoint() const {
    return m_project.entryPoint.isEmpty() ? QStringLiteral("main") : m_project.entryPoint;
}

void Engine::setRootWidget(std::unique_ptr<QWidget> root) {
    delete m_root.data();
    m_root = root.release();
    if (!m_frameCallbacks.empty())
        scheduleFrame();
}

void Engine::adoptInstance(std::unique_ptr<QObject> instance) {
    m_instance = std::move(instance);
}

void Engine::addNextFrameCallback(std::function<void()> callback) {
    m_frameCallbacks.push_back(std::move(callback));
    if (m_root)
        scheduleFrame();
}

void Engine::scheduleFrame() {
    if (m_frameScheduled)
        return;
    m_frameScheduled = true;
    QTimer::singleShot(0, m_timers.get(), [this] {
        m_frameScheduled = false;
        auto callbacks = std::exchange(m_frameCallbacks, {});
        for (auto& callback : callbacks)
            callback();
    });
}

void Engine::requestRedraw() {
    if (m_root)
        m_root->update();
}

std::optional<MessageResult> Engine::handleTopLevelWindowMessage(WindowMessageId message, WParam wParam,
                                                                 LParam lParam) const {
    return m_plugins.offerWindowMessage(message, wParam, lParam);
}

EngineViewController::EngineViewController(int width, int height, const EngineProject& project,
                                           QWidget* parent)
    : m_engine(Engine::start(project, parent)) {
    if (QWidget* root = view())
        root->resize(width, height);
}

EngineViewController::~EngineViewController() = default;

std::optional<MessageResult> EngineViewController::handleTopLevelWindowMessage(WindowMessageId message,
                                                                               WParam wParam,
                                                                               LParam lParam) const {
    if (!m_engine)
        return std::nullopt;
    return m_engine->handleTopLevelWindowMessage(message, wParam, lParam);
}

} // namespace dadav::engine
