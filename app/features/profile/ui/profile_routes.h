// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The screens of the entry gates' pages ("/welcome", "/banned").
[[nodiscard]] FeatureRoutes profileRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
