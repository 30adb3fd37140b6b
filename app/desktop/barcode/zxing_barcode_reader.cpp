// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/zxing_barcode_reader.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <stdexcept>

namespace dadav {

namespace {

ZXing::DecodeHints zxingHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCA |
                     ZXing::BarcodeFormat::UPCE | ZXing::BarcodeFormat::Code128 |
                     ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::ITF |
                     ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(false);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    hints.setIsPure(false);
    hints.setValidateCode39CheckSum(false);
    return hints;
}

std::optional<BarcodeFormat> formatOf(ZXing::BarcodeFormat format) {
    switch (format) {
    case ZXing::BarcodeFormat::EAN13:
        return BarcodeFormat::Ean13;
    case ZXing::BarcodeFormat::EAN8:
        return BarcodeFormat::Ean8;
    case ZXing::BarcodeFormat::UPCA:
        return BarcodeFormat::UpcA;
    case ZXing::BarcodeFormat::UPCE:
        return BarcodeFormat::UpcE;
    case ZXing::BarcodeFormat::Code128:
        return BarcodeFormat::Code128;
    case ZXing::BarcodeFormat::Code39:
        return BarcodeFormat::Code39;
    case ZXing::BarcodeFormat::ITF:
        return BarcodeFormat::Itf;
    case ZXing::BarcodeFormat::DataMatrix:
        return BarcodeFormat::DataMatrix;
    case ZXing::BarcodeFormat::QRCode:
        return BarcodeFormat::QrCode;
    default:
        return std::nullopt;
    }
}

ZXing::Result readLum(const uchar* data, int width, int height) {
    static const ZXing::DecodeHints hints = zxingHints();
    return ZXing::ReadBarcode(ZXing::ImageView(data, width, height, ZXing::ImageFormat::Lum), hints);
}

} // namespace

std::optional<BarcodeReading> ZxingBarcodeReader::read(const QByteArray& grey, int width, int height) const {
    if (width < 1 || height < 1 || grey.size() != static_cast<qsizetype>(width) * height)
        throw std::invalid_argument("the grey image does not hold width x height bytes");
    const auto* data = reinterpret_cast<const uchar*>(grey.constData());
    ZXing::Result result = readLum(data, width, height);
    if (!result.isValid()) {
        QByteArray inverted(grey.size(), Qt::Uninitialized);
        auto* out = reinterpret_cast<uchar*>(inverted.data());
        for (qsizetype i = 0; i < grey.size(); ++i)
            out[i] = static_cast<uchar>(255 - data[i]);
        result = readLum(out, width, height);
    }
    // Checksum and format errors come back as invalid results, like "not found".
    if (!result.isValid())
        return std::nullopt;
    const std::optional<BarcodeFormat> format = formatOf(result.format());
    if (!format)
        return std::nullopt;
    return BarcodeReading{.text = QString::fromStdString(result.text()),
                          .format = *format,
                          .symbologyIdentifier = QString::fromStdString(result.symbologyIdentifier())};
}

const BarcodeReader& zxingBarcodeReader() {
    static const ZxingBarcodeReader reader;
    return reader;
}

} // namespace dadav
