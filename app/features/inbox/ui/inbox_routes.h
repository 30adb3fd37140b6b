// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// "/inbox" (in the profile branch), and the bell in the vault and wishlist screens' app bars.
[[nodiscard]] FeatureRoutes inboxRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
