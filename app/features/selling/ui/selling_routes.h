// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// Selling's claim screen for the router's "/p/:token"; its listing sheet opens from the collection
// table's listing cells ("vault.itemListing", with the row's "item").
[[nodiscard]] FeatureRoutes sellingRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
