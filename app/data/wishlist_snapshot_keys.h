// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wishlist's snapshot keys in a member's cache. The wishlist reads and writes them; the vault
// marks them stale when a shared item is copied into a wishlist.

#include <QString>

namespace dadav::wishlist_keys {

inline const QString kLists = QStringLiteral("wishlist:lists");
inline const QString kAllItems = QStringLiteral("wishlist:items:all");
[[nodiscard]] inline QString listItems(const QString& listId) {
    return QStringLiteral("wishlist:items:list:") + listId;
}
[[nodiscard]] inline QString item(const QString& itemId) {
    return QStringLiteral("wishlist:item:") + itemId;
}

} // namespace dadav::wishlist_keys
