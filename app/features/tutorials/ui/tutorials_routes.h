// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The tutorial library's page ("/profile/tutorials") and its screen.
[[nodiscard]] FeatureRoutes tutorialsRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
