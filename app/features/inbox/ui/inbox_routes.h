// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The inbox has no page yet; its bell fills the vault screen's app bar ("vault.appBarAction").
[[nodiscard]] FeatureRoutes inboxRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
