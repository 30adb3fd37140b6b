// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/barcode_reader.h"

namespace dadav {

// The barcode reader of this edition, over ZXing-cpp. ZXing 1.4 has no hint for light-on-dark
// symbols, so each read tries the image, then its inversion (255 - grey). Its own rotated search is
// off: the caller turns the photo itself.
class ZxingBarcodeReader final : public BarcodeReader {
public:
    // Throws std::invalid_argument when `grey` does not hold width x height bytes.
    [[nodiscard]] std::optional<BarcodeReading> read(const QByteArray& grey, int width,
                                                     int height) const override;
};

// The one reader every photo goes through; it keeps no state.
[[nodiscard]] const BarcodeReader& zxingBarcodeReader();

} // namespace dadav
