// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The identification pages ("/vault/identify", "/wishlist/identify") and their screens.
[[nodiscard]] FeatureRoutes identifyRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
