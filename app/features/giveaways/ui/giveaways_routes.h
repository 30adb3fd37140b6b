// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The giveaways' screens; their pages ("/giveaways" and its children) are in the app's community
// branch.
[[nodiscard]] FeatureRoutes giveawaysRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
