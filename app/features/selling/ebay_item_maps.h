// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fixed ways an item maps to eBay: its category id, its condition value and the weight it ships
// at. Neither the category nor the condition is sent with a draft; the listing sheet previews them.

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav {

struct Knife;

// None for a category eBay has no fixed home for. A knife with a lock type, opener or bearings is a
// folder ("48818"), one with none of them a fixed blade ("73522").
[[nodiscard]] std::optional<QString> ebayCategoryForKnife(const Knife& item);
// "USED_GOOD" for any condition outside the map, and for none.
[[nodiscard]] QString ebayConditionForKnife(const Knife& item);
// Whether the listing asks for a type aspect (multi-tools and watches).
[[nodiscard]] bool ebayTypeWanted(const std::optional<QString>& categoryId);
// Whole ounces including 2 oz of packaging, rounded up and at least 1; none without a weight.
[[nodiscard]] std::optional<std::int64_t> ebayShipWeightOz(const Knife& item);

} // namespace dadav
