// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>

// Strict reads the shared records need beyond core/json: the backend sends these columns in forms
// core/json deliberately refuses (reals in whole columns, mixed lists), so the tolerance lives here.
namespace dadav::records {

// The text form of any JSON value: a text itself, null the empty text, anything else its JSON
// (a stored 3.0 stays "3.0").
[[nodiscard]] QString jsonTextForm(const Json& value);

// A JSON number truncated towards zero, or none for absent or null; text, flags, lists throw.
[[nodiscard]] std::optional<std::int64_t> truncatedWholeOrNull(const Json& row, std::string_view key);

// A flag or none for absent or null; anything else throws.
[[nodiscard]] std::optional<bool> flagOrNull(const Json& row, std::string_view key);

// A list whose elements are turned into text (no trimming, no dropping); absent or null gives the
// empty list, a non-list throws.
[[nodiscard]] QStringList textFormList(const Json& row, std::string_view key);

// The member when it is an object, else an empty object. Values are kept unchanged.
[[nodiscard]] Json objectOrEmpty(const Json& row, std::string_view key);

[[nodiscard]] Json fromNumber(const std::optional<double>& value);
[[nodiscard]] Json fromWhole(const std::optional<std::int64_t>& value);

} // namespace dadav::records
