// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/social_routes.h"

#include "core/router/route_builders.h"
#include "features/social/ui/friends_screen.h"
#include "features/social/ui/public_profile_screen.h"

namespace dadav {

FeatureRoutes socialRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    routes.routes.push_back(
        under(QStringLiteral("/messages"), page(QStringLiteral("friends"), QStringLiteral("FriendsScreen"))));
    routes.routes.push_back(under(QStringLiteral("/community"),
                                  page(QStringLiteral("friends"), QStringLiteral("FriendsScreen"))));
    routes.routes.push_back(
        aboveShell(page(QStringLiteral("/u/:handle"), QStringLiteral("PublicProfileScreen"),
                        routes::param(QStringLiteral("handle"), QStringLiteral("handle")))));
    routes.screens.push_back(containerScreen<FriendsScreen>(QStringLiteral("FriendsScreen")));
    routes.screens.push_back(
        {QStringLiteral("PublicProfileScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new PublicProfileScreen(
                 container, page.arguments.value(QStringLiteral("handle")).toString(), parent);
         }});
    return routes;
}

} // namespace dadav
