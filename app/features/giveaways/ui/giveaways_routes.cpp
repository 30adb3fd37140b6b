// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/giveaways_routes.h"

namespace dadav {

FeatureRoutes giveawaysRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    return routes;
}

} // namespace dadav
