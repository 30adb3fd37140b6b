// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The wishlist's pages are not built yet; its switch fills the vault screen's side switch
// ("vault.sideSwitch").
[[nodiscard]] FeatureRoutes wishlistRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
