// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The wishlist's screens and its item page ("/wishlist/item/:id" with its editor below it); its
// switch fills the vault screen's side switch ("vault.sideSwitch").
[[nodiscard]] FeatureRoutes wishlistRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
