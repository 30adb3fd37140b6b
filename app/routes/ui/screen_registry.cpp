// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/ui/screen_registry.h"

#include "features/notifications/ui/notifications_screen.h"
#include "routes/app_routes.h"
#include "routes/ui/placeholder_screen.h"

namespace dadav {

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
    screens.add(QStringLiteral("NotificationsScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new NotificationsScreen(container, parent);
                });
    return screens;
}

} // namespace dadav
