// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/users/ui/admin_users_routes.h"

#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/admin/users/ui/admin_unconfirmed_screen.h"
#include "features/admin/users/ui/admin_user_detail_screen.h"
#include "features/admin/users/ui/admin_users_screen.h"

namespace dadav {

// Registers the three member screens by name, each with a factory that gets the window's container
// and a parent. The list screen receives a push callback instead of the router, and the detail
// screen takes its member id from the page arguments.
FeatureRoutes adminUsersRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(
        {QStringLiteral("AdminUsersScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // The window's container outlives its screens.
             auto push = [&container](const QString& path) {
                 // The callback runs inside a Qt signal handler, where an exception must not
                 // escape into the event loop. A failed push leaves the user on the list.
                 try {
                     (void)container.read(routerProvider)->push(path);
                 } catch (const std::exception&) {
                 }
             };
             return new AdminUsersScreen(container, push, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("AdminUserDetailScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // A missing memberId turns into an empty string, which the screen treats like any
             // other id that is no UUID.
             return new AdminUserDetailScreen(
                 container, page.arguments.value(QStringLiteral("memberId")).toString(), parent);
         }});
    routes.screens.push_back(
        containerScreen<AdminUnconfirmedScreen>(QStringLiteral("AdminUnconfirmedScreen")));
    return routes;
}

} // namespace dadav
