// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/giveaways/ui/admin_giveaways_routes.h"

#include "features/admin/giveaways/ui/admin_giveaways_screen.h"

namespace dadav {

// Hands the router one screen, the giveaway management page, under the name AdminGiveawaysScreen;
// the inputs play no part.
FeatureRoutes adminGiveawaysRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(containerScreen<AdminGiveawaysScreen>(QStringLiteral("AdminGiveawaysScreen")));
    return routes;
}

} // namespace dadav
