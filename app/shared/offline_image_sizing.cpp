// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/offline_image_sizing.h"

#include "core/media/scaled_read.h"
#include "shared/cover_resize_image.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Works out the pixel size a picture decodes at and reads it at that size. A request becomes a
// decode size in offlineImageDecodeSize, offlineImageBounding turns that into a bounding, and
// boundedDecodeSize applies the bounding to the picture's own size. decodeBounded does this last
// step through the callback given in prepareBoundedRead, so the picture's own size is needed there
// and not earlier. Nothing is kept between calls.
int scaledUp(double value, double pixelRatio) {
    return static_cast<int>(std::ceil(value * pixelRatio));
}

// `source` resized to `width` (not above its own), the height following.
QSize toWidth(QSize source, int width) {
    const int w = std::min(width, source.width());
    // The height stays at 1 or more, since a very flat picture would round to an empty size: 4000
    // x 1 at width 1080 gives 0.27, which becomes 1.
    return {w, std::max(1, static_cast<int>(std::round(double(source.height()) * w / source.width())))};
}

} // namespace

bool usableShownSize(std::optional<double> value) {
    return value && std::isfinite(*value) && *value > 0;
}

int offlineImageDecodeWidth(std::optional<double> shownWidth, double pixelRatio) {
    if (!usableShownSize(shownWidth))
        return kMaxAutoDecodeWidth;
    return scaledUp(*shownWidth, pixelRatio);
}

OfflineImageDecodeSize offlineImageDecodeSize(const OfflineImageSizeRequest& request) {
    const double r = request.pixelRatio;
    if (request.fullResolution || request.decodeWidth)
        return {.width = request.decodeWidth, .height = std::nullopt, .automatic = false};
    // With a usable width, the height comes from the request alone; maxHeight is not consulted, so
    // an unusable height leaves the size bounded by width only.
    if (usableShownSize(request.width)) {
        return {.width = scaledUp(*request.width, r),
                .height = usableShownSize(request.height) ? std::optional(scaledUp(*request.height, r))
                                                          : std::nullopt,
                .automatic = true};
    }
    std::optional<int> height;
    if (usableShownSize(request.height))
        height = scaledUp(*request.height, r);
    else if (usableShownSize(request.maxHeight))
        height = scaledUp(request.maxHeight, r);
    return {.width = offlineImageDecodeWidth(request.maxWidth, r), .height = height, .automatic = true};
}

ImageBounding offlineImageBounding(const OfflineImageDecodeSize& size, BoxFit fit) {
    using Kind = ImageBounding::Kind;
    if (!size.automatic) {
        if (size.width)
            return {Kind::Width, QSize(*size.width, 0)};
        return {};
    }
    if (!size.width)
        return {};
    // The cap applies after the pixel ratio: 900 shown at ratio 2 asks for 1800 and gets 1080.
    if (!size.height)
        return {Kind::Width, QSize(std::min(*size.width, kMaxAutoDecodeWidth), 0)};
    const QSize box(*size.width, *size.height);
    if (fit == BoxFit::Cover)
        return {Kind::Cover, box};
    return {Kind::Inside, capDecodedPixels(box)};
}

QSize boundedDecodeSize(const ImageBounding& bounding, QSize source) {
    using Kind = ImageBounding::Kind;
    // An invalid QSize is -1 x -1, and the cases below divide by the source's sides.
    if (source.width() <= 0 || source.height() <= 0)
        return source;
    switch (bounding.kind) {
    case Kind::Unchanged:
        return source;
    case Kind::Width:
        return toWidth(source, bounding.box.width());
    case Kind::Cover: {
        const auto cover = coverDecodeSize(bounding.box, source);
        return cover ? cover->size : source;
    }
    case Kind::Inside: {
        // The smaller ratio wins, so both sides fit, and 1.0 stops enlargement: 800 x 200 in 400 x
        // 400 gives min(0.5, 2, 1), so 400 x 100.
        const double scale = std::min({double(bounding.box.width()) / source.width(),
                                       double(bounding.box.height()) / source.height(), 1.0});
        return {std::max(1, static_cast<int>(std::round(source.width() * scale))),
                std::max(1, static_cast<int>(std::round(source.height() * scale)))};
    }
    }
    return source;
}

QImage decodeBounded(const QByteArray& bytes, const ImageBounding& bounding) {
    QBuffer buffer;
    // QBuffer ignores setData while it is open, so the bytes go in first.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    prepareBoundedRead(reader, bounding);
    return reader.read();
}

QSize prepareBoundedRead(QImageReader& reader, const ImageBounding& bounding) {
    return prepareScaledRead(reader, [&bounding](QSize own) { return boundedDecodeSize(bounding, own); });
}

} // namespace dadav
