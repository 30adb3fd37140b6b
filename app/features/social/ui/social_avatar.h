// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class QPainter;
class QRectF;

namespace dadav {

class ProviderContainer;

// The letter an avatar without a picture shows: the first character (grapheme) of the trimmed
// name, else of the trimmed handle, upper-cased; "•" when both are blank.
[[nodiscard]] QString publicProfileInitial(const QString& name, const std::optional<QString>& handle);

// Other members' avatars for painted rows and headers: fetched only from the backend's public
// storage or the configured Gravatar service, decoded at the shown size (never upscaled), kept per
// address for the life of the owner. `arrived` asks the owner to repaint.
class AvatarPictures final : public QObject {
    Q_OBJECT
public:
    AvatarPictures(ProviderContainer& container, int logicalSize, QObject* parent = nullptr);

    // The picture, or a null image while it loads, when it failed or when the address may not be
    // fetched (the initial shows then).
    [[nodiscard]] QImage picture(const std::optional<QString>& url, qreal pixelRatio);
    [[nodiscard]] bool mayFetch(const std::optional<QString>& url) const;
    [[nodiscard]] int logicalSize() const { return m_size; }

Q_SIGNALS:
    void arrived();

private:
    void load(const QString& url, int pixels);

    ProviderContainer& m_container;
    int m_size;
    QHash<QString, QImage> m_pictures;
    QSet<QString> m_started;
};

// A circular avatar in `box`: the picture cropped to the circle, or the initial in the accent colour
// on the dark panel colour.
void paintAvatar(QPainter& painter, const QRectF& box, const QImage& picture, const QString& initial);

} // namespace dadav
