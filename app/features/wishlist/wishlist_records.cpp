// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_records.h"

namespace dadav {

Wishlist Wishlist::fromJson(const Json& row) {
    Wishlist list;
    list.id = json::text(row, "id");
    list.name = json::text(row, "name");
    list.position = json::wholeOrNull(row, "position").value_or(0);
    list.createdAt = json::textOrNull(row, "created_at");
    list.itemCount = json::wholeOrNull(row, "item_count").value_or(0);
    return list;
}

SharedWishlistRef SharedWishlistRef::fromJson(const Json& row) {
    SharedWishlistRef ref;
    ref.listId = json::text(row, "list_id");
    ref.name = json::textOrNull(row, "name").value_or(QStringLiteral("Wishlist"));
    ref.ownerHandle = json::textOrNull(row, "owner_handle");
    ref.ownerName = json::textOrNull(row, "owner_name");
    ref.itemCount = json::wholeOrNull(row, "item_count").value_or(0);
    return ref;
}

QString SharedWishlistRef::ownerLabel() const {
    if (ownerName)
        return *ownerName;
    if (ownerHandle)
        return QStringLiteral("@") + *ownerHandle;
    return QStringLiteral("A collector");
}

} // namespace dadav
