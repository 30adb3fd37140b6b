// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The price check has no page yet; its small floating button fills the vault screen's floating
// buttons ("vault.floatingButton").
[[nodiscard]] FeatureRoutes vazezRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
