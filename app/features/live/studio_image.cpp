// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/studio_image.h"

#include "core/async/clock.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/storage_bucket.h"
#include "core/errors/errors.h"
#include "core/media/image_transcoding.h"
#include "core/media/member_media.h"
#include "core/media/scaled_read.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QtConcurrent>

#include <QCoroFuture>

namespace dadav {

namespace {

std::optional<QString> signedInId(BackendClient& backend) {
    const auto user = backend.auth().currentUser();
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// Decoded at the target size, upright, then written as PNG; empty for bytes that are no picture.
QByteArray studioPng(const QByteArray& bytes) {
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    (void)prepareScaledRead(
        reader, [](QSize shown) { return transcodedSize(shown, kStudioImageMaxEdge).value_or(QSize()); });
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    // zlib level 2 (Qt's PNG "quality" 75): about a sixth larger than the default level in a
    // quarter of its time, so that a camera photo is ready at once.
    if (!image.save(&out, "PNG", 75))
        return {};
    return png;
}

} // namespace

QFuture<QByteArray> prepareStudioImage(QByteArray bytes) {
    auto work = [bytes = std::move(bytes)] { return studioPng(bytes); };
    return QtConcurrent::run(std::move(work));
}

QCoro::Task<QString> uploadStudioImage(QByteArray bytes, std::shared_ptr<BackendClient> backend,
                                       QString folder) {
    static const QRegularExpression folderRule(QStringLiteral("^[a-z0-9-]+$"));
    if (!folderRule.match(folder).hasMatch())
        throw ArgumentError(QStringLiteral("Invalid argument (folder): must match ^[a-z0-9-]+$"));
    const std::optional<QString> owner = signedInId(*backend);
    if (!owner)
        throw StateError(kStudioImageSignIn);
    // The future and the options are named first: GCC 12 mishandles temporaries inside co_await.
    QFuture<QByteArray> decoded = prepareStudioImage(std::move(bytes));
    const QByteArray png = co_await decoded;
    if (png.isEmpty())
        throw ArgumentError(kStudioImageUnreadable);
    const QString path =
        QStringLiteral("%1/%2/%3.png").arg(*owner, folder).arg(backend->clock().nowUtc().micros());
    StorageBucket bucket = backend->storage(kStudioImageBucket);
    UploadOptions options;
    options.contentType = "image/png";
    (void)co_await bucket.upload(path, png, std::move(options));
    if (signedInId(*backend) != owner)
        throw StateError(kStudioImageAccountChanged);
    const QString url = bucket.publicUrl(path).toString();
    if (!isShareSafeImageUrl(url, backend->config().url))
        throw StateError(kStudioImageNotShareable);
    co_return url;
}

bool presentationTokenIsValid(const std::optional<QString>& token) {
    static const QRegularExpression rule(QStringLiteral("^[0-9a-f]{32}$"));
    return token && rule.match(*token).hasMatch();
}

} // namespace dadav
