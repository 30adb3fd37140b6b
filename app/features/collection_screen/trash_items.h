// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "core/time/timestamp.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace dadav {

// The member's items in the recycle bin, newest deletion first, read from the backend each time
// (no snapshot).
extern const FutureProvider<std::vector<Json>> trashedItemsProvider;

// Deleted items stay restorable this long.
inline constexpr std::int64_t kTrashWindowMicros = 30LL * 86'400'000'000LL;
inline const QString kTrashNothingMatched = QStringLiteral("nothing matched \u2014 session may have expired");

// Whole days left of `deletedAt` + 30 days after `now`, counted in microseconds and cut towards
// zero; never below 0. None when `deletedAt` is not a date and time.
[[nodiscard]] std::optional<std::int64_t> trashDaysLeft(const QString& deletedAt, Timestamp now);
// "Purging soon", "Gone forever in 1 day", "Gone forever in 12 days".
[[nodiscard]] QString trashSubtitle(std::int64_t daysLeft);
// The non-empty of `brand` and `model`, joined by a space.
[[nodiscard]] QString trashTitle(const Json& row);

} // namespace dadav
