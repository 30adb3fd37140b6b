// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The admin console ("/admin" and its sections, in the profile branch) and its built screens.
[[nodiscard]] FeatureRoutes adminRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
