// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// "/case" in the community branch, with "appeal", "new" and ":id" below it (in that order). The
// board's pages ("/case", "/case/new", "/case/:id") carry "termsGate" true and are built inside
// the board terms gate; "/case/appeal" is outside it.
[[nodiscard]] FeatureRoutes tradingRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
