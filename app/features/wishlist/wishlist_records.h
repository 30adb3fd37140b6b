// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav {

// One of the member's wishlists (a row of "wishlists") with the number of its items.
struct Wishlist {
    QString id;
    QString name;
    std::int64_t position = 0;
    std::optional<QString> createdAt; // as received
    std::int64_t itemCount = 0;

    // Strict: "id" and "name" must be text, "position" and "item_count" whole numbers or null.
    [[nodiscard]] static Wishlist fromJson(const Json& row);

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

} // namespace dadav
