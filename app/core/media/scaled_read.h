// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>

namespace dadav {

// Tells `reader` the size to decode at before anything is decoded, so that a large photo is never
// held at full size (the JPEG and WebP decoders scale while decoding). `decodeSize` answers it from
// the picture's own size as shown (turned upright when the reader applies the camera's
// orientation); an empty answer leaves the reader as it is. Answers the scaled size set, or an
// empty size.
template <typename DecodeSize>
QSize prepareScaledRead(QImageReader& reader, DecodeSize decodeSize) {
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    // A photo stored on its side is shown turned: size it as shown, scale it as stored.
    const bool turned =
        reader.autoTransform() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    const QSize scaledShown = decodeSize(shown);
    if (!scaledShown.isValid() || scaledShown.isEmpty() || scaledShown == shown)
        return {};
    const QSize scaled = turned ? scaledShown.transposed() : scaledShown;
    reader.setScaledSize(scaled);
    return scaled;
}

} // namespace dadav
