// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace dadav {

// The most pieces the comparison sets side by side.
inline constexpr int kMaxComparedItems = 6;

// The item ids of a comparison's text: split at ",", each trimmed, empty parts and repeats dropped,
// the first six kept. None and the empty text give an empty list.
[[nodiscard]] QStringList compareIds(const std::optional<QString>& text);

} // namespace dadav
