// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The giveaways' screens (their places stay in the app's table).
[[nodiscard]] FeatureRoutes giveawaysRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
