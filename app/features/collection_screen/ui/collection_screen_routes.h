// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The collection's own pages ("/vault", which opens the vault branch; "/vault/trash", "/vault/sold")
// and their screens.
[[nodiscard]] FeatureRoutes collectionScreenRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
