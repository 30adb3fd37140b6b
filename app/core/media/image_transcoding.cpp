// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/image_transcoding.h"

#include "core/media/scaled_read.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLibrary>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>

namespace dadav {

namespace {

// Re-encodes pictures held in memory, either as a JPEG whose longer side is at most a given edge
// or in the format the bytes were declared to have. transcode sends HEIF data to libheif and
// everything else to Qt's image reader; both ways compare the pixel count with the caller's limit
// before decoding, and both end in encodeJpeg. A picture that cannot be read or written gives an
// empty result, and the functions ending in Now turn exceptions into the same. The coroutines run
// those functions on a pool thread. The table of libheif functions, filled on first use, is the
// only state kept between calls.
Q_LOGGING_CATEGORY(lcMedia, "dadav.media")

// The RGB of each RGBA pixel, the alpha dropped as it is (not composed over a colour).
QImage withoutAlpha(const QImage& decoded) {
    // RGBA8888 fixes the byte order in memory as R, G, B, A on every platform and does not
    // premultiply, so the first three bytes are the plain colour: (255, 0, 0, 0) becomes (255, 0,
    // 0).
    const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    QImage rgb(rgba.size(), QImage::Format_RGB888);
    // QImage reports a failed allocation as a null image, which has no scan lines to write to.
    if (rgb.isNull())
        return {};
    // Goes line by line because QImage pads each line to a multiple of four bytes: five RGB pixels
    // take 15 bytes in a line of 16.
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
    // A picture that already fits keeps its size; nothing is ever enlarged.
    if (longer <= maxEdge)
        return source;
    // With a maxEdge of 1600, 4000 x 3000 gets the scale 0.4 and becomes 1600 x 1200.
    const double scale = static_cast<double>(maxEdge) / longer;
    // std::lround rounds halves away from zero; a side never drops to nothing.
    const auto side = [scale](int length) {
        // With a maxEdge of 100, a 5000 x 1 strip has the scale 0.02; its short side would round
        // to 0 and is held at 1.
        return std::max(1, static_cast<int>(std::lround(length * scale)));
    };
    return QSize(side(source.width()), side(source.height()));
}

namespace {

std::optional<QByteArray> encodeJpeg(const QImage& rgb) {
    QByteArray jpeg;
    // The buffer writes straight into `jpeg`, which is declared first so that it outlives the
    // buffer and the writer.
    QBuffer output(&jpeg);
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(kTranscodeJpegQuality);
    if (!writer.write(rgb))
        return std::nullopt;
    return jpeg;
}

// An ISO base media file whose first box is "ftyp" naming a HEIF brand.
bool isHeif(const QByteArray& bytes) {
    // Bytes 0 to 3 hold the box size, 4 to 7 its type and 8 to 11 the major brand, so twelve bytes
    // are the least that can be judged.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    static const QByteArrayList brands = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    return brands.contains(bytes.mid(8, 4));
}

// libheif and the codecs it pulls in cost more to load than the rest of the app's libraries
// together, and only a HEIC photo needs them: they are loaded on the first one, not with the app.
struct Heif {
    // decltype takes each signature from the header without using the function, so the table
    // itself needs no linking against libheif. heif() hands the table out only when each pointer
    // is set, and callers need not test them one by one.
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryHandle = nullptr;
    decltype(&heif_image_handle_release) handleRelease = nullptr;
    decltype(&heif_image_handle_get_width) handleWidth = nullptr;
    decltype(&heif_image_handle_get_height) handleHeight = nullptr;
    decltype(&heif_decode_image) decode = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;
    decltype(&heif_image_get_primary_width) imageWidth = nullptr;
    decltype(&heif_image_get_primary_height) imageHeight = nullptr;
};

// The library's functions, or nullptr when it or one of them is missing; resolved once, and the
// library stays loaded for the rest of the run.
const Heif* heif() {
    // Initialising a local static runs once, even when several pool threads arrive together: the
    // others wait. A failure is kept as well, so the warning is logged once and the load is not
    // tried again.
    static const std::optional<Heif> loaded = []() -> std::optional<Heif> {
        static QLibrary library(QStringLiteral("heif"), 1);
        if (!library.load()) {
            qCWarning(lcMedia).noquote() << "HEIF photos cannot be read:" << library.errorString();
            return std::nullopt;
        }
        Heif api;
        bool complete = true;
        // Takes the member by reference so that the cast gets its type from the member itself.
        // Once a name is missing, `complete` stays false.
        const auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            complete = complete && function;
        };
        // The cast accepts any symbol, so the compiler cannot notice a name paired with the wrong
        // member; check each pair by hand when adding one.
        resolve(api.contextAlloc, "heif_context_alloc");
        resolve(api.contextFree, "heif_context_free");
        resolve(api.readFromMemory, "heif_context_read_from_memory_without_copy");
        resolve(api.primaryHandle, "heif_context_get_primary_image_handle");
        resolve(api.handleRelease, "heif_image_handle_release");
        resolve(api.handleWidth, "heif_image_handle_get_width");
        resolve(api.handleHeight, "heif_image_handle_get_height");
        resolve(api.decode, "heif_decode_image");
        resolve(api.imageRelease, "heif_image_release");
        resolve(api.planeReadonly, "heif_image_get_plane_readonly");
        resolve(api.imageWidth, "heif_image_get_primary_width");
        resolve(api.imageHeight, "heif_image_get_primary_height");
        if (!complete) {
            qCWarning(lcMedia) << "HEIF photos cannot be read: the installed libheif lacks a function";
            return std::nullopt;
        }
        return api;
    }();
    // Points into the static above, so it stays valid after the call and may be used from several
    // threads.
    return loaded ? &*loaded : nullptr;
}

// libheif decodes the primary image with its rotation and mirroring applied; the pixel count is
// read from the header first, so an oversized picture is refused before any pixel is decoded.
std::optional<QByteArray> transcodeHeif(const QByteArray& bytes, int maxEdge,
                                        std::optional<std::int64_t> maxInputPixels) {
    const Heif* api = heif();
    if (!api)
        return std::nullopt;
    // The release functions are known only at run time, so the deleters carry the table with them.
    const auto contextFree = [api](heif_context* c) { api->contextFree(c); };
    const auto handleRelease = [api](heif_image_handle* h) { api->handleRelease(h); };
    const auto imageRelease = [api](heif_image* i) { api->imageRelease(i); };
    // Context, handle and image are declared in this order so that they are released in reverse:
    // the image first, the context last.
    std::unique_ptr<heif_context, decltype(contextFree)> context(api->contextAlloc(), contextFree);
    // The context reads from `bytes` without a copy, so the array must stay unchanged and alive
    // until the context is freed.
    if (!context ||
        api->readFromMemory(context.get(), bytes.constData(), std::size_t(bytes.size()), nullptr).code !=
            heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (api->primaryHandle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(handleRelease)> handle(rawHandle, handleRelease);
    const int width = api->handleWidth(handle.get());
    const int height = api->handleHeight(handle.get());
    if (width < 1 || height < 1 || maxEdge < 1)
        return std::nullopt;
    // Multiplied in 64 bits: 50,000 x 50,000 is 2.5 billion, more than an int holds. A picture of
    // exactly the limit passes.
    if (maxInputPixels && std::int64_t{width} * height > *maxInputPixels)
        return std::nullopt;
    heif_image* rawImage = nullptr;
    // Interleaved RGB is three bytes a pixel, the layout that Format_RGB888 expects below.
    if (api->decode(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, decltype(imageRelease)> image(rawImage, imageRelease);
    int stride = 0;
    const uint8_t* pixels = api->planeReadonly(image.get(), heif_channel_interleaved, &stride);
    // Asked of the decoded image, not the handle, because these sizes describe the buffer that the
    // view is laid over.
    const int decodedWidth = api->imageWidth(image.get());
    const int decodedHeight = api->imageHeight(image.get());
    if (!pixels || decodedWidth < 1 || decodedHeight < 1)
        return std::nullopt;
    // The view copies nothing and is valid only while `image` lives. The stride is passed on
    // because libheif's lines may be longer than width x 3.
    const QImage view(pixels, decodedWidth, decodedHeight, stride, QImage::Format_RGB888);
    const std::optional<QSize> target = transcodedSize(view.size(), maxEdge);
    if (!target)
        return std::nullopt;
    // Scaled (or copied) while libheif's buffer is still held.
    const QImage rgb = *target == view.size()
                           ? view.copy()
                           : view.scaled(*target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (rgb.isNull())
        return std::nullopt;
    return encodeJpeg(rgb);
}

std::optional<QByteArray> transcode(const QByteArray& bytes, int maxEdge,
                                    std::optional<std::int64_t> maxInputPixels) {
    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Decided by the content, not by a file name. A HEIF picture that libheif cannot read is not
    // tried again with Qt's reader.
    if (isHeif(bytes))
        return transcodeHeif(bytes, maxEdge, maxInputPixels);
    QImageReader reader(&input);
    // Applies the orientation stored in the picture when it is read, since the JPEG written later
    // carries only the pixels.
    reader.setAutoTransform(true);
    // The header alone: nothing is decoded before the area is checked.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return std::nullopt;
    // size() is the stored size, before a quarter turn swaps the sides; the area is the same
    // either way.
    if (maxInputPixels && std::int64_t{stored.width()} * stored.height() > *maxInputPixels)
        return std::nullopt;
    if (maxEdge < 1)
        return std::nullopt;
    // The callback answers a size with the size to produce. maxEdge is at least 1 here, so
    // transcodedSize gives nothing only for an empty size, which is passed on as an empty QSize.
    prepareScaledRead(reader,
                      [maxEdge](QSize shown) { return transcodedSize(shown, maxEdge).value_or(QSize()); });
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return std::nullopt;
    // JPEG has no alpha channel, so it is dropped here, by this file's own rule, before the writer
    // sees the image.
    const QImage rgb = withoutAlpha(decoded);
    if (rgb.isNull())
        return std::nullopt;
    return encodeJpeg(rgb);
}

} // namespace

std::optional<QByteArray> transcodeToJpegNow(const QByteArray& bytes, int maxEdge,
                                             std::optional<std::int64_t> maxInputPixels) {
    try {
        // The one place that catches for both the HEIF and the Qt way; what they hold is released
        // by its destructors as the exception passes.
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
    // Decoding and scaling take place on a thread of Qt's global pool. The work owns its bytes, so
    // the caller's array may go away meanwhile.
    QFuture<std::optional<QByteArray>> done = QtConcurrent::run(std::move(work));
    co_return co_await done;
}

std::optional<QByteArray> encodeAsDeclaredNow(const QByteArray& bytes, DeclaredImageType type) {
    const QByteArray wanted =
        type == DeclaredImageType::Png ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg");
    QBuffer probe;
    probe.setData(bytes);
    probe.open(QIODevice::ReadOnly);
    QImageReader reader(&probe);
    reader.setAutoTransform(true);
    // Asked before read(): once the only image has been read, the reader may have no format left
    // to report.
    const QByteArray actual = reader.format().toLower();
    try {
        // Decoded even when the format already matches, so that bytes with a good header and a
        // broken body are refused.
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        // The given bytes go back untouched, which avoids a second lossy JPEG pass and keeps their
        // metadata.
        if (actual == wanted)
            return bytes;
        QByteArray out;
        QBuffer sink(&out);
        sink.open(QIODevice::WriteOnly);
        QImageWriter writer(&sink, wanted);
        // Set for JPEG only, to the quality encodeJpeg uses; PNG stays with the writer's default.
        if (type == DeclaredImageType::Jpeg)
            writer.setQuality(kTranscodeJpegQuality);
        // Only a JPEG has to lose its alpha channel; a PNG is written with it.
        const QImage flat = type == DeclaredImageType::Jpeg && image.hasAlphaChannel()
                                ? image.convertToFormat(QImage::Format_RGB32)
                                : image;
        if (!writer.write(flat))
            return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> encodeAsDeclared(QByteArray bytes, DeclaredImageType type) {
    // The bytes are moved into the work, not copied, and `bytes` must not be used after this line.
    auto work = [bytes = std::move(bytes), type] { return encodeAsDeclaredNow(bytes, type); };
    QFuture<std::optional<QByteArray>> done = QtConcurrent::run(std::move(work));
    co_return co_await done;
}

} // namespace dadav
