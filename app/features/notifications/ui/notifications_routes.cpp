// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/notifications/ui/notifications_routes.h"

#include "core/router/route_builders.h"
#include "features/notifications/ui/notifications_screen.h"

namespace dadav {

// Puts the page at "/profile/notifications" inside the "/profile" branch and adds its screen. The
// route and the screen carry the same "NotificationsScreen" name, so a change to one needs the
// other.
FeatureRoutes notificationsRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.routes.push_back(
        inBranch(QStringLiteral("/profile"), routes::page(QStringLiteral("/profile/notifications"),
                                                          QStringLiteral("NotificationsScreen"))));
    routes.screens.push_back(containerScreen<NotificationsScreen>(QStringLiteral("NotificationsScreen")));
    return routes;
}

} // namespace dadav
