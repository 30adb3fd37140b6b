// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace dadav {

// A camera photo and the camera's temporary picture file hold at most this many bytes.
inline constexpr qsizetype kDesktopCameraMaxBytes = 8'388'608;
// A camera photo has at most this many pixels.
inline constexpr qint64 kDesktopCameraMaxPixels = 16'000'000;

// The file's bytes; the file is deleted in every case, after the read and after any failure.
// Throws when the file is longer than the limit ("Photo too large") or cannot be read.
[[nodiscard]] QByteArray readAndDeleteCameraFile(const QString& path);

// Returns for a usable photo; otherwise throws FormatError with the sentence to show.
void validateDesktopCameraPhoto(const QByteArray& bytes);
// The same checks on a worker thread, awaited.
[[nodiscard]] QCoro::Task<void> validateDesktopCameraPhotoInBackground(QByteArray bytes);

// The folder of this run that the camera writes its temporary pictures into: made on first use,
// readable by this user only (0700), removed with its content when the app ends. Empty when it
// cannot be made.
[[nodiscard]] QString desktopCameraPictureFolder();

} // namespace dadav
