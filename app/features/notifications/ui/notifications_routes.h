// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The alerts page ("/profile/notifications", in the profile branch) and its screen.
[[nodiscard]] FeatureRoutes notificationsRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
