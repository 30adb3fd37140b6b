// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/knife_thumbnails.h"

#include "core/errors/ui_error_log.h"
#include "shared/knife_doodle.h"
#include "shared/offline_image_sizing.h"

#include <QCoroFuture>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace dadav {

namespace {
// Kilobytes of decoded pictures kept: a few screens of cards either way.
constexpr int kCoverCacheKb = 96 * 1024;
constexpr int kDoodleCacheKb = 48 * 1024;

// A cache entry's cost in whole kilobytes, rounded down but at least 1: 6,400 bytes cost 6, and a
// picture under 1,024 bytes still counts toward the limit.
int costKb(const QImage& image) {
    return qMax(1, int(image.sizeInBytes() / 1024));
}
} // namespace

KnifeThumbnails::KnifeThumbnails(CoverFetch fetch, QSize box, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_box(box)
    , m_covers(kCoverCacheKb)
    , m_doodles(kDoodleCacheKb) {}

KnifeThumbnails::~KnifeThumbnails() = default;

QImage KnifeThumbnails::cover(const QString& url) {
    // Handed out as a copy, which shares the pixels, because the cache deletes its own object when
    // it makes room.
    if (const QImage* image = m_covers.object(url))
        return *image;
    if (!m_fetch || m_loading.contains(url) || m_failed.contains(url))
        return {};
    // Marked before load is called: a QCoro task runs at once up to its first real wait and may
    // even finish there. Marked afterwards, such a url would stay in m_loading and not be asked
    // for again.
    m_loading.insert(url);
    (void)load(url);
    return {};
}

void KnifeThumbnails::insert(const QString& url, const QImage& image) {
    m_failed.remove(url);
    m_covers.insert(url, new QImage(image), costKb(image));
}

QImage KnifeThumbnails::doodle(const QString& seed) {
    if (const QImage* image = m_doodles.object(seed))
        return *image;
    QImage image(m_box, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintKnifeDoodle(painter, seed, QRectF(QPointF(0, 0), QSizeF(m_box)));
    }
    m_doodles.insert(seed, new QImage(image), costKb(image));
    return image;
}

QCoro::Task<void> KnifeThumbnails::load(QString url) {
    // The object may be destroyed while the coroutine waits, so members are touched after a wait
    // only once `self` has been checked.
    QPointer<KnifeThumbnails> self(this);
    const ImageBounding bounding{.kind = ImageBounding::Kind::Cover, .box = m_box};
    QImage image;
    try {
        const QByteArray bytes = co_await m_fetch(url);
        if (!self)
            co_return;
        // Decoding a photo is heavy: a worker does it. The future is named first (GCC 12 destroys a
        // lambda temporary inside co_await twice).
        auto decode = [bytes, bounding] { return decodeBounded(bytes, bounding); };
        QFuture<QImage> decoded = QtConcurrent::run(decode);
        image = co_await decoded;
    } catch (const std::exception& e) {
        if (self)
            logUiError(QStringLiteral("Image load failed"), QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    m_loading.remove(url);
    // A caught exception leaves the image null as well. The url then stays in m_failed, and cover
    // starts no new load for it until insert supplies a picture.
    if (image.isNull()) {
        m_failed.insert(url);
        co_return;
    }
    m_covers.insert(url, new QImage(image), costKb(image));
    Q_EMIT coverReady(url);
}

} // namespace dadav
