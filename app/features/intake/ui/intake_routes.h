// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The intake pages ("/vault/intake" and its review) and their screens.
[[nodiscard]] FeatureRoutes intakeRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
