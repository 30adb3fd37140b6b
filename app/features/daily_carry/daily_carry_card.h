// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vault/vault_collection.h"
#include "features/vault/vault_records.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

// The sum of `current_value` over the pieces that have one, as plain numbers (no conversion); none
// when no piece has a value.
[[nodiscard]] std::optional<double> dailyCarryValue(const std::vector<KnifeRef>& items);

// What today's carry card shows: the carried pieces found among the scoped items, in carry order
// (ids of pieces outside the scope, deleted or sold are skipped), their pocket value, and the
// categories both sheets start from (today's, else the latest carry's).
struct TodaysCarryContent {
    std::vector<KnifeRef> carried;
    std::optional<double> pocketValue;
    QStringList categories;
};
[[nodiscard]] TodaysCarryContent todaysCarryContent(const std::optional<DailyCarry>& today,
                                                    const std::vector<KnifeRef>& scoped,
                                                    const QStringList& fallbackCategories);

// "TODAY'S CARRY", then " · $1,234.00 in your pocket" when the value is known.
[[nodiscard]] QString todaysCarryHeader(std::optional<double> pocketValue);

} // namespace dadav
