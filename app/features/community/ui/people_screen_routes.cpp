// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/ui/people_screen_routes.h"

#include "core/router/route_builders.h"
#include "features/community/ui/people_screen.h"

namespace dadav {

// Puts the "people" page under "/community" and supplies the screen built for it; both entries
// carry the name "PeopleScreen", which has to stay the same in each.
FeatureRoutes peopleScreenRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.routes.push_back(under(QStringLiteral("/community"),
                                  routes::page(QStringLiteral("people"), QStringLiteral("PeopleScreen"))));
    routes.screens.push_back(containerScreen<PeopleScreen>(QStringLiteral("PeopleScreen")));
    return routes;
}

} // namespace dadav
