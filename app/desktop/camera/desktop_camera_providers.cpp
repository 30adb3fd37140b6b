// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/desktop_camera_providers.h"

#include "desktop/camera/multimedia_camera.h"
#include "desktop/channels/host_channels.h"

namespace dadav {

// Wires the camera code together: the first provider makes the facility, and the second watches it
// and the clock and returns a function that creates a new controller over both.
const Provider<std::shared_ptr<CameraFacility>> desktopCameraFacilityProvider(
    [](Ref&) -> std::shared_ptr<CameraFacility> { return std::make_shared<MultimediaCameraFacility>(); },
    {.name = "desktopCameraFacilityProvider"});

const Provider<DesktopCameraControllerFactory> desktopCameraControllerFactoryProvider(
    [](Ref& ref) -> DesktopCameraControllerFactory {
        std::shared_ptr<CameraFacility> facility = ref.watch(desktopCameraFacilityProvider);
        Clock* clock = ref.watch(desktopClockProvider);
        // The captured pointer keeps the facility alive as long as the factory; the slot and
        // folder keep their defaults.
        return [facility, clock] { return DesktopCameraController::create(facility, {.clock = clock}); };
    },
    {.name = "desktopCameraControllerFactoryProvider"});

} // namespace dadav
