// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;

namespace dadav {

// The switch between the member's collection and wishlist at the top of both screens: a rounded
// pill of two segments, "Collection" and "Wishlist". The segment whose side equals `active`
// ("collection" or "wishlist") is marked and ignores clicks; the other, clicked or pressed with
// Space or Enter, asks for its screen's location ("/vault" or "/wishlist"). The screen that places
// the switch plays the haptic and routes. A side that matches neither leaves both segments
// clickable. Keys: "collectionWishlistToggle", its segments "collectionWishlistToggle-collection"
// and "collectionWishlistToggle-wishlist".
class CollectionWishlistToggle final : public QWidget {
    Q_OBJECT
public:
    explicit CollectionWishlistToggle(QString active, QWidget* parent = nullptr);
    [[nodiscard]] const QString& active() const { return m_active; }
    // The segments in reading order, for the screen's tab order.
    [[nodiscard]] QList<QWidget*> segments() const;

Q_SIGNALS:
    void locationRequested(const QString& location);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_active;
    QList<QAbstractButton*> m_segments;
};

} // namespace dadav
