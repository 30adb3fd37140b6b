// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace dadav {

// The switch between the member's collection and wishlist at the top of both screens; `active` is
// "collection" or "wishlist". For now a plain stand-in: the two words, the active one in cyan.
// Key: "collectionWishlistToggle".
class CollectionWishlistToggle final : public QWidget {
    Q_OBJECT
public:
    explicit CollectionWishlistToggle(QString active, QWidget* parent = nullptr);
    [[nodiscard]] const QString& active() const { return m_active; }

private:
    QString m_active;
};

} // namespace dadav
