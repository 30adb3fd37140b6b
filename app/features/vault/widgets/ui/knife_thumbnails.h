// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>

namespace dadav {

// The bytes of the picture at an address (the vault's cover fetch in the app, a fake in tests).
using CoverFetch = std::function<QCoro::Task<QByteArray>(QString url)>;

// The grid's pictures: cover photos decoded on a worker no larger than a card, and the knife doodle
// of items without a photo, both kept for the cards that scroll back into view.
class KnifeThumbnails final : public QObject {
    Q_OBJECT
public:
    // `box`: a card's size in physical pixels, which every picture is decoded to cover.
    KnifeThumbnails(CoverFetch fetch, QSize box, QObject* parent = nullptr);
    ~KnifeThumbnails() override;

    // The cover at `url`; a null image while it loads (the first call starts the load) and for a
    // picture that cannot be had (it is not asked for again).
    [[nodiscard]] QImage cover(const QString& url);
    // The doodle of `seed` (the item's id), drawn once per seed.
    [[nodiscard]] QImage doodle(const QString& seed);
    // Keeps `image` as the cover of `url` (a cover already at hand).
    void insert(const QString& url, const QImage& image);
    [[nodiscard]] QSize box() const { return m_box; }

Q_SIGNALS:
    void coverReady(const QString& url);

private:
    QCoro::Task<void> load(QString url);

    CoverFetch m_fetch;
    QSize m_box;
    QCache<QString, QImage> m_covers;
    QCache<QString, QImage> m_doodles;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
};

} // namespace dadav
