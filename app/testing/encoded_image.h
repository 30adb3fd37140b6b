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

// `jpeg` with an Exif block saying "turn a quarter clockwise to view" (orientation 6), as a camera
// held upright writes it.
[[nodiscard]] inline QByteArray withQuarterTurnRecorded(const QByteArray& jpeg) {
    static const char exif[] = "\xFF\xE1\x00\x22"
                               "Exif\x00\x00"
                               "MM\x00\x2A\x00\x00\x00\x08"       // big-endian TIFF, first IFD at 8
                               "\x00\x01"                         // one entry
                               "\x01\x12\x00\x03\x00\x00\x00\x01" // Orientation, one SHORT
                               "\x00\x06\x00\x00"
                               "\x00\x00\x00\x00"; // no next IFD
    QByteArray out = jpeg;
    out.insert(2, exif, sizeof(exif) - 1); // after the start-of-image marker
    return out;
}

} // namespace dadav::test
