// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The orders the insurance schedule offers. They compare the stored fields as they are: "Most
// invested" puts 100 in one currency above 90 in another whatever the rates, by design.

#include "data/knife.h"

#include <QString>

#include <vector>

namespace dadav {

enum class ScheduleSort { brandModel, steel, acquired, value, invested, recent };

// The six orders in menu order.
[[nodiscard]] const std::vector<ScheduleSort>& scheduleSorts();
// "Brand, model", "Steel", "Acquired (newest first)", "Highest value", "Most invested", "Recently added".
[[nodiscard]] QString scheduleSortLabel(ScheduleSort sort);
// "ScheduleSort." and the value's name ("ScheduleSort.brandModel").
[[nodiscard]] QString scheduleSortText(ScheduleSort sort);
// Negative when `a` comes first, positive when `b` does, zero when they tie even by brand and model
// (lower-cased, ascending). Missing amounts count as -1 and missing dates as the empty text.
[[nodiscard]] int scheduleSortCompare(ScheduleSort sort, const Knife& a, const Knife& b);
// `items` in the order of `sort`.
void sortForSchedule(std::vector<Knife>& items, ScheduleSort sort);

} // namespace dadav
