// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The reference catalogue's screen, for the pages "/vault/catalog" and "/admin/catalog" (their
// places in the table are the vault branch's and the admin console's).
[[nodiscard]] FeatureRoutes catalogRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
