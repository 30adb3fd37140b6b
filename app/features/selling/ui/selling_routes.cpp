// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/selling_routes.h"

#include "data/knife.h"
#include "features/selling/ui/cross_post_sheet.h"
#include "features/selling/ui/ebay_connection_panel.h"
#include "features/selling/ui/provenance_claim_screen.h"

namespace dadav {

// Lists what selling adds to the app: one screen registered by name and two slot fills. Each entry
// carries a factory that is run later with a container and a parent, so no widget is built here.
FeatureRoutes sellingRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    // "/p/:token" stays the router's own top-level route (it answers signed-out visitors too).
    routes.screens.push_back(
        {QStringLiteral("ProvenanceClaimScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // A page without a `token` argument gives an empty string here, as an invalid
             // QVariant converts to one.
             return new ProvenanceClaimScreen(
                 container, page.arguments.value(QStringLiteral("token")).toString(), parent);
         }});
    routes.fills.push_back(
        {slot_names::vaultItemListing,
         [](const SlotContext& context, ProviderContainer& container, QWidget* parent) -> QWidget* {
             (void)CrossPostSheet::show(parent, container,
                                        context.arguments.value(QStringLiteral("item")).value<Knife>());
             // The call above has opened the sheet itself, so there is no widget to hand back for
             // the slot.
             return nullptr;
         }});
    routes.fills.push_back(
        {slot_names::settingsSelling,
         [](const SlotContext&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new EbayConnectionPanel(container, parent);
         }});
    return routes;
}

} // namespace dadav
