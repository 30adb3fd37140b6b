// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/camera_facility.h"
#include "core/state/provider.h"
#include "desktop/camera/desktop_camera_controller.h"

#include <memory>

namespace dadav {

// The window's cameras: Qt Multimedia's (tests override it with a FakeCameraFacility).
extern const Provider<std::shared_ptr<CameraFacility>> desktopCameraFacilityProvider;

// Makes controllers over the window's cameras and desktop clock, holding the app's camera owner.
extern const Provider<DesktopCameraControllerFactory> desktopCameraControllerFactoryProvider;

} // namespace dadav
