// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lists of rows as a backend answers them: the nesting a stored value and a row may have, a list read
// row by row, and objects made from many members.

#include "core/json/json.h"

#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dadav {

// One row of a list answer nests at most this deep when the list is read with parseJsonRows: the
// list and the envelopes the app keeps it in (an offline cache entry, a queue file) stay within
// kMaxJsonDepth, so that whatever was read can be stored and read again.
inline constexpr int kMaxJsonRowDepth = kMaxJsonDepth - 8;

// One stored value (a column such as an item's specs) nests at most this deep at the local backend,
// which refuses deeper writes: a row holding it under eight levels of embedded relations (two levels
// each) still fits kMaxJsonRowDepth, so every answer around it can be read.
inline constexpr int kMaxStoredJsonDepth = 32;
static_assert(1 + 2 * 8 + kMaxStoredJsonDepth <= kMaxJsonRowDepth);

// An element that a list reader left out of the list it read, and why.
struct SkippedJsonRow {
    // Its place in the list as written.
    std::size_t index = 0;
    // Its "id" member, when it has one that is a text.
    std::optional<std::string> id;
    std::string reason;
};

// parseJson for a list answer: an element of a top-level list that nests deeper than
// kMaxJsonRowDepth is left out and appended to `skipped` instead of refusing the whole text, so that
// one row nobody can read never takes its list with it. Everything else is refused as parseJson
// refuses it: text that is not JSON anywhere, numbers past a double, and a document that is not a
// list nesting deeper than kMaxJsonDepth.
[[nodiscard]] Json parseJsonRows(std::string_view text, std::vector<SkippedJsonRow>& skipped);
[[nodiscard]] Json parseJsonRows(const QByteArray& bytes, std::vector<SkippedJsonRow>& skipped);

// One log line per row a list reader left out: "Left out <noun> <id> (row <index> of the list):
// <reason>", the id being "without an id" when the row had none.
[[nodiscard]] QStringList skippedRowLines(const std::vector<SkippedJsonRow>& skipped, const QString& noun);

namespace json {

// Whether `value` holds lists and objects inside one another deeper than `limit` (a scalar nests 0
// levels, [] and {} one).
[[nodiscard]] bool nestsDeeperThan(const Json& value, int limit);

// An object of `members` in their order, made in time linear in their count (the ordered map's own
// insert searches every key it holds): a repeated key keeps its first place and its last value, as
// parseJson reads a repeated member.
[[nodiscard]] Json objectOf(std::vector<std::pair<std::string, Json>>&& members);

} // namespace json

} // namespace dadav
