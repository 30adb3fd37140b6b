// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The curator branch ("/curator" and its assessment) and its screens.
[[nodiscard]] FeatureRoutes curatorRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
