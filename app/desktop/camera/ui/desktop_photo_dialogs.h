// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/camera/desktop_camera_controller.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dadav {

namespace camera_text {
inline const QString kUsePhoto = QStringLiteral("Use photo (1 credit)");
} // namespace camera_text

// The camera photo dialog over the window of `context`: a camera panel with its own controller
// (made by `makeController`); gives the photo the member took and confirmed, or none when the
// dialog was closed otherwise.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>>
showDesktopPhotoCapture(QWidget* context, DesktopCameraControllerFactory makeController);

// The review of a photo before it is used: true when the member presses `confirmLabel`, false for
// "Retake" or when the dialog is dismissed.
[[nodiscard]] QCoro::Task<bool> confirmDesktopPhoto(QWidget* context, QByteArray bytes, QString confirmLabel);

} // namespace dadav
