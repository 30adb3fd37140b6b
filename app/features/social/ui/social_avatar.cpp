// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/social_avatar.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/social/member_avatars.h"
#include "shared/cover_resize_image.h"
#include "util/format.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace dadav {

namespace {

QCoro::Task<void> fetchAvatar(QPointer<AvatarPictures> owner, ProviderContainer& container, QString url,
                              int pixels, std::function<void(const QString&, QImage)> done) {
    QImage image;
    try {
        const QByteArray bytes = co_await fetchMemberAvatar(container, url);
        image = CoverResizeImage(QSize(pixels, pixels)).decode(bytes);
    } catch (...) {
        image = QImage();
    }
    if (owner)
        done(url, std::move(image));
}

} // namespace

// Trims only to decide whether the name is blank: "  " with the handle "ava" passes on "ava",
// while a usable name goes to `nameInitial` as it stands.
QString publicProfileInitial(const QString& name, const std::optional<QString>& handle) {
    return nameInitial(name.trimmed().isEmpty() ? handle.value_or(QString()) : name);
}

AvatarPictures::AvatarPictures(ProviderContainer& container, int logicalSize, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_size(logicalSize) {}

bool AvatarPictures::mayFetch(const std::optional<QString>& url) const {
    return memberAvatarMayFetch(m_container, url);
}

QImage AvatarPictures::picture(const std::optional<QString>& url, qreal pixelRatio) {
    // Must come first: the lines below dereference `url` and rely on this check to turn away a
    // missing address.
    if (!mayFetch(url))
        return {};
    const auto found = m_pictures.constFind(*url);
    if (found != m_pictures.constEnd())
        return *found;
    // Repaints call this repeatedly while a fetch is pending, and `m_started` keeps them from
    // starting another. The size is rounded up to whole device pixels: 33 at a ratio of 1.5 is
    // 49.5, so 50.
    if (!m_started.contains(*url))
        load(*url, static_cast<int>(std::ceil(m_size * pixelRatio)));
    return {};
}

void AvatarPictures::load(const QString& url, int pixels) {
    m_started.insert(url);
    QPointer<AvatarPictures> self(this);
    auto done = [self](const QString& address, QImage image) {
        // A failed fetch arrives as a null image and is neither cached nor announced, so the
        // initial stays.
        if (!self || image.isNull())
            return;
        // Stored before the signal, so a slot that calls `picture()` at once already finds it.
        self->m_pictures.insert(address, std::move(image));
        Q_EMIT self->arrived();
    };
    runDetached(fetchAvatar(self, m_container, url, pixels, std::move(done)), QStringLiteral("Avatar"));
}

void paintAvatar(QPainter& painter, const QRectF& box, const QImage& picture, const QString& initial) {
    // Paired with `restore()` so that the circular clip, hints, pen and font do not carry over to
    // whatever the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);
    painter.fillPath(circle, theme::color(theme::Role::Field));
    if (!picture.isNull()) {
        painter.setClipPath(circle);
        // Cover the circle: crop the longer side.
        const QSizeF source = picture.size();
        const qreal side = std::min(source.width(), source.height());
        // Centres the square on the longer side: a 300×200 picture gives a side of 200 and a crop
        // starting at (50, 0).
        const QRectF crop((source.width() - side) / 2, (source.height() - side) / 2, side, side);
        painter.drawImage(box, picture, crop);
    } else {
        painter.setPen(theme::color(theme::Role::Accent));
        painter.setFont(theme::uiFont(box.height() * 0.42, QFont::DemiBold));
        painter.drawText(box, Qt::AlignCenter, initial);
    }
    painter.restore();
}

} // namespace dadav
