// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/ui/inbox_routes.h"

#include "core/router/route_builders.h"
#include "features/inbox/ui/inbox_bell.h"
#include "features/inbox/ui/inbox_screen.h"

namespace dadav {

// Hands the router everything the inbox adds: its page placed in the profile branch, the screen
// behind that page, and the bell for five app bars.
FeatureRoutes inboxRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.routes.push_back(inBranch(QStringLiteral("/profile"),
                                     routes::page(QStringLiteral("/inbox"), QStringLiteral("InboxScreen"))));
    // The page above carries the same name, so the two strings have to change together.
    routes.screens.push_back(containerScreen<InboxScreen>(QStringLiteral("InboxScreen")));
    // The bell goes to the inbox itself.
    const SlotFactory bell = [](const SlotContext&, ProviderContainer& container,
                                QWidget* parent) -> QWidget* { return new InboxBell(container, parent); };
    // Each call of the factory makes a new InboxBell under the given parent, so the five bars
    // share no widget.
    routes.fills.push_back({slot_names::vaultAppBarAction, bell});
    routes.fills.push_back({slot_names::wishlistAppBarAction, bell});
    routes.fills.push_back({slot_names::messagesAppBarAction, bell});
    routes.fills.push_back({slot_names::communityAppBarAction, bell});
    routes.fills.push_back({slot_names::showsAppBarAction, bell});
    return routes;
}

} // namespace dadav
