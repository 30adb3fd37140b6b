// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>

namespace dadav {

// The signed-in member's row of `profiles`, as far as the app reads it so far.
struct Me {
    QString id;
    // Account-level e-mail and text alerts (reminders, drops, friend activity).
    bool notifEmail = false;

    // Reads strictly: a missing id or a flag that is not a bool throws.
    [[nodiscard]] static Me fromJson(const Json& row);

    friend bool operator==(const Me&, const Me&) = default;
};

} // namespace dadav
