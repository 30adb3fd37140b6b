// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/ui/maintenance_routes.h"

#include "core/router/route_builders.h"
#include "features/maintenance/ui/maintenance_activity_screen.h"
#include "features/maintenance/ui/maintenance_screen.h"

namespace dadav {

// Describes two pages, one directly under "/vault" and one under a single item, and registers the
// widget factory for each. A route and its factory are tied together only by the screen name
// string, so the two spellings must stay equal. The item page carries its `id` as an argument,
// which its factory reads back as the first thing the screen needs.
FeatureRoutes maintenanceRoutes(const FeatureRouteInputs&) {
    using routes::page;
    const QString id = QStringLiteral("id");
    // The variable does not hide the namespace in `routes::param`, since lookup before `::`
    // ignores variables.
    FeatureRoutes routes;
    routes.routes.push_back(
        under(QStringLiteral("/vault"),
              page(QStringLiteral("maintenance"), QStringLiteral("MaintenanceActivityScreen"))));
    routes.routes.push_back(under(
        QStringLiteral("/vault/:id"),
        page(QStringLiteral("maintenance"), QStringLiteral("MaintenanceScreen"), routes::param(id, id))));
    routes.screens.push_back(
        {QStringLiteral("MaintenanceScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new MaintenanceScreen(container, page.arguments.value(QStringLiteral("id")).toString(),
                                          {}, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("MaintenanceActivityScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new MaintenanceActivityScreen(container, {}, parent);
         }});
    return routes;
}

} // namespace dadav
