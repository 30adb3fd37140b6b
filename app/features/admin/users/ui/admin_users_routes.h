// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The screens of the console's member pages (their places are the admin console's list).
[[nodiscard]] FeatureRoutes adminUsersRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
