// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/image_transcoding.h"

#include "core/media/scaled_read.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace dadav {

namespace {

// The RGB of each RGBA pixel, the alpha dropped as it is (not composed over a colour).
QImage withoutAlpha(const QImage& decoded) {
    const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    QImage rgb(rgba.size(), QImage::Format_RGB888);
    if (rgb.isNull())
        return {};
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* out = rgb.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            std::memcpy(out, in, 3);
            in += 4;
            out += 3;
        }
    }
    return rgb;
}

} // namespace

std::optional<QSize> transcodedSize(QSize source, int maxEdge) {
    if (source.isEmpty() || maxEdge < 1)
        return std::nullopt;
    const int longer = std::max(source.width(), source.height());
    if (longer <= maxEdge)
        return source;
    const double scale = static_cast<double>(maxEdge) / longer;
    // std::lround rounds halves away from zero; a side never drops to nothing.
    const auto side = [scale](int length) {
        return std::max(1, static_cast<int>(std::lround(length * scale)));
    };
    return QSize(side(source.width()), side(source.height()));
}

namespace {

std::optional<QByteArray> transcode(const QByteArray& bytes, int maxEdge,
                                    std::optional<std::int64_t> maxInputPixels) {
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    // The header alone: nothing is decoded before the area is checked.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return std::nullopt;
    if (maxInputPixels && std::int64_t{stored.width()} * stored.height() > *maxInputPixels)
        return std::nullopt;
    if (maxEdge < 1)
        return std::nullopt;
    prepareScaledRead(reader,
                      [maxEdge](QSize shown) { return transcodedSize(shown, maxEdge).value_or(QSize()); });
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;
    const QImage rgb = withoutAlpha(decoded);
    if (rgb.isNull())
        return std::nullopt;

    QByteArray jpeg;
    QBuffer output(&jpeg);
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(kTranscodeJpegQuality);
    if (!writer.write(rgb))
        return std::nullopt;
    return jpeg;
}

} // namespace

std::optional<QByteArray> transcodeToJpegNow(const QByteArray& bytes, int maxEdge,
                                             std::optional<std::int64_t> maxInputPixels) {
    try {
        return transcode(bytes, maxEdge, maxInputPixels);
    } catch (const std::exception&) {
        // Out of memory on a huge picture is one more unreadable picture.
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> transcodeToJpeg(QByteArray bytes, int maxEdge,
                                                       std::optional<std::int64_t> maxInputPixels) {
    // The future is named first (GCC 12 destroys a lambda temporary inside co_await twice).
    auto work = [bytes = std::move(bytes), maxEdge, maxInputPixels] {
        return transcodeToJpegNow(bytes, maxEdge, maxInputPixels);
    };
    QFuture<std::optional<QByteArray>> done = QtConcurrent::run(std::move(work));
    co_return co_await done;
}

} // namespace dadav
