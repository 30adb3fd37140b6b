// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The box-label page ("/vault/labels") and its screen.
[[nodiscard]] FeatureRoutes inventoryLabelsRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
