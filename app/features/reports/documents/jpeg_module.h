// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libjpeg is the module data/dadav_jpeg.so (jpeg_module.cpp), loaded with the first cover thumbnail,
// so that starting the app maps none of it. Its two entries, in Qt's value types: the module links
// none of the app's libraries. No exception crosses: an entry answers false when it made nothing.

#include <QByteArray>
#include <QImage>

namespace dadav::jpeg {

inline constexpr const char* kModule = "dadav_jpeg";
inline constexpr const char* kDecodeEntry = "dadavJpegDecodePlainCover";
inline constexpr const char* kEncodeEntry = "dadavJpegEncodeFrame";

// Decodes a plain cover for a thumbnail of `thumbnailSide` pixels (three colour components, no Exif
// block, a longer side above the thumbnail's and under twice it) straight into `frame`'s 32-bit
// pixels, as QImageReader does below quality 50. False for any other picture and whenever libjpeg
// warns or fails.
using DecodePlainCover = bool(const QByteArray& bytes, int thumbnailSide, QImage& frame) noexcept;

// Encodes a 32-bit frame of the default resolution as QImage::save writes it at `quality`, byte for
// byte. False when libjpeg fails.
using EncodeFrame = bool(const QImage& frame, int quality, QByteArray& jpeg) noexcept;

} // namespace dadav::jpeg
