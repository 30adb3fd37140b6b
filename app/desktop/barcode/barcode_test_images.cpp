// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/barcode_test_images.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <stdexcept>

namespace dadav::test {

// Makes the pictures that barcode tests decode: a symbol is written, laid on a photo-like
// background, encoded to file bytes and, if wanted, marked with a camera orientation. Each step
// takes the result of the one before and shares no state with it, so tests can also use a step
// alone. Failures to encode are thrown, so a test cannot go on with empty bytes.
QImage writtenCode(ZXing::BarcodeFormat format, const std::wstring& text, QSize size) {
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(format).encode(text, size.width(), size.height());
    // A white label around the symbol: linear readers want a quiet zone of ten modules or more.
    const int margin = std::max(matrix.width(), matrix.height()) / 6;
    QImage image(matrix.width() + 2 * margin, matrix.height() + 2 * margin, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < matrix.height(); ++y) {
        uchar* row = image.scanLine(margin + y) + margin;
        for (int x = 0; x < matrix.width(); ++x)
            row[x] = matrix.get(x, y) ? 0 : 255;
    }
    return image;
}

QImage photoWith(const QImage& code, QSize size, QPoint at) {
    QImage photo(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Runs from 120 at the top left to at most 218 (120 + 59 + 39), so no channel leaves 0
            // to 255 even after the subtractions.
            const int shade = 120 + (60 * x) / size.width() + (40 * y) / size.height();
            row[x] = qRgb(shade, shade - 10, shade - 25);
        }
    }
    const QImage rgb = code.convertToFormat(QImage::Format_RGB32);
    // A code reaching past the right or bottom edge is cut off there; `at` itself must not be
    // negative. A null code has no rows, which leaves the bare gradient.
    for (int y = 0; y < rgb.height() && at.y() + y < size.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(photo.scanLine(at.y() + y));
        for (int x = 0; x < rgb.width() && at.x() + x < size.width(); ++x)
            out[at.x() + x] = in[x];
    }
    return photo;
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("could not write a test image: " + writer.errorString().toStdString());
    return bytes;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    // The length is given because the literal holds zero bytes. The segment's own length, 0x22 =
    // 34, counts everything but the two marker bytes, hence 36.
    QByteArray exif("\xFF\xE1\x00\x22"
                    "Exif\x00\x00"
                    "MM\x00\x2A\x00\x00\x00\x08"       // big-endian TIFF, first IFD at 8
                    "\x00\x01"                         // one entry
                    "\x01\x12\x00\x03\x00\x00\x00\x01" // Orientation, one SHORT
                    "\x00\x00\x00\x00"
                    "\x00\x00\x00\x00", // no next IFD
                    36);
    // The low byte of the big-endian SHORT at offset 28.
    exif[29] = static_cast<char>(orientation);
    QByteArray out = jpeg;
    out.insert(2, exif); // after the start-of-image marker
    return out;
}

} // namespace dadav::test
