// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/documents/schedule_cover_loader.h"

#include "core/api/api_client.h"
#include "core/async/timeout.h"
#include "core/errors/errors.h"
#include "core/http/http_client.h"
#include "core/http/http_client_pool.h"
#include "core/media/member_media.h"
#include "core/platform/deferred_module.h"
#include "features/reports/documents/document_pdf.h"
#include "features/reports/documents/jpeg_module.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QUrlQuery>

#include <algorithm>

namespace dadav {

namespace {

const QString kCoverTimedOut = QStringLiteral("Schedule cover timed out");

struct LoaderState;
struct LoaderState {
    std::vector<ScheduleLine> lines;
    CoverSlots slots;
    size_t cursor = 0;
    CoverSource source;
    // The downloads run on threads of their own: a thousand requests' set-up and answers would
    // otherwise keep this thread busy for as long as the report waits on them. Made with the first
    // fetch, so that a report without photos starts no thread.
    std::unique_ptr<HttpClientPool> pool;
    CoverSettled settled;

    // How many downloads run at once, each on a thread of its own.
    [[nodiscard]] size_t atOnce() const { return std::min<size_t>(lines.size(), kCoverDownloadsAtOnce); }

    HttpClientPool& downloads() {
        if (!pool)
            pool = std::make_unique<HttpClientPool>(int(atOnce()));
        return *pool;
    }

