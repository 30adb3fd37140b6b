// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/selling_routes.h"

#include "data/knife.h"
#include "features/selling/ui/cross_post_sheet.h"

namespace dadav {

FeatureRoutes sellingRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.fills.push_back(
        {slot_names::vaultItemListing,
         [](const SlotContext& context, ProviderContainer& container, QWidget* parent) -> QWidget* {
             (void)CrossPostSheet::show(parent, container,
                                        context.arguments.value(QStringLiteral("item")).value<Knife>());
             return nullptr;
         }});
    return routes;
}

} // namespace dadav
