// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The report pages ("/vault/matrix", "/vault/insurance-schedule", "/vault/compare") and their screens;
// the collection report, which the vault screen opens over its window ("vault.collectionReport").
[[nodiscard]] FeatureRoutes reportsRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
