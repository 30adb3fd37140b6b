// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// The conversation page ("/messages/:id", under the messages branch's list).
[[nodiscard]] FeatureRoutes messagesRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
