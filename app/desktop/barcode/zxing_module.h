// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// ZXing-cpp is the module data/dadav_zxing.so (zxing_module.cpp), loaded with the first code read
// or QR symbol made, so that starting the app maps none of it. Its two entries, in the standard
// library's types only: the module links none of the app's libraries. No exception crosses: each
// entry answers why it failed, or null.

#include <string>
#include <vector>

namespace dadav::zxing {

inline constexpr const char* kModule = "dadav_zxing";
inline constexpr const char* kReadEntry = "dadavZxingRead";
inline constexpr const char* kQrEntry = "dadavZxingQr";

// The symbologies a read reports; None when it found none of them.
enum class Format { None, Ean13, Ean8, UpcA, UpcE, Code128, Code39, Itf, DataMatrix, QrCode };

struct Reading {
    Format format = Format::None;
    std::string text; // UTF-8
    std::string symbologyIdentifier;
};

// Reads one code from `grey` (width x height bytes, one a pixel), then from its inversion.
using Read = const char*(const unsigned char* grey, int width, int height, Reading& reading) noexcept;

// The QR symbol of `text` at ZXing's error-correction level `level` (0 to 8), without a margin:
// `modules` a side, the dark ones row by row.
struct QrSymbol {
    int modules = 0;
    std::vector<bool> dark;
};
using Qr = const char*(const std::wstring& text, int level, QrSymbol& symbol) noexcept;

} // namespace dadav::zxing
