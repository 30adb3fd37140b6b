// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The newsletter composer and the send history; their pages ("/admin/newsletter",
// "/admin/communications") are in the console's list.
[[nodiscard]] FeatureRoutes adminNewsletterRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
