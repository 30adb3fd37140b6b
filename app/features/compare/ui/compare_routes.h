// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The comparison's pages: "/compare/:handle" over the shell and the member's comparison privacy
// under "/profile/settings".
[[nodiscard]] FeatureRoutes compareRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