    void settle(size_t index) const {
        if (settled)
            settled(index, slots[index]);
    }
};

// The request for a cover address; none when the address is never fetched.
std::optional<HttpRequest> coverRequest(const QString& url, const CoverSource& source, bool& direct) {
    HttpRequest request;
    if (const auto reference = parseMemberMediaReference(url, source.project)) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("path"), reference->path);
        if (reference->bucket != QStringLiteral("private-media"))
            query.addQueryItem(QStringLiteral("bucket"), reference->bucket);
        query.addQueryItem(QStringLiteral("w"), QStringLiteral("320"));
        request = ApiClient::request("GET", QStringLiteral("/api/media"));
        request.url.setQuery(query);
        direct = false;
    } else if (isMemberMediaUrl(url)) {
        return std::nullopt;
    } else {
        const QUrl parsed(url, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid() || parsed.isRelative() ||
            (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) ||
            parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
            return std::nullopt;
        request.method = "GET";
        request.url = parsed;
        direct = true;
    }
    request.headers.set("Accept", "image/*");
    request.connectTimeout = kCoverDeadline;
    request.receiveTimeout = kCoverDeadline;
    request.acceptStatus = [](int) { return true; };
    return request;
}

// `keep` holds the downloads for a read that runs on after its deadline until the cancel lands.
// The answer is read whole, in one wait: the client refuses one announced or growing past the
// cap, which a stream read chunk by chunk would only add wake-ups to.
QCoro::Task<QByteArray> readCover(std::shared_ptr<LoaderState> keep, HttpRequest request) {
    HttpResponse response = co_await keep->downloads().send(std::move(request));
    if (response.status != 200)
        throw FormatError("Photo unavailable.");
    co_return std::move(response.body);
}

// The bytes of the line's cover; none when the line is skipped or its read failed.
QCoro::Task<std::optional<QByteArray>> fetchOne(std::shared_ptr<LoaderState> state, size_t index) {
    const QString url = state->lines[index].coverUrl.value_or(QString()).trimmed();
    if (url.isEmpty())
        co_return std::nullopt;
    CancelToken cancel;
    std::optional<QByteArray> bytes;
    try {
        bool direct = false;
        std::optional<HttpRequest> request = coverRequest(url, state->source, direct);
        if (!request)
            co_return std::nullopt;
        request->cancel = cancel;
        request->maxAnswerBytes = kCoverMaxBytes;
        // A direct address goes out as it stands, without the web API's rules: no credentials ever
        // travel with a cover fetched from outside.
        HttpRequest outgoing =
            direct ? std::move(*request) : state->source.api->http().outgoing(std::move(*request));
        Clock& clock = state->source.clock ? *state->source.clock : Clock::system();
        try {
            bytes = co_await withTimeout(clock, readCover(state, std::move(outgoing)),
                                         std::chrono::duration_cast<Clock::Duration>(kCoverDeadline));
        } catch (const TimeoutError&) {
            cancel.cancel(kCoverTimedOut);
            throw;
        }
        if (bytes->isEmpty())
            bytes.reset();
    } catch (...) {
        // Whatever failed leaves the slot empty; an unread body went with its stream.
        bytes.reset();
    }
    cancel.cancel(QStringLiteral("Report photo request finished"));
    co_return bytes;
}

QCoro::Task<void> makeThumbnail(std::shared_ptr<LoaderState> state, size_t index, QByteArray bytes) {
    try {
        auto work = [bytes = std::move(bytes)] { return scheduleCoverThumbnail(bytes); };
        std::optional<QByteArray> thumbnail = co_await documents::onWorker(std::move(work));
        state->slots[index] = std::move(thumbnail);
    } catch (...) {
        // A picture the codec cannot make a thumbnail of leaves its slot empty.
    }
    state->settle(index);
}

// Each worker downloads its next cover as soon as the last one is in, while that one's thumbnail
// waits for the one before it, so that the six downloads stay busy whatever the thumbnails take. One
// thumbnail per worker at a time bounds the bytes held: the one being made, the one waiting for it
// and the one on its way.
QCoro::Task<void> worker(std::shared_ptr<LoaderState> state) {
    std::optional<QCoro::Task<void>> making;
    std::optional<QCoro::Task<std::optional<QByteArray>>> fetching;
    size_t index = 0;
    auto fetchNext = [&] {
        fetching.reset();
        if (state->cursor < state->lines.size()) {
            index = state->cursor++;
            fetching.emplace(fetchOne(state, index));
        }
    };
    fetchNext();
    while (fetching) {
        std::optional<QByteArray> bytes = co_await std::move(*fetching);
        const size_t fetched = index;
        fetchNext();
        if (!bytes) {
            state->settle(fetched);
            continue;
        }
        if (making)
            co_await std::move(*making);
        making.emplace(makeThumbnail(state, fetched, std::move(*bytes)));
    }
    if (making)
        co_await std::move(*making);
}

// A JPEG the report prints as it was fetched: it fits the thumbnail, stands upright as stored, is
// whole (ends where a JPEG ends), every PDF reader decodes it and it is no heavier than a
// thumbnail; decoding and encoding it again would only lose quality.
bool printsAsItIs(QImageReader& reader, const QSize& size, const QByteArray& bytes) {
    if (reader.format() != "jpeg" || size.width() > kCoverThumbnailSide ||
        size.height() > kCoverThumbnailSide || bytes.size() > kCoverAsItIsMaxBytes ||
        !bytes.endsWith("\xFF\xD9"))
        return false;
    const std::optional<pdf::JpegFrame> frame = pdf::jpegFrame(bytes);
    if (!frame || !frame->common || (frame->components != 1 && frame->components != 3) || frame->size != size)
        return false;
    return reader.transformation() == QImageIOHandler::TransformationNone;
}

// The shorter side of a thumbnail whose longer side is `longer` pixels in the original.
int shorterSide(int shorter, int longer) {
    return std::max(1, qRound(double(shorter) * kCoverThumbnailSide / longer));
}

// The frame with its longer side at the thumbnail's. The frame is less than twice that size (a
// larger one was decoded at the thumbnail's size), so a bilinear filter reads every pixel that the
// area filter of a smooth QImage::scaled would, at half its cost; the scaling was a third of a
// thumbnail's time.
QImage shrunk(const QImage& frame) {
    const QSize size = frame.height() > frame.width()
                           ? QSize(shorterSide(frame.width(), frame.height()), kCoverThumbnailSide)
                           : QSize(kCoverThumbnailSide, shorterSide(frame.height(), frame.width()));
    QImage out(size, frame.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(), size), frame);
    painter.end();
    return out;
}

