// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSize>

#include <cstdint>
#include <optional>

namespace dadav {

inline constexpr int kTranscodeMaxEdge = 1600;
inline constexpr int kTranscodeJpegQuality = 85;

// The size a `source` picture is re-encoded at: scaled as a whole so that its longer side is at most
// `maxEdge`, each side rounded to the nearest pixel (halves away from zero); never enlarged. None
// for an empty source or a `maxEdge` below 1.
[[nodiscard]] std::optional<QSize> transcodedSize(QSize source, int maxEdge);

// Any picture Qt's decoders read (BMP, ...) or libheif reads (HEIC, HEIF) as a JPEG of at most
// `maxEdge` pixels on its longer side, upright (the orientation a camera recorded is applied, since
// the JPEG carries none), at quality 85, the alpha channel dropped. Refused (none) when
// `maxInputPixels` is given and the source has more pixels, checked from the header before any
// pixel is decoded. Decodes at the target size, so a large photo is never held at full size.
// None for anything unreadable; never throws. Runs on the calling thread.
[[nodiscard]] std::optional<QByteArray>
transcodeToJpegNow(const QByteArray& bytes, int maxEdge = kTranscodeMaxEdge,
                   std::optional<std::int64_t> maxInputPixels = std::nullopt);

// transcodeToJpegNow on a worker thread, so that decoding and encoding never block the event loop.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>>
transcodeToJpeg(QByteArray bytes, int maxEdge = kTranscodeMaxEdge,
                std::optional<std::int64_t> maxInputPixels = std::nullopt);

// The two types a picture can be declared as when it is stored under a file extension.
enum class DeclaredImageType { Png, Jpeg };

// `bytes` in the declared type: unchanged when they already are a picture of that type, else
// decoded and re-encoded (PNG, or JPEG at quality 85, upright, full size), so that the stored bytes
// match the extension and content type they are sent under. None when the bytes do not decode
// (of the declared type or not).
// Runs on the calling thread.
[[nodiscard]] std::optional<QByteArray> encodeAsDeclaredNow(const QByteArray& bytes, DeclaredImageType type);
// encodeAsDeclaredNow on a worker thread.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> encodeAsDeclared(QByteArray bytes,
                                                                      DeclaredImageType type);

} // namespace dadav
