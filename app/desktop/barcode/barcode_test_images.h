// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ZXing/BarcodeFormat.h>

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>

#include <string>

namespace dadav::test {

// A symbol written by ZXing's own writer, black on white, about `size` (whole pixels per module),
// on a white label a sixth of its size wider on every side.
[[nodiscard]] QImage writtenCode(ZXing::BarcodeFormat format, const std::wstring& text, QSize size);

// A photo of `size`: a soft gradient of warm greys, as a desk under a lamp, with `code` laid on
// it at `at`.
[[nodiscard]] QImage photoWith(const QImage& code, QSize size, QPoint at);

// `image` in a file format Qt writes ("png", "jpeg", "webp").
[[nodiscard]] QByteArray encoded(const QImage& image, const char* format, int quality = 90);

// `jpeg` with an Exif block recording `orientation` (1 to 8: 6 is "turn a quarter clockwise to
// view", as a camera held upright writes it).
[[nodiscard]] QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

} // namespace dadav::test
