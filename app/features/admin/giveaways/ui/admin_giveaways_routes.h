// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The screen of giveaway management; its page ("/admin/giveaways") is in the console's list.
[[nodiscard]] FeatureRoutes adminGiveawaysRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
