// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace dadav {

// The symbologies a barcode reader searches for; no others are reported.
enum class BarcodeFormat { Ean13, Ean8, UpcA, UpcE, Code128, Code39, Itf, DataMatrix, QrCode };

// One symbol read from an image.
struct BarcodeReading {
    QString text;
    BarcodeFormat format = BarcodeFormat::QrCode;
    // "]" with the symbology's code and modifier ("]C1", "]d2", "]Q1"); empty where the reader does
    // not know it.
    QString symbologyIdentifier;

    friend bool operator==(const BarcodeReading&, const BarcodeReading&) = default;
};

// The platform's reader of one symbol in a still 8-bit grey image: `grey` holds `width` bytes per
// row, rows from the top. It searches EAN-13, EAN-8, UPC-A, UPC-E, Code 128, Code 39, ITF, Data
// Matrix and QR Code thoroughly, with a local-threshold binariser and GS1 interpretation (a Code
// 128 with a leading FNC1 reports "]C1", later FNC1s read as the group separator, character 29),
// tries the inverted image too, assumes no pure symbol and no Code 39 check digit. Photos are read
// on worker threads, several at once: an implementation keeps no state between calls.
class BarcodeReader {
public:
    virtual ~BarcodeReader() = default;

    // No symbol, or one that failed its checksum or its format: nullopt. Any other failure
    // throws.
    [[nodiscard]] virtual std::optional<BarcodeReading> read(const QByteArray& grey, int width,
                                                             int height) const = 0;
};

} // namespace dadav
