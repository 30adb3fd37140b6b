// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/desktop_barcode.h"

#include "core/errors/errors.h"
#include "core/media/scaled_read.h"
#include "core/platform/barcode_reader.h"
#include "desktop/barcode/zxing_barcode_reader.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>

namespace dadav {

namespace {

constexpr QChar kGroupSeparator(29);

// One byte per pixel, rows from the top: (red + 2 x green + blue) / 4, rounded down; alpha is
// ignored.
QByteArray greyBytes(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    QByteArray grey(static_cast<qsizetype>(width) * height, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(grey.data());
    if (image.format() == QImage::Format_Grayscale8) {
        // Red, green and blue are equal: the formula gives the value itself.
        for (int y = 0; y < height; ++y, out += width)
            std::copy_n(image.constScanLine(y), width, out);
        return grey;
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        throw FormatError(desktop_barcode_text::kUnreadablePhoto);
    for (int y = 0; y < height; ++y) {
        const uchar* in = rgba.constScanLine(y);
        for (int x = 0; x < width; ++x, in += 4)
            *out++ = static_cast<uchar>((in[0] + 2 * in[1] + in[2]) / 4);
    }
    return grey;
}

// The grey image turned a quarter clockwise: `height` bytes per row, `width` rows.
QByteArray turnedQuarter(const QByteArray& grey, int width, int height) {
    QByteArray turned(grey.size(), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(grey.constData());
    auto* out = reinterpret_cast<uchar*>(turned.data());
    for (int y = 0; y < height; ++y) {
        const uchar* row = in + static_cast<qsizetype>(y) * width;
        // Row y of the photo becomes column height - 1 - y.
        uchar* column = out + (height - 1 - y);
        for (int x = 0; x < width; ++x)
            column[static_cast<qsizetype>(x) * height] = row[x];
    }
    return turned;
}

// GS1 symbols carry their symbology identifier in front of the data, which is how the scan
// classifier tells them from plain text; a group separator standing for the leading FNC1 goes.
QString withGs1Identifier(const BarcodeReading& reading) {
    static const std::array<QString, 3> kGs1Identifiers = {QStringLiteral("]C1"), QStringLiteral("]d2"),
                                                           QStringLiteral("]d5")};
    const QString& id = reading.symbologyIdentifier;
    if (std::find(kGs1Identifiers.begin(), kGs1Identifiers.end(), id) == kGs1Identifiers.end() ||
        reading.text.startsWith(id))
        return reading.text;
    const QStringView data = reading.text.startsWith(kGroupSeparator) ? QStringView(reading.text).mid(1)
                                                                      : QStringView(reading.text);
    return id + data;
}

QImage uprightPhoto(const QByteArray& bytes) {
    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly))
        throw FormatError(desktop_barcode_text::kUnreadablePhoto);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The header alone: nothing is decoded before the area is checked.
    if (!reader.canRead())
        throw FormatError(desktop_barcode_text::kNotAPhoto);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.width() <= 0 || stored.height() <= 0 ||
        qint64{stored.width()} * stored.height() > kDesktopBarcodeMaxPixels)
        throw FormatError(desktop_barcode_text::kNotAPhoto);
    // Decoded straight at the reading size where the decoder can (JPEG, WebP scale while
    // decoding), so a large photo is never held whole.
    prepareScaledRead(reader, [](QSize shown) { return desktopBarcodeReadSize(shown); });
    QImage image = reader.read();
    if (image.isNull())
        throw FormatError(desktop_barcode_text::kUnreadablePhoto);
    const QSize readSize = desktopBarcodeReadSize(image.size());
    if (readSize != image.size())
        image = image.scaled(readSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        throw FormatError(desktop_barcode_text::kUnreadablePhoto);
    return image;
}

// Where a reading ends the search: a code, or none when its text is empty or too long.
struct Attempt {
    bool found = false;
    std::optional<DesktopBarcode> barcode;
};

Attempt readOnce(const BarcodeReader& reader, const QByteArray& grey, int width, int height) {
    const std::optional<BarcodeReading> reading = reader.read(grey, width, height);
    if (!reading)
        return {};
    QString text = withGs1Identifier(*reading);
    if (text.isEmpty() || text.size() > kDesktopBarcodeMaxTextLength)
        return {.found = true, .barcode = std::nullopt};
    return {.found = true,
            .barcode =
                DesktopBarcode{.text = std::move(text), .isQr = reading->format == BarcodeFormat::QrCode}};
}

} // namespace

QSize desktopBarcodeReadSize(QSize size) {
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0 || (width <= kDesktopBarcodeReadEdge && height <= kDesktopBarcodeReadEdge))
        return size;
    const auto scaled = [](int side, int fixedSide) {
        const double exact = static_cast<double>(side) * kDesktopBarcodeReadEdge / fixedSide;
        return std::max(1, static_cast<int>(std::lround(exact)));
    };
    if (width >= height)
        return {kDesktopBarcodeReadEdge, scaled(height, width)};
    return {scaled(width, height), kDesktopBarcodeReadEdge};
}

std::optional<DesktopBarcode> decodeDesktopBarcodeImage(const QByteArray& bytes,
                                                        const BarcodeReader& reader) {
    if (bytes.isEmpty() || bytes.size() > kDesktopBarcodeMaxPhotoBytes)
        throw FormatError(desktop_barcode_text::kPhotoTooLarge);
    const QImage photo = uprightPhoto(bytes);
    const QByteArray grey = greyBytes(photo);
    const Attempt upright = readOnce(reader, grey, photo.width(), photo.height());
    if (upright.found)
        return upright.barcode;
    // A code photographed sideways.
    return readOnce(reader, turnedQuarter(grey, photo.width(), photo.height()), photo.height(), photo.width())
        .barcode;
}

std::optional<DesktopBarcode> decodeDesktopBarcodeBytes(const QByteArray& bytes,
                                                        const BarcodeReader& reader) {
    try {
        return decodeDesktopBarcodeImage(bytes, reader);
    } catch (const FormatError&) {
        throw;
    } catch (...) {
        // Out of memory, or the reader failing in its own way: one more unreadable photo.
        throw FormatError(desktop_barcode_text::kUnreadablePhoto);
    }
}

std::optional<DesktopBarcode> decodeDesktopBarcodeBytes(const QByteArray& bytes) {
    return decodeDesktopBarcodeBytes(bytes, zxingBarcodeReader());
}

namespace {

// What the worker hands back: QtConcurrent carries only QException failures across, so the
// refusal travels as a value and is thrown again on the caller's side.
struct WorkerOutcome {
    std::optional<DesktopBarcode> barcode;
    std::exception_ptr error;
};

QCoro::Task<std::optional<DesktopBarcode>> decodeOnWorker(QByteArray bytes,
                                                          std::shared_ptr<const BarcodeReader> reader) {
    // The work is named first (GCC 12 destroys a lambda temporary inside co_await twice).
    auto work = [bytes = std::move(bytes), reader = std::move(reader)]() -> WorkerOutcome {
        try {
            return {reader ? decodeDesktopBarcodeBytes(bytes, *reader) : decodeDesktopBarcodeBytes(bytes),
                    {}};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    };
    QFuture<WorkerOutcome> done = QtConcurrent::run(std::move(work));
    WorkerOutcome outcome = co_await done;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.barcode);
}

} // namespace

QCoro::Task<std::optional<DesktopBarcode>> decodeDesktopBarcode(QByteArray bytes) {
    return decodeOnWorker(std::move(bytes), nullptr);
}

QCoro::Task<std::optional<DesktopBarcode>> decodeDesktopBarcode(QByteArray bytes,
                                                                std::shared_ptr<const BarcodeReader> reader) {
    return decodeOnWorker(std::move(bytes), std::move(reader));
}

} // namespace dadav
