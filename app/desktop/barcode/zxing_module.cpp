// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/barcode/zxing_module.h"

#include <QtGlobal>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <exception>
#include <new>
#include <type_traits>

namespace {

using dadav::zxing::Format;

// Does the ZXing work behind two C entry points, one reading a code from a grey image and one
// building a QR symbol. Each entry hands its work as a lambda to answer, which turns success into
// null and an exception into a text, while the result itself travels through the reference
// parameter. A read goes through readLum with one shared set of hints, on the image first and on
// its inversion only if that gave nothing valid.
ZXing::DecodeHints zxingHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCA |
                     ZXing::BarcodeFormat::UPCE | ZXing::BarcodeFormat::Code128 |
                     ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::ITF |
                     ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(false);
    // The threshold between dark and light is taken from the surroundings of each area, so a
    // shadow across a photo does not swallow part of the symbol.
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    hints.setIsPure(false);
    // The check character is optional in Code 39, so codes printed without one must still read.
    hints.setValidateCode39CheckSum(false);
    return hints;
}

Format formatOf(ZXing::BarcodeFormat format) {
    switch (format) {
    case ZXing::BarcodeFormat::EAN13:
        return Format::Ean13;
    case ZXing::BarcodeFormat::EAN8:
        return Format::Ean8;
    case ZXing::BarcodeFormat::UPCA:
        return Format::UpcA;
    case ZXing::BarcodeFormat::UPCE:
        return Format::UpcE;
    case ZXing::BarcodeFormat::Code128:
        return Format::Code128;
    case ZXing::BarcodeFormat::Code39:
        return Format::Code39;
    case ZXing::BarcodeFormat::ITF:
        return Format::Itf;
    case ZXing::BarcodeFormat::DataMatrix:
        return Format::DataMatrix;
    case ZXing::BarcodeFormat::QRCode:
        return Format::QrCode;
    default:
        return Format::None;
    }
}

ZXing::Result readLum(const unsigned char* data, int width, int height) {
    static const ZXing::DecodeHints hints = zxingHints();
    // ImageView copies nothing: `data` has to stay alive through the call, with rows of exactly
    // `width` bytes.
    return ZXing::ReadBarcode(ZXing::ImageView(data, width, height, ZXing::ImageFormat::Lum), hints);
}

// Runs an entry's work and answers why it failed, or null: no exception leaves the module. The text
// of a failure is the thread's last, kept for the caller to read.
template <typename Work>
const char* answer(Work work, const char* otherwise) noexcept {
    try {
        work();
        return nullptr;
    } catch (const std::bad_alloc&) {
        // A literal needs no allocation, which matters when memory has just run out.
        return "out of memory"; // kModuleOutOfMemory
    } catch (const std::exception& error) {
        // The exception dies with its handler, so its text is copied. Being thread_local, the copy
        // outlives the return, until the next such failure on the same thread overwrites it.
        thread_local std::string text;
        text = error.what();
        return text.c_str();
    } catch (...) {
        // Handed back as the bare pointer, so it must outlive the call; both entries pass
        // literals.
        return otherwise;
    }
}

} // namespace

// Declared as DADAV_MODULE_ENTRY spells it, without the app's libraries (zxing_module.h).
extern "C" Q_DECL_EXPORT const char* dadavZxingRead(const unsigned char* grey, int width, int height,
                                                    dadav::zxing::Reading& reading) noexcept {
    return answer(
        [&] {
            // ZXing 1.4 has no hint for light-on-dark symbols, so the inversion is read too.
            ZXing::Result result = readLum(grey, width, height);
            if (!result.isValid()) {
                // Each side is widened before multiplying, so a large image does not overflow an
                // int.
                const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
                std::vector<unsigned char> inverted(size);
                // A symbol of 230 on a ground of 20 becomes 25 on 235, the dark-on-light form.
                for (std::size_t i = 0; i < size; ++i)
                    inverted[i] = static_cast<unsigned char>(255 - grey[i]);
                result = readLum(inverted.data(), width, height);
            }
            // Checksum and format errors come back as invalid results, like "not found".
            reading = {};
            if (result.isValid()) {
                reading.format = formatOf(result.format());
                // A valid result whose format has no counterpart is reported like "not found",
                // with the text and identifier left empty.
                if (reading.format != Format::None) {
                    reading.text = result.text();
                    reading.symbologyIdentifier = result.symbologyIdentifier();
                }
            }
        },
        "the barcode reader failed");
}

// The symbol is filled only after encoding has succeeded, so if ZXing throws, the caller's
// `symbol` is left as it was passed in.
extern "C" Q_DECL_EXPORT const char* dadavZxingQr(const std::wstring& text, int level,
                                                  dadav::zxing::QrSymbol& symbol) noexcept {
    return answer(
        [&] {
            // A requested size of 0 x 0 sets no minimum, so the matrix comes out at one cell a
            // module: the smallest QR symbol gives 21 x 21.
            const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                                .setEccLevel(level)
                                                .setMargin(0)
                                                .encode(text, 0, 0);
            // QR symbols are square, so the width serves for both sides.
            symbol.modules = matrix.width();
            symbol.dark.assign(
                static_cast<std::size_t>(symbol.modules) * static_cast<std::size_t>(symbol.modules), false);
            // Row by row: with 21 modules a side, x = 3 and y = 2 lands at 2 * 21 + 3 = 45.
            for (int y = 0; y < symbol.modules; ++y) {
                for (int x = 0; x < symbol.modules; ++x)
                    symbol.dark[static_cast<std::size_t>(y * symbol.modules + x)] = matrix.get(x, y);
            }
        },
        "the QR writer failed");
}

// The app finds these entries by name at run time, where no compiler compares signatures. A
// parameter or noexcept changed on one side only stops the build here instead of breaking the
// call.
static_assert(std::is_same_v<decltype(dadavZxingRead), dadav::zxing::Read>);
static_assert(std::is_same_v<decltype(dadavZxingQr), dadav::zxing::Qr>);
