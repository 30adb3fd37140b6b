// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The care pages ("/vault/maintenance", "/vault/:id/maintenance") and their screens.
[[nodiscard]] FeatureRoutes maintenanceRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
