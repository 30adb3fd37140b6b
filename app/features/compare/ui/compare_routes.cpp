// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/compare/ui/compare_routes.h"

#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/compare/ui/compare_screen.h"
#include "features/compare/ui/comparison_preferences_screen.h"

namespace dadav {

namespace {

// Registers the feature's two pages and builds the compare screen from its route. A route and its
// screen are joined only by the screen's name, so the text in `routes` and in `screens` must
// match. The back action holds the router weakly and does nothing once it is gone; otherwise it
// pops, with "/messages" as the fallback. The new screen belongs to `parent`.
QWidget* makeCompareScreen(const PageDescription& page, ProviderContainer& container, QWidget* parent) {
    const std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    CompareScreenServices services;
    services.back = [weak] {
        if (const auto router = weak.lock())
            router->popOrGo(QStringLiteral("/messages"));
    };
    services.haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    return new CompareScreen(container, page.arguments.value(QStringLiteral("handle")).toString(),
                             std::move(services), parent);
}

} // namespace

FeatureRoutes compareRoutes(const FeatureRouteInputs&) {
    FeatureRoutes list;
    list.routes.push_back(
        aboveShell(routes::page(QStringLiteral("/compare/:handle"), QStringLiteral("CompareScreen"),
                                routes::param(QStringLiteral("handle"), QStringLiteral("handle")))));
    list.screens.push_back({QStringLiteral("CompareScreen"), &makeCompareScreen});
    // The path is relative to its parent, giving "/profile/settings/comparison", whereas the
    // compare page has an absolute path of its own.
    list.routes.push_back(
        under(QStringLiteral("/profile/settings"),
              routes::page(QStringLiteral("comparison"), QStringLiteral("ComparisonPreferencesScreen"))));
    list.screens.push_back(
        containerScreen<ComparisonPreferencesScreen>(QStringLiteral("ComparisonPreferencesScreen")));
    return list;
}

} // namespace dadav
