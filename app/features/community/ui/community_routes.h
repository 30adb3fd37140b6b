// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The community hub, the branch's home, and the Rizaz Aviv under it.
[[nodiscard]] FeatureRoutes communityRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
