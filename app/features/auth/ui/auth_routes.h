// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The sign-in pages ("/landing", "/login", above the shell) and their screen.
[[nodiscard]] FeatureRoutes authRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
