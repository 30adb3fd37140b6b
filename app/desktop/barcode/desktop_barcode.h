// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class BarcodeReader;

// The one code found in a photo.
struct DesktopBarcode {
    // 1 to 2,048 UTF-16 code units; GS1 symbols start with their symbology identifier.
    QString text;
    bool isQr = false;

    friend bool operator==(const DesktopBarcode&, const DesktopBarcode&) = default;
};

inline constexpr qsizetype kDesktopBarcodeMaxPhotoBytes = 8'388'608;
inline constexpr qint64 kDesktopBarcodeMaxPixels = 16'000'000;
// The longer side a photo is read at.
inline constexpr int kDesktopBarcodeReadEdge = 1'280;
inline constexpr qsizetype kDesktopBarcodeMaxTextLength = 2'048;

// The refusals, each a FormatError with one of these sentences.
namespace desktop_barcode_text {
inline const QString kPhotoTooLarge = QStringLiteral("Use a photo smaller than 8 MB.");
inline const QString kNotAPhoto = QStringLiteral("Use a valid photo of 16 megapixels or fewer.");
inline const QString kUnreadablePhoto = QStringLiteral("This photo could not be read.");
} // namespace desktop_barcode_text

// Finds at most one code in `bytes` (JPEG, PNG, WebP and the other formats Qt reads) on a worker
// thread: none when no code was found, or a FormatError with one of the sentences above. Calls are
// independent of each other and of the app.
[[nodiscard]] QCoro::Task<std::optional<DesktopBarcode>> decodeDesktopBarcode(QByteArray bytes);
// The same with another reader (tests); the reader lives until the worker is done with it.
[[nodiscard]] QCoro::Task<std::optional<DesktopBarcode>>
decodeDesktopBarcode(QByteArray bytes, std::shared_ptr<const BarcodeReader> reader);

// The same work in the calling thread: every failure is a FormatError, "This photo could not be
// read." for any that is not a refusal of its own.
[[nodiscard]] std::optional<DesktopBarcode> decodeDesktopBarcodeBytes(const QByteArray& bytes);
[[nodiscard]] std::optional<DesktopBarcode> decodeDesktopBarcodeBytes(const QByteArray& bytes,
                                                                      const BarcodeReader& reader);

// The decoding steps, failures as they come: the checks of size and header, decoding upright
// at most kDesktopBarcodeReadEdge on the longer side, then a read upright and one turned a quarter.
[[nodiscard]] std::optional<DesktopBarcode> decodeDesktopBarcodeImage(const QByteArray& bytes,
                                                                      const BarcodeReader& reader);

// The size an upright photo of `size` is read at: within kDesktopBarcodeReadEdge on both sides,
// proportions kept, the side that sets the scale (the width when at least as wide as high) exactly
// at the edge, the other rounded to the nearest pixel.
[[nodiscard]] QSize desktopBarcodeReadSize(QSize size);

} // namespace dadav
