// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/multimedia_camera.h"

#include "core/platform/deferred_module.h"

namespace dadav {

namespace {

// The module's cameras (desktop/camera/multimedia_camera_module.cpp), loaded when first asked for.
// A module that does not load is a camera failure like any other.
CameraFacility& cameras() {
    try {
        static CameraFacility* const facility =
            deferredModuleFunction<CameraFacility*()>("dadav_camera", "dadavMultimediaCameras")();
        return *facility;
    } catch (const DeferredModuleError& error) {
        throw CameraFacilityError(error.what());
    }
}

} // namespace

QCoro::Task<QStringList> MultimediaCameraFacility::cameraNames() {
    co_return co_await cameras().cameraNames();
}

QCoro::Task<std::unique_ptr<CameraSession>> MultimediaCameraFacility::open(QString name) {
    co_return co_await cameras().open(std::move(name));
}

} // namespace dadav
