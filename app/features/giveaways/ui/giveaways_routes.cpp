// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/giveaways_routes.h"

#include "features/giveaways/ui/creator_giveaways_screen.h"
#include "features/giveaways/ui/giveaways_screen.h"

namespace dadav {

// Hands the router two named screen factories: the creator screen's is written out because its
// constructor takes an extra argument, left empty here, while containerScreen() covers the
// official page; the route inputs go unused.
FeatureRoutes giveawaysRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(
        {QStringLiteral("CreatorGiveawaysScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new CreatorGiveawaysScreen(container, {}, parent);
         }});
    routes.screens.push_back(containerScreen<GiveawaysScreen>(QStringLiteral("GiveawaysScreen")));
    return routes;
}

} // namespace dadav
