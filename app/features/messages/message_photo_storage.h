// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/storage_bucket.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace dadav {

class BackendClient;

// The bucket message photos are stored in (public, under "<uid>/messages/").
inline const QString kMessagePhotoBucket = QStringLiteral("knife-covers");

// The storage steps a message photo takes: the backend's bucket in the app, a fake in tests, so that
// lost and late answers can be played on a manual clock.
class MessagePhotoStorage {
public:
    virtual ~MessagePhotoStorage() = default;

    [[nodiscard]] virtual QCoro::Task<void> upload(QString path, QByteArray bytes, UploadOptions options) = 0;
    [[nodiscard]] virtual QCoro::Task<StorageObjectInfo> info(QString path, StorageQuery query) = 0;
    [[nodiscard]] virtual QCoro::Task<QByteArray> download(QString path, StorageQuery query) = 0;
    // The public address of a path; no request.
    [[nodiscard]] virtual QString publicUrl(const QString& path) const = 0;
};

// The storage of `backend`'s message photo bucket.
[[nodiscard]] std::shared_ptr<MessagePhotoStorage> bucketPhotoStorage(std::shared_ptr<BackendClient> backend);

// The member's sentences of the refusals before anything is sent, raised as FormatError.
namespace message_photo_text {
inline const QString kSignIn = QStringLiteral("Sign in again to send photos.");
inline const QString kType = QStringLiteral("Only JPEG and PNG photos can be sent.");
inline const QString kEmpty = QStringLiteral("That photo is empty. Choose another one.");
inline const QString kTooLarge = QStringLiteral("That photo is too large (max 10 MB).");
// Any other failure of attaching a photo.
inline const QString kFailed = QStringLiteral("Couldn't upload that photo. Please try again.");
inline const QString kTimedOut = QStringLiteral("Photo upload timed out");
} // namespace message_photo_text

inline constexpr qint64 kMessagePhotoMaxBytes = 10'485'760;

} // namespace dadav
