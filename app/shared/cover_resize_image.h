// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>

class QIODevice;
class QImageReader;

namespace dadav {

// No picture is decoded with more pixels than this (6 × 2^20), whatever box it is shown in.
inline constexpr std::int64_t kMaxDecodedPixels = 6'291'456;

// The size a picture of `source` pixels is decoded at to cover a `target` box (both in physical
// pixels): bound by the side that needs the larger scale, never above the picture's own size on
// that side, then scaled down as a whole to within kMaxDecodedPixels. None for an empty picture.
struct CoverDecodeSize {
    QSize size;
    bool widthBound = false;

    friend bool operator==(const CoverDecodeSize&, const CoverDecodeSize&) = default;
};
[[nodiscard]] std::optional<CoverDecodeSize> coverDecodeSize(QSize target, QSize source);

// `size` scaled down as a whole to within kMaxDecodedPixels (each side rounded down, at least 1);
// unchanged when it is within.
[[nodiscard]] QSize capDecodedPixels(QSize size);

// Decodes pictures no larger than needed to cover a box of physical pixels (avatars, thumbnails,
// cover photos).
class CoverResizeImage final {
public:
    explicit CoverResizeImage(QSize target)
        : m_target(target) {}

    [[nodiscard]] QSize target() const { return m_target; }
    // Sets the reader's scaled size from the picture's header; answers it (empty when unknown).
    QSize prepare(QImageReader& reader) const;
    [[nodiscard]] QImage decode(QIODevice& device) const;
    [[nodiscard]] QImage decode(const QByteArray& bytes) const;

private:
    QSize m_target;
};

} // namespace dadav
