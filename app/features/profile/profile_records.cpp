// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_records.h"

#include <nlohmann/json.hpp>

namespace dadav {

Me Me::fromJson(const Json& row) {
    Me me;
    me.id = json::text(row, "id");
    me.notifEmail = json::flag(row, "notif_email");
    return me;
}

} // namespace dadav
