// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/camera_photo.h"

#include "core/errors/errors.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>

namespace dadav {

namespace {

const QString kUseSmallerPhoto = QStringLiteral("Use a photo smaller than 8 MB.");
const QString kUseValidPhoto = QStringLiteral("Use a valid photo of 16 megapixels or fewer.");
const QString kPhotoUnreadable = QStringLiteral("This photo could not be read.");

// Deletes the file when it goes out of scope, however the read ended.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

void checkPhoto(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kDesktopCameraMaxBytes)
        throw FormatError(kUseSmallerPhoto);
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // The decoder is chosen by the bytes' content, never by a name.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        throw FormatError(kUseValidPhoto);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
        qint64(size.width()) * qint64(size.height()) > kDesktopCameraMaxPixels)
        throw FormatError(kUseValidPhoto);
}

} // namespace

QByteArray readAndDeleteCameraFile(const QString& path) {
    const RemoveOnExit removal{path};
    QFile file(path);
    if (file.size() > kDesktopCameraMaxBytes)
        throw FormatError("Photo too large");
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(file.errorString());
    // One byte past the limit tells a file that grew after the size check.
    QByteArray bytes = file.read(kDesktopCameraMaxBytes + 1);
    if (bytes.size() > kDesktopCameraMaxBytes)
        throw FormatError("Photo too large");
    if (file.error() != QFileDevice::NoError)
        throw FormatError(file.errorString());
    return bytes;
}

void validateDesktopCameraPhoto(const QByteArray& bytes) {
    try {
        checkPhoto(bytes);
    } catch (const FormatError&) {
        throw;
    } catch (...) {
        throw FormatError(kPhotoUnreadable);
    }
}

QCoro::Task<void> validateDesktopCameraPhotoInBackground(QByteArray bytes) {
    // The worker hands its failure back as a value: only QException crosses QtConcurrent intact.
    auto work = [bytes]() -> std::optional<QString> {
        try {
            validateDesktopCameraPhoto(bytes);
            return std::nullopt;
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    };
    QFuture<std::optional<QString>> done = QtConcurrent::run(std::move(work));
    const std::optional<QString> failure = co_await done;
    if (failure)
        throw FormatError(*failure);
}

QString desktopCameraPictureFolder() {
    // Private to this run and this user: a shared folder (Pictures, /tmp itself) would let
    // other programs read or swap the picture before it is read.
    static QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("dadav-camera-XXXXXX")));
    if (!folder.isValid())
        return {};
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder.path();
}

} // namespace dadav
