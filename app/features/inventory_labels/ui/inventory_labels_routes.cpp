// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inventory_labels/ui/inventory_labels_routes.h"

#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/inventory_labels/ui/inventory_labels_screen.h"

namespace dadav {

// Registers the label page under /vault together with the factory that builds its screen. The
// route packs the query text and the id list into a map, and the factory unpacks that map again.
// The two halves meet only in the screen name and the keys "item" and "ids", so a change to one of
// these strings has to be made on both sides.
FeatureRoutes inventoryLabelsRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.routes.push_back(under(
        QStringLiteral("/vault"),
        routes::page(
            QStringLiteral("labels"), QStringLiteral("InventoryLabelsScreen"), [](const RouteMatch& m) {
                return QVariantMap{{QStringLiteral("item"), routes::queryText(m, QStringLiteral("item"))},
                                   {QStringLiteral("ids"), routes::idListExtra(m)}};
            })));
    routes.screens.push_back(
        {QStringLiteral("InventoryLabelsScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             const QVariant item = page.arguments.value(QStringLiteral("item"));
             const QVariant ids = page.arguments.value(QStringLiteral("ids"));
             // The close callback lives on in the screen, so it holds the router weakly; once the
             // router is gone, closing does nothing.
             std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
             InventoryLabelsOptions options;
             options.close = [weak] {
                 if (const auto r = weak.lock())
                     r->popOrGo(QStringLiteral("/vault"));
             };
             // A null argument becomes nullopt, which keeps "not given" apart from an empty list.
             return new InventoryLabelsScreen(
                 container, item.isNull() ? std::nullopt : std::optional<QString>(item.toString()),
                 ids.isNull() ? std::nullopt : std::optional<QStringList>(ids.toStringList()),
                 std::move(options), parent);
         }});
    return routes;
}

} // namespace dadav
