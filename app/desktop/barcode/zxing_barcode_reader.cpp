// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/zxing_barcode_reader.h"

#include "core/platform/deferred_module.h"
#include "desktop/barcode/zxing_module.h"

#include <stdexcept>

namespace dadav {

namespace {

// Reads a barcode from a grey image through a function of the ZXing module and turns the module's
// plain reading into the app's BarcodeReading. The buffer is checked first, then the entry is
// called, its answer goes to throwModuleFailure, and only then is the format mapped here.
// Format::None becomes an empty optional, so an image without a readable code is an ordinary
// result, not an error.
std::optional<BarcodeFormat> formatOf(zxing::Format format) {
    switch (format) {
    case zxing::Format::None:
        return std::nullopt;
    case zxing::Format::Ean13:
        return BarcodeFormat::Ean13;
    case zxing::Format::Ean8:
        return BarcodeFormat::Ean8;
    case zxing::Format::UpcA:
        return BarcodeFormat::UpcA;
    case zxing::Format::UpcE:
        return BarcodeFormat::UpcE;
    case zxing::Format::Code128:
        return BarcodeFormat::Code128;
    case zxing::Format::Code39:
        return BarcodeFormat::Code39;
    case zxing::Format::Itf:
        return BarcodeFormat::Itf;
    case zxing::Format::DataMatrix:
        return BarcodeFormat::DataMatrix;
    case zxing::Format::QrCode:
        return BarcodeFormat::QrCode;
    }
    return std::nullopt;
}

} // namespace

std::optional<BarcodeReading> ZxingBarcodeReader::read(const QByteArray& grey, int width, int height) const {
    // The module takes the sizes as given and reads that many bytes, so they must match here. The
    // product is taken in qsizetype because 50000 x 50000 would overflow an int. Padded rows are
    // refused: 10 x 4 pixels in 12-byte rows hold 48 bytes, not 40.
    if (width < 1 || height < 1 || grey.size() != static_cast<qsizetype>(width) * height)
        throw std::invalid_argument("the grey image does not hold width x height bytes");
    // Looked up on the first read that passes the size check; if the lookup throws, the static
    // stays unset and the next read tries again.
    static zxing::Read* const readCode =
        deferredModuleFunction<zxing::Read>(zxing::kModule, zxing::kReadEntry);
    zxing::Reading reading;
    throwModuleFailure(
        readCode(reinterpret_cast<const unsigned char*>(grey.constData()), width, height, reading));
    const std::optional<BarcodeFormat> format = formatOf(reading.format);
    if (!format)
        return std::nullopt;
    return BarcodeReading{.text = QString::fromStdString(reading.text),
                          .format = *format,
                          .symbologyIdentifier = QString::fromStdString(reading.symbologyIdentifier)};
}

const BarcodeReader& zxingBarcodeReader() {
    static const ZxingBarcodeReader reader;
    return reader;
}

} // namespace dadav
