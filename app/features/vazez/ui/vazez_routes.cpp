// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_routes.h"

#include "features/vazez/ui/vazez_fab.h"

namespace dadav {

FeatureRoutes vazezRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.fills.push_back({slot_names::vaultFloatingButton,
                            [](const SlotContext&, ProviderContainer&, QWidget* parent) -> QWidget* {
                                return new VazezFab(true, parent);
                            }});
    routes.fills.push_back({slot_names::caseFloatingButton,
                            [](const SlotContext&, ProviderContainer&, QWidget* parent) -> QWidget* {
                                return new VazezFab(false, parent);
                            }});
    return routes;
}

} // namespace dadav
