// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/camera_facility.h"

namespace dadav {

// The cameras of Qt Multimedia (GStreamer on Linux): named by their descriptions, opened with
// their highest-resolution format into a capture session without audio, pictures taken with
// QImageCapture into a file.
class MultimediaCameraFacility final : public CameraFacility {
public:
    QCoro::Task<QStringList> cameraNames() override;
    QCoro::Task<std::unique_ptr<CameraSession>> open(QString name) override;
};

} // namespace dadav