// The thumbnail of a plain cover (the media API's renditions): the same bytes as the path through
// QImageReader and QImage::save, in about three quarters of the time. None for any other picture.
std::optional<QByteArray> plainCoverThumbnail(const QByteArray& bytes) {
    static jpeg::DecodePlainCover* const decode =
        deferredModuleFunction<jpeg::DecodePlainCover>(jpeg::kModule, jpeg::kDecodeEntry);
    static jpeg::EncodeFrame* const encode =
        deferredModuleFunction<jpeg::EncodeFrame>(jpeg::kModule, jpeg::kEncodeEntry);
    QImage frame;
    if (!decode(bytes, kCoverThumbnailSide, frame))
        return std::nullopt;
    QByteArray jpeg;
    if (!encode(shrunk(frame), kCoverThumbnailQuality, jpeg))
        return std::nullopt;
    return jpeg;
}

} // namespace

QCoro::Task<CoverSlots> loadScheduleCoverImages(std::vector<ScheduleLine> lines, CoverSource source,
                                                CoverSettled settled) {
    auto state = std::make_shared<LoaderState>();
    state->slots.resize(lines.size());
    if (!source.api || lines.empty())
        co_return state->slots;
    state->lines = std::move(lines);
    state->source = std::move(source);
    state->settled = std::move(settled);
    std::vector<QCoro::Task<void>> workers;
    for (size_t i = 0; i < state->atOnce(); ++i)
        workers.push_back(worker(state));
    for (auto& each : workers)
        co_await std::move(each);
    co_return state->slots;
}

std::optional<QByteArray> scheduleCoverThumbnail(const QByteArray& bytes) {
    if (std::optional<QByteArray> thumbnail = plainCoverThumbnail(bytes))
        return thumbnail;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.format().isEmpty())
        return std::nullopt;
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0 ||
        static_cast<std::int64_t>(size.width()) * size.height() > kCoverMaxPixels)
        return std::nullopt;
    if (printsAsItIs(reader, size, bytes))
        return bytes;
    // Below 50 the JPEG codec takes its faster inverse transform, within a level or two of the
    // exact one: nothing a 40-point photo shows after its thumbnail's own encoding.
    reader.setQuality(kCoverDecodeQuality);
    // A picture of at least twice the thumbnail's size is decoded straight at the thumbnail's size:
    // the JPEG codec then rebuilds each block at half its size or less and never holds the whole
    // frame. A smaller one (the media API's covers are 320 wide) is decoded whole and
    // scaled below: the codec's scales close to one are slower than its whole decode. The size is
    // the stored one, before the orientation tag turns it, which keeps the longer side and the
    // rounding of the shorter one alike.
    if (std::max(size.width(), size.height()) >= 2 * kCoverThumbnailSide)
        reader.setScaledSize(size.height() > size.width()
                                 ? QSize(shorterSide(size.width(), size.height()), kCoverThumbnailSide)
                                 : QSize(kCoverThumbnailSide, shorterSide(size.height(), size.width())));
    reader.setAutoTransform(true); // the orientation tag stands the picture upright
    QImage frame = reader.read();
    if (frame.isNull()) {
        if (reader.error() == QImageReader::UnknownError || reader.error() == QImageReader::InvalidDataError)
            throw FormatError(reader.errorString());
        return std::nullopt;
    }
    if (frame.width() > kCoverThumbnailSide || frame.height() > kCoverThumbnailSide)
        frame = shrunk(frame);
    if (frame.hasAlphaChannel())
        frame = frame.convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!frame.save(&out, "JPEG", kCoverThumbnailQuality))
        throw FormatError("Could not encode the thumbnail");
    return jpeg;
}

} // namespace dadav
