// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/cover_resize_image.h"

#include "core/media/scaled_read.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

int roundHalfAway(double value) {
    return static_cast<int>(std::round(value)); // std::round rounds halves away from zero
}

} // namespace

QSize capDecodedPixels(QSize size) {
    const double pixels = double(size.width()) * double(size.height());
    if (pixels <= double(kMaxDecodedPixels))
        return size;
    const double scale = std::sqrt(double(kMaxDecodedPixels) / pixels);
    return {std::max(1, static_cast<int>(std::floor(size.width() * scale))),
            std::max(1, static_cast<int>(std::floor(size.height() * scale)))};
}

std::optional<CoverDecodeSize> coverDecodeSize(QSize target, QSize source) {
    if (source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    const double w = source.width();
    const double h = source.height();
    // A NaN (an empty box) compares false: not width-bound.
    const bool widthBound = target.width() / w >= target.height() / h;
    QSize decoded;
    if (widthBound) {
        const int width = std::min(target.width(), source.width());
        decoded = QSize(width, roundHalfAway(h * width / w));
    } else {
        const int height = std::min(target.height(), source.height());
        decoded = QSize(roundHalfAway(w * height / h), height);
    }
    decoded = capDecodedPixels(decoded);
    // The decoder gets the bound side only and keeps the picture's aspect for the other.
    if (widthBound)
        decoded.setHeight(std::max(1, roundHalfAway(h * decoded.width() / w)));
    else
        decoded.setWidth(std::max(1, roundHalfAway(w * decoded.height() / h)));
    if (decoded.width() <= 0 || decoded.height() <= 0)
        return std::nullopt;
    return CoverDecodeSize{decoded, widthBound};
}

QSize CoverResizeImage::prepare(QImageReader& reader) const {
    return prepareScaledRead(reader, [this](QSize own) {
        const auto size = coverDecodeSize(m_target, own);
        return size ? size->size : QSize();
    });
}

QImage CoverResizeImage::decode(QIODevice& device) const {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    prepare(reader);
    return reader.read();
}

QImage CoverResizeImage::decode(const QByteArray& bytes) const {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(buffer);
}

} // namespace dadav
