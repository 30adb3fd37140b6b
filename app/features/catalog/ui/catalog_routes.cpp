// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/ui/catalog_routes.h"

#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/catalog/ui/reference_catalog_screen.h"

namespace dadav {

// Offers one screen by name, with a function that builds it for a given page. The page's "admin"
// argument picks the staff or the member form. The router is read at each push, not when the
// screen is built.
FeatureRoutes catalogRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(
        {QStringLiteral("ReferenceCatalogScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // The window's container outlives its screens.
             auto push = [&container](const QString& path) {
                 // A failed push leaves the user on the present page; the exception must not
                 // travel up through Qt's signal handling.
                 try {
                     (void)container.read(routerProvider)->push(path);
                 } catch (const std::exception&) {
                 }
             };
             return new ReferenceCatalogScreen(container,
                                               page.arguments.value(QStringLiteral("admin")).toBool(), push,
                                               systemUrlOpener(), parent);
         }});
    return routes;
}

} // namespace dadav
