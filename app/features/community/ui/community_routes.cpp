// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/ui/community_routes.h"

#include "core/router/route_builders.h"
#include "features/community/ui/carry_feed_screen.h"
#include "features/community/ui/community_screen.h"

namespace dadav {

// Registers the hub at /community within its own branch and the feed beneath it, whose relative
// path makes it /community/carry-feed. Pages name their screens by string, so each name must be
// the same in the page and in the containerScreen entry that builds it.
FeatureRoutes communityRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    routes.routes.push_back(inBranch(QStringLiteral("/community"),
                                     page(QStringLiteral("/community"), QStringLiteral("CommunityScreen"))));
    routes.routes.push_back(under(QStringLiteral("/community"),
                                  page(QStringLiteral("carry-feed"), QStringLiteral("CarryFeedScreen"))));
    routes.screens.push_back(containerScreen<CommunityScreen>(QStringLiteral("CommunityScreen")));
    routes.screens.push_back(containerScreen<CarryFeedScreen>(QStringLiteral("CarryFeedScreen")));
    return routes;
}

} // namespace dadav
