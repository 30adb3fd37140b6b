// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The market's pages: "/market" (the hub) with its brands, a brand's and a model's pages, the
// finder, drops, watches and the model comparison, and their screens.
[[nodiscard]] FeatureRoutes marketRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
