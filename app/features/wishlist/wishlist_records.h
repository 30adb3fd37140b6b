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

} // namespace dadav
