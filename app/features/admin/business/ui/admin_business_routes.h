// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The business reports' screens; their pages ("/admin/activity", "/admin/vazez", "/admin/credits",
// "/admin/creators", ...) are in the console's list.
[[nodiscard]] FeatureRoutes adminBusinessRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
