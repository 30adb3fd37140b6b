// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

class QImageReader;

namespace dadav {

// How a picture fills the box it is shown in.
enum class BoxFit { Cover, Contain };

// Pictures shown with only a width known decode at most this wide.
inline constexpr int kMaxAutoDecodeWidth = 1080;

// The decode width for a shown width: the width times the pixel ratio, rounded up, when the width
// is usable (present, finite, above 0); else kMaxAutoDecodeWidth.
[[nodiscard]] int offlineImageDecodeWidth(std::optional<double> shownWidth, double pixelRatio);

// What a view asks for when it shows a picture.
struct OfflineImageSizeRequest {
    std::optional<double> width;
    std::optional<double> height;
    // An explicit decode width in pixels; turns automatic sizing off.
    std::optional<int> decodeWidth;
    // Decode at the picture's own size.
    bool fullResolution = false;
    double pixelRatio = 1.0;
    // The space the view is given, used when no width is asked for (infinite when unbounded).
    double maxWidth = 0;
    double maxHeight = 0;
};

struct OfflineImageDecodeSize {
    std::optional<int> width;
    std::optional<int> height;
    // Explicit: the sizes stand as given; automatic: they are bounded further.
    bool automatic = false;

    friend bool operator==(const OfflineImageDecodeSize&, const OfflineImageDecodeSize&) = default;
};

[[nodiscard]] OfflineImageDecodeSize offlineImageDecodeSize(const OfflineImageSizeRequest& request);

// How a picture is bounded to its decode size.
struct ImageBounding {
    enum class Kind {
        Unchanged, // its own size
        Width,     // resized to `box`'s width (the height follows the aspect ratio)
        Cover,     // CoverResizeImage of `box`
        Inside,    // resized to fit inside `box`
    };
    Kind kind = Kind::Unchanged;
    QSize box;

    friend bool operator==(const ImageBounding&, const ImageBounding&) = default;
};

[[nodiscard]] ImageBounding offlineImageBounding(const OfflineImageDecodeSize& size, BoxFit fit);

// The size a picture of `source` pixels decodes at under `bounding`; never larger than the picture.
[[nodiscard]] QSize boundedDecodeSize(const ImageBounding& bounding, QSize source);

// The picture in `bytes` decoded under `bounding` (scaled before decoding, turned as the photo says);
// a null image when the bytes are not a picture.
[[nodiscard]] QImage decodeBounded(const QByteArray& bytes, const ImageBounding& bounding);

// Sets the reader's scaled size for `bounding` from the picture's header, before decoding; answers
// it (empty when the picture decodes at its own size).
QSize prepareBoundedRead(QImageReader& reader, const ImageBounding& bounding);

} // namespace dadav
