// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"

namespace dadav {

// One item's pages ("/vault/new"; "/vault/:id" and its edit, photos and bill of sale; "/k/:token"
// above the shell) and their screens; the cover's catalogue permission dialog, which the vault
// screen opens ("vault.itemPhotoConsent").
[[nodiscard]] FeatureRoutes itemPagesRoutes(const FeatureRouteInputs& inputs);

} // namespace dadav
