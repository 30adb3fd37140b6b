// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/errors/errors.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Throws JsonFormatError (member "") for text that is not one JSON document, that nests deeper than
// kMaxJsonDepth, or that holds a number out of the range of a double (refused, never converted).
[[nodiscard]] Json parseJson(std::string_view text);
[[nodiscard]] Json parseJson(const QByteArray& bytes);
[[nodiscard]] QByteArray dumpJson(const Json& value);
[[nodiscard]] std::string dumpJsonText(const Json& value);

[[nodiscard]] inline QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}
[[nodiscard]] inline std::string toStdString(const QString& text) {
    return text.toStdString();
}

// UTF-8 as text, read as QString::fromUtf8 reads it except that a byte-order mark opening it stays
// (U+FEFF): a stored text keeps every character it was given, its first one too.
[[nodiscard]] QString textOfUtf8(std::string_view utf8);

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

// Value conversions for the edges.
[[nodiscard]] Json fromText(const std::optional<QString>& text);
[[nodiscard]] Json fromTextList(const QStringList& list);

} // namespace json

} // namespace dadav
