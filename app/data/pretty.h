// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace dadav {

// The label of a stored snake-case word ("pivot_lubrication" -> "Pivot Lubrication", "dlc_coated" ->
// "DLC Coated"); none or empty gives an em dash.
[[nodiscard]] QString pretty(const std::optional<QString>& text);

} // namespace dadav
