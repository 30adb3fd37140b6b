// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The creator player's page "/creators/watch/:videoId", pushed with a CreatorPlayerExtra.
[[nodiscard]] FeatureRoutes creatorsRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
