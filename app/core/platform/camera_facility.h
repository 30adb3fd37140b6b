// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QObject;

namespace dadav {

// The platform camera refused or failed a request.
class CameraFacilityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One opened camera. Its owner releases it before dropping it.
class CameraSession {
public:
    virtual ~CameraSession() = default;

    // Starts the camera and its live picture. Throws CameraFacilityError.
    [[nodiscard]] virtual QCoro::Task<void> initialize() = 0;
    // Shows the live picture in `output` (a video widget or sink of the UI); null detaches it.
    virtual void setPreviewOutput(QObject* output) = 0;
    // Takes one still picture into a new file inside `folder` and gives the file's path. On a
    // failure no file of it is left behind. Throws CameraFacilityError.
    [[nodiscard]] virtual QCoro::Task<QString> takePicture(QString folder) = 0;
    // Lets the camera go for other programs. Throws CameraFacilityError when it did not close.
    [[nodiscard]] virtual QCoro::Task<void> release() = 0;
};

// The platform's cameras: their names, and opening one with its highest resolution, without audio.
class CameraFacility {
public:
    virtual ~CameraFacility() = default;

    // The names of the cameras present now, in the platform's order. Throws CameraFacilityError.
    [[nodiscard]] virtual QCoro::Task<QStringList> cameraNames() = 0;
    // Opens the camera called `name`. Throws CameraFacilityError.
    [[nodiscard]] virtual QCoro::Task<std::unique_ptr<CameraSession>> open(QString name) = 0;
};

} // namespace dadav
