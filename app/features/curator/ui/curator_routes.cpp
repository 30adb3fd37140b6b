// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/curator/ui/curator_routes.h"

#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/curator/ui/assess_screen.h"
#include "features/curator/ui/curator_screen.h"

namespace dadav {

FeatureRoutes curatorRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    routes.routes.push_back(inBranch(QStringLiteral("/curator"),
                                     page(QStringLiteral("/curator"), QStringLiteral("CuratorScreen"), {},
                                          {page(QStringLiteral("assess"), QStringLiteral("AssessScreen"))})));
    routes.screens.push_back(
        {QStringLiteral("CuratorScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new CuratorScreen(
                 container,
                 [&container](const QString& location) {
                     (void)container.read(routerProvider)->push(location);
                 },
                 parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("AssessScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new AssessScreen(
                 container,
                 [&container] { container.read(routerProvider)->popOrGo(QStringLiteral("/curator")); },
                 parent);
         }});
    return routes;
}

} // namespace dadav
