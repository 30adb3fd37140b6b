// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/ui/admin_newsletter_routes.h"

#include "features/admin/newsletter/ui/admin_communications_screen.h"
#include "features/admin/newsletter/ui/admin_newsletter_screen.h"

namespace dadav {

// Builds the feature's two entries, the composer and the send history, each pairing a screen type
// with the name it is registered under. The inputs are ignored, so each call gives the same list.
FeatureRoutes adminNewsletterRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(containerScreen<AdminNewsletterScreen>(QStringLiteral("AdminNewsletterScreen")));
    routes.screens.push_back(
        containerScreen<AdminCommunicationsScreen>(QStringLiteral("AdminCommunicationsScreen")));
    return routes;
}

} // namespace dadav
