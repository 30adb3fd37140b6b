// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points the host runs, one call per engine.
#include "engine/app_entry.h"

#include "core/config/app_config.h"
#include "core/theme/app_theme.h"
#include "main/app_instance.h"

#include <QApplication>
#include <QDebug>

#include <exception>

using dadav::engine::EngineHandle;

namespace {

// Every window of the process shares one look; the host owns the QApplication, the app its style.
void applyTheme() {
    static const bool applied = [] {
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            dadav::theme::applyAppTheme(*app);
            return true;
        }
        return false;
    }();
    (void)applied;
}

} // namespace

// On the host's loading thread while Qt connects to the display, before the application exists:
// the bundled faces' slow part, which registering them then skips.
DADAV_ENTRY_EXPORT void dadav_entry_prepareAhead() {
    dadav::theme::readAppFontsAhead();
}

// On the host's loading thread while it makes its window: the bundled faces are registered there
// (the font database is safe from any thread), and the theme finds them done or waits for the rest.
DADAV_ENTRY_EXPORT void dadav_entry_prepare() {
    dadav::theme::registerAppFonts();
}

DADAV_ENTRY_EXPORT int dadav_entry_main(EngineHandle* engine) {
    try {
        applyTheme();
        auto app = std::make_unique<dadav::AppInstance>(*engine, dadav::AppConfig::current());
        engine->setRootWidget(app->start());
        engine->adoptInstance(std::move(app));
        return 0;
    } catch (const std::exception& error) {
        qCritical().noquote() << "main could not start:" << error.what();
    } catch (...) {
        qCritical().noquote() << "main could not start";
    }
    return 1;
}

DADAV_ENTRY_EXPORT int dadav_entry_desktopPresentationMain(EngineHandle* engine) {
    try {
        applyTheme();
        engine->setRootWidget(
            dadav::createPresentationRoot(engine->arguments(), dadav::AppConfig::current()));
        return 0;
    } catch (const std::exception& error) {
        qCritical().noquote() << "presentation could not start:" << error.what();
    } catch (...) {
        qCritical().noquote() << "presentation could not start";
    }
    return 1;
}
