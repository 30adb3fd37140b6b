// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_routes.h"

#include "features/wishlist/ui/collection_wishlist_toggle.h"

namespace dadav {

FeatureRoutes wishlistRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.fills.push_back(
        {slot_names::vaultSideSwitch,
         [](const SlotContext& context, ProviderContainer&, QWidget* parent) -> QWidget* {
             auto* toggle = new CollectionWishlistToggle(QStringLiteral("collection"), parent);
             QObject::connect(toggle, &CollectionWishlistToggle::locationRequested, toggle, context.go);
             return toggle;
         }});
    return routes;
}

} // namespace dadav
