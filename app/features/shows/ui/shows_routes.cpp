// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/shows_routes.h"

#include "features/shows/ui/upcoming_shows_banner.h"

namespace dadav {

FeatureRoutes showsRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.fills.push_back(
        {slot_names::vaultHeaderBanner,
         [](const SlotContext&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new UpcomingShowsBanner(container, parent);
         }});
    return routes;
}

} // namespace dadav
