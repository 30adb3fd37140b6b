// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace dadav::test {

// `image` as the bytes of a `format` file ("PNG", "JPEG"), at `quality` (-1: the format's default).
[[nodiscard]] inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture of one colour, `size` pixels, as the bytes of a `format` file.
[[nodiscard]] inline QByteArray filledImage(QSize size, const QColor& colour, const char* format,
                                            int quality = -1) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encodedImage(image, format, quality);
}

} // namespace dadav::test
