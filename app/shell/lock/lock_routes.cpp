// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/lock_routes.h"

#include "shell/lock/biometric_setting_tile.h"

namespace dadav {

// Puts a BiometricSettingTile into the settings screen's security slot; the tile is built when the
// slot's callback runs, with the container and parent passed to it.
FeatureRoutes lockRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.fills.push_back(
        {slot_names::settingsSecurity,
         [](const SlotContext&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new BiometricSettingTile(container, parent);
         }});
    return routes;
}

} // namespace dadav
