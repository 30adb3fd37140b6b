// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The price check's pages ("/market/vazez") and its small floating button, which fills the vault
// screen's floating buttons ("vault.floatingButton").
[[nodiscard]] FeatureRoutes vazezRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
