// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// "/loans" in the vault's branch, with "new" (query "knife") and ":id" below it.
[[nodiscard]] FeatureRoutes loansRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
