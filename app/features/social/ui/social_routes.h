// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The friends screen (in the messages and the community branches) and the public profile page.
[[nodiscard]] FeatureRoutes socialRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
