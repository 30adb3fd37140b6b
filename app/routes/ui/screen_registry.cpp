// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/ui/screen_registry.h"

#include "core/state/provider_container.h"
#include "desktop/shell/ui/web_handoff_screen.h"
#include "routes/app_routes.h"
#include "routes/ui/placeholder_screen.h"

namespace dadav {

// Turns a page description into the widget that shows it, and builds the app's registry of screen
// factories. appScreens() gathers the factories of the feature route lists and adds the web
// handoff screen. make() looks a page's screen name up among them, then falls back to the
// not-found screen or a placeholder, so an unregistered name still gets a widget.
QWidget* ScreenRegistry::make(const PageDescription& page, ProviderContainer& container,
                              QWidget* parent) const {
    if (const auto it = m_factories.constFind(page.screen); it != m_factories.cend())
        return (*it)(page, container, parent);
    if (page.screen == kRouteNotFoundScreen)
        return new RouteNotFoundScreen(page.arguments.value(QStringLiteral("text")).toString(), parent);
    return new PlaceholderScreen(page, parent);
}

ScreenRegistry appScreens() {
    ScreenRegistry screens;
    // Only the screens of each list's result are kept here; whatever else it holds is dropped.
    for (const FeatureRouteList list : appFeatureRouteLists())
        screens.add(list({}).screens);
    screens.add(QStringLiteral("WebHandoffScreen"),
                [](const PageDescription& page, ProviderContainer&, QWidget* parent) -> QWidget* {
                    const QVariantMap& a = page.arguments;
                    return new WebHandoffScreen({a.value(QStringLiteral("path")).toString(),
                                                 a.value(QStringLiteral("title")).toString(),
                                                 a.value(QStringLiteral("description")).toString(),
                                                 a.value(QStringLiteral("account")).toBool()},
                                                parent);
                });
    return screens;
}

} // namespace dadav
