// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include "data/wishlist_item.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// One of the member's wishlists (a row of "wishlists") with the number of its items.
struct Wishlist {
    QString id;
    QString name = QStringLiteral("Wishlist");
    std::int64_t position = 0;
    std::optional<QString> createdAt; // as received
    std::int64_t itemCount = 0;
    QString visibility = QStringLiteral("private");
    std::optional<QString> shareToken;

    // Strict: "id" must be text; "name", "visibility", "share_token", "user_id", "created_at" and
    // "updated_at" text or null; "position", "item_count" and "share_count" whole numbers or null.
    [[nodiscard]] static Wishlist fromJson(const Json& row);

    [[nodiscard]] bool isPublic() const { return visibility == u"public"; }

    friend bool operator==(const Wishlist&, const Wishlist&) = default;
};

// One entry of the wishlists other members shared with this member.
struct SharedWishlistRef {
    QString listId;
    QString name = QStringLiteral("Wishlist");
    std::optional<QString> ownerHandle;
    std::optional<QString> ownerName;
    std::int64_t itemCount = 0;

    // Strict: "list_id" must be text; "name", "owner_handle", "owner_name" text or null, "item_count"
    // a number or null.
    [[nodiscard]] static SharedWishlistRef fromJson(const Json& row);
    // The owner's name when present (even empty), else "@" and the handle, else "A collector".
    [[nodiscard]] QString ownerLabel() const;

    friend bool operator==(const SharedWishlistRef&, const SharedWishlistRef&) = default;
};

// A wishlist opened by a member it was shared with, or through its public link: one row of
// get_shared_wishlist or get_public_wishlist.
struct SharedWishlist {
    QString name = QStringLiteral("Wishlist");
    QString ownerName = QStringLiteral("A collector");
    std::vector<WishlistItem> items;

    // "name", "owner_name" and "owner_handle" text or null (the owner's name, else "@" and the
    // handle); "items" a list or null whose objects are read in order, anything else in it skipped;
    // "is_owner" a truth value or null. Another type throws JsonFormatError.
    [[nodiscard]] static SharedWishlist fromRpc(const Json& row);

    friend bool operator==(const SharedWishlist&, const SharedWishlist&) = default;
};

} // namespace dadav
