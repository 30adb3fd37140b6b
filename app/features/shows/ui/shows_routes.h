// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The directory and show pages (their places stay in the app's table); the reminder fills the vault
// screen's header banners ("vault.headerBanner").
[[nodiscard]] FeatureRoutes showsRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
