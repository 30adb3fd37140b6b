// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The import page ("/vault/import"; app/routes holds it while a save runs) and its screen.
[[nodiscard]] FeatureRoutes importRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
