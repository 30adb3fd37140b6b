// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/errors/errors.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dadav {

// Every record, file and write map of the app: keeps member order and a stored 3.0 stays 3.0.
// Declared only, so that naming it costs little: code that builds, reads or holds a value includes
// <nlohmann/json.hpp> itself.
using Json = nlohmann::ordered_json;

// A value of the wrong JSON type, or text that is not JSON. The caller treats it as a failed load.
class JsonFormatError : public FormatError {
public:
    JsonFormatError(std::string member, const std::string& what);
    [[nodiscard]] const std::string& member() const { return m_member; }

private:
    std::string m_member;
};

// Lists and objects inside one another deeper than this are refused by parseJson: nothing the app
// reads from outside needs more, and a deeper document could exhaust the stack of code that walks it.
inline constexpr int kMaxJsonDepth = 64;

// One row of a list answer nests at most this deep when the list is read with parseJsonRows: the
// list and the envelopes the app keeps it in (an offline cache entry, a queue file) stay within
// kMaxJsonDepth, so that whatever was read can be stored and read again.
inline constexpr int kMaxJsonRowDepth = kMaxJsonDepth - 8;

// One stored value (a column such as an item's specs) nests at most this deep at the local backend,
// which refuses deeper writes: a row holding it under eight levels of embedded relations (two levels
// each) still fits kMaxJsonRowDepth, so every answer around it can be read.
inline constexpr int kMaxStoredJsonDepth = 32;
static_assert(1 + 2 * 8 + kMaxStoredJsonDepth <= kMaxJsonRowDepth);

// Throws JsonFormatError (member "") for text that is not one JSON document, that nests deeper than
// kMaxJsonDepth, or that holds a number out of the range of a double (refused, never converted).
// Objects are read in time linear in their size; a repeated member keeps its first place and its
// last value.
[[nodiscard]] Json parseJson(std::string_view text);
[[nodiscard]] Json parseJson(const QByteArray& bytes);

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
[[nodiscard]] QByteArray dumpJson(const Json& value);
[[nodiscard]] std::string dumpJsonText(const Json& value);

[[nodiscard]] inline QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}
[[nodiscard]] inline std::string toStdString(const QString& text) {
    return text.toStdString();
}

// A value as one line of text for a cell or a file: nothing for null, "true"/"false", whole numbers
// as written, reals in their shortest form with ".0" on a whole real, texts as they are, list items
// joined by `listSeparator`, anything else as JSON.
[[nodiscard]] QString jsonValueText(const Json& value, const QString& listSeparator);

// Strict reads of one member of an object. An absent member reads like null.
// `object` must be a JSON object; anything else throws naming the member.
namespace json {

[[nodiscard]] const Json* member(const Json& object, std::string_view key);

// Text or null; a number, bool, list or map throws.
[[nodiscard]] std::optional<QString> textOrNull(const Json& object, std::string_view key);
// Text required; null and absent throw too.
[[nodiscard]] QString text(const Json& object, std::string_view key);
// Any JSON number (whole or real) or null; numeric text such as "80" throws.
[[nodiscard]] std::optional<double> numberOrNull(const Json& object, std::string_view key);
[[nodiscard]] double number(const Json& object, std::string_view key);
// A whole JSON number or null; a real (even 3.0) and numeric text throw.
[[nodiscard]] std::optional<std::int64_t> wholeOrNull(const Json& object, std::string_view key);
[[nodiscard]] std::int64_t whole(const Json& object, std::string_view key);
// A bool; null and absent read as false; anything else throws.
[[nodiscard]] bool flag(const Json& object, std::string_view key);
// A list whose items are all texts; null and absent read as an empty list.
[[nodiscard]] QStringList textList(const Json& object, std::string_view key);

// Whether `value` holds lists and objects inside one another deeper than `limit` (a scalar nests 0
// levels, [] and {} one).
[[nodiscard]] bool nestsDeeperThan(const Json& value, int limit);

// An object of `members` in their order, made in time linear in their count (the ordered map's own
// insert searches every key it holds): a repeated key keeps its first place and its last value, as
// parseJson reads a repeated member.
[[nodiscard]] Json objectOf(std::vector<std::pair<std::string, Json>> members);

// Value conversions for the edges.
[[nodiscard]] Json fromText(const std::optional<QString>& text);
[[nodiscard]] Json fromTextList(const QStringList& list);

} // namespace json

} // namespace dadav
