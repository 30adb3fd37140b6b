// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/shows_routes.h"

#include "features/shows/ui/show_detail_screen.h"
#include "features/shows/ui/shows_screen.h"
#include "features/shows/ui/upcoming_shows_banner.h"

namespace dadav {

FeatureRoutes showsRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(
        {QStringLiteral("ShowsScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new ShowsScreen(container, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("ShowDetailScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new ShowDetailScreen(container, page.arguments.value(QStringLiteral("showId")).toString(),
                                         parent);
         }});
    routes.fills.push_back(
        {slot_names::vaultHeaderBanner,
         [](const SlotContext&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new UpcomingShowsBanner(container, parent);
         }});
    return routes;
}

} // namespace dadav
