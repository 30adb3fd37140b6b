// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The collection and its item pages ("/vault" opens the vault branch; "/vault/new", "/vault/trash",
// "/vault/sold", "/vault/:id" and its edit, photos and bill of sale; "/k/:token" above the shell) and their
// screens.
[[nodiscard]] FeatureRoutes vaultRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
