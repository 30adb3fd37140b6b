// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The app lock's place on other screens: its tile under the settings screen's "SECURITY".
[[nodiscard]] FeatureRoutes lockRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
