// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The people search's page under "/community" and its screen.
[[nodiscard]] FeatureRoutes peopleScreenRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
