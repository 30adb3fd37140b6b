// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"

#include <QString>

#include <optional>

namespace dadav {

// How long ago the ISO time `text` was, as of `now`: "just now" under a minute, then whole
// minutes, hours (under a day), days (up to 29) or months (days over 30) with "m ago", "h ago",
// "d ago" or "mo ago" ("5m ago"); empty when the time is missing or unreadable.
[[nodiscard]] QString relativeTime(const std::optional<QString>& text, Timestamp now);

} // namespace dadav
