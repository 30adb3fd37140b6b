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

} // namespace dadav
