// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/avatar_upload.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <stdexcept>

namespace dadav {

namespace {

// Brings the bytes of a picked photo into the format that its path declares. prepareAvatarUpload()
// decodes the picture, returns the bytes untouched when the detected format equals the one
// writerFormat() gives for the declared type, and encodes them again otherwise. A content type
// other than PNG or WebP is written as JPEG.
QByteArray writerFormat(const QByteArray& contentType) {
    if (contentType == "image/png")
        return "png";
    if (contentType == "image/webp")
        return "webp";
    return "jpeg";
}

} // namespace

AvatarUpload prepareAvatarUpload(const QByteArray& bytes, const QString& path) {
    AvatarUpload upload{bytes, avatarUploadTypeForPath(path)};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QByteArray real = reader.format().toLower();
    if (real == "jpg")
        real = "jpeg";
    // Decoded even when the formats agree, so that bytes with a broken picture behind a good
    // header throw here.
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("the photo could not be read");
    const QByteArray declared = writerFormat(upload.type.contentType);
    // PNG bytes declared as image/jpeg compare "png" with "jpeg" and go on to be encoded again.
    if (real == declared)
        return upload;
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, declared);
    if (declared == "jpeg")
        writer.setQuality(85);
    // JPEG has no alpha channel, so the pixels are made opaque before writing.
    const QImage opaque = declared == "jpeg" ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!writer.write(opaque))
        throw std::runtime_error("the photo could not be written");
    upload.bytes = std::move(encoded);
    return upload;
}

} // namespace dadav
