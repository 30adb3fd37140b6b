// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_records.h"

namespace dadav {

// Turns JSON rows into wishlist records, putting defaults in place of absent or null values and
// refusing values of the wrong type. Rows of the member's own lists, entries shared with the
// member and the answer of a shared-list procedure each have their own reader. The id has no
// default, since a list without one could not be addressed.
Wishlist Wishlist::fromJson(const Json& row) {
    Wishlist list;
    list.id = json::text(row, "id");
    list.name = json::textOrNull(row, "name").value_or(QStringLiteral("Wishlist"));
    list.position = json::wholeOrNull(row, "position").value_or(0);
    list.createdAt = json::textOrNull(row, "created_at");
    list.itemCount = json::wholeOrNull(row, "item_count").value_or(0);
    list.visibility = json::textOrNull(row, "visibility").value_or(QStringLiteral("private"));
    list.shareToken = json::textOrNull(row, "share_token");
    // Read only to refuse a row of the wrong shape.
    (void)json::textOrNull(row, "user_id");
    (void)json::textOrNull(row, "updated_at");
    (void)json::numberOrNull(row, "share_count");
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
    // The handle is stored without its sign, so a handle "sam" is shown as "@sam".
    if (ownerHandle)
        return QStringLiteral("@") + *ownerHandle;
    return QStringLiteral("A collector");
}

SharedWishlist SharedWishlist::fromRpc(const Json& row) {
    SharedWishlist list;
    list.name = json::textOrNull(row, "name").value_or(QStringLiteral("Wishlist"));
    const auto ownerName = json::textOrNull(row, "owner_name");
    const auto ownerHandle = json::textOrNull(row, "owner_handle");
    // With neither name nor handle, ownerName keeps its default "A collector", the same text that
    // ownerLabel ends with.
    if (ownerName)
        list.ownerName = *ownerName;
    else if (ownerHandle)
        list.ownerName = QStringLiteral("@") + *ownerHandle;
    // Checked for its type only; the value is not kept in the record.
    const Json* isOwner = json::member(row, "is_owner");
    if (isOwner && !isOwner->is_null() && !isOwner->is_boolean())
        throw JsonFormatError("is_owner", "expected true, false or null");
    const Json* items = json::member(row, "items");
    if (items && !items->is_null()) {
        if (!items->is_array())
            throw JsonFormatError("items", "expected a list of items or null");
        // Entries that are not objects are passed over, but an object that WishlistItem::fromJson
        // refuses fails the whole list.
        for (const auto& item : *items) {
            if (item.is_object())
                list.items.push_back(WishlistItem::fromJson(item));
        }
    }
    return list;
}

} // namespace dadav
