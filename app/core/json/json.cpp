// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json/json.h"
#include "core/json/json_rows.h"

#include <nlohmann/json.hpp>

#include <QLocale>

#include <cmath>
#include <functional>
#include <iterator>

namespace dadav {

JsonFormatError::JsonFormatError(std::string member, const std::string& what)
    : FormatError(member.empty() ? what : "\"" + member + "\": " + what)
    , m_member(std::move(member)) {}

namespace {

// Counts brackets outside strings before the library sees the text, so that no document can be deep
// enough to exhaust the stack of whatever walks it later. Malformed text is left to the parser.
bool textNestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

JsonFormatError nestedTooDeep(int limit) {
    return JsonFormatError({}, "not valid JSON: nested deeper than " + std::to_string(limit) + " levels");
}

// Below this many members a repeated key is looked for member by member; above, through a hash table.
constexpr std::size_t kLinearKeySearch = 8;
constexpr std::uint32_t kFreeSlot = std::uint32_t(-1);

// Gives the first member of each repeated key the last value of that key and drops the later ones,
// in time linear in the member count. Members join an object through its vector's own emplace_back:
// the ordered map's insert searches every key it holds, which costs a many-keyed object quadratic
// time. `table` is the hash table's scratch space, reused between objects (a member's place fits in
// 32 bits: no text in memory holds four billion members).
void foldRepeatedKeys(Json::object_t& object, std::vector<std::uint32_t>& table) {
    // By place: the map's own operator[] takes keys.
    Json::object_t::Container& members = object;
    const std::size_t count = members.size();
    if (count < 2)
        return;
    // Moves each later value of a key onto the first member of that key (`found(i)` answers where it
    // is); answers whether any key repeats.
    const auto firstOf = [&](auto&& found) {
        bool repeated = false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t first = found(i);
            if (first != i) {
                members[first].second = std::move(members[i].second);
                repeated = true;
            }
        }
        return repeated;
    };
    std::vector<bool> later;
    const auto markLater = [&](std::size_t i, std::size_t first) {
        if (first != i) {
            later.resize(count);
            later[i] = true;
        }
        return first;
    };
    bool repeated = false;
    if (count <= kLinearKeySearch) {
        repeated = firstOf([&](std::size_t i) {
            std::size_t j = 0;
            while (members[j].first != members[i].first)
                ++j;
            return markLater(i, j);
        });
    } else {
        std::size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        table.assign(size, kFreeSlot);
        const std::hash<std::string_view> hash;
        repeated = firstOf([&](std::size_t i) {
            std::size_t slot = hash(members[i].first) & (size - 1);
            while (table[slot] != kFreeSlot && members[table[slot]].first != members[i].first)
                slot = (slot + 1) & (size - 1);
            if (table[slot] == kFreeSlot)
                table[slot] = std::uint32_t(i);
            return markLater(i, table[slot]);
        });
    }
    if (!repeated)
        return;
    // Keys are const inside the map: the members that stay are taken into a new one.
    Json::object_t kept;
    kept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!later[i])
            kept.emplace_back(members[i].first, std::move(members[i].second));
    }
    object = std::move(kept);
}

// Builds the document from the library's parse events, with objects made as foldRepeatedKeys says.
//
// Given `skipped`, a top-level list is read row by row: a row that nests deeper than kMaxJsonRowDepth
// is not built, only followed to its end (keeping its "id" text), and reported there.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit DocumentBuilder(std::vector<SkippedJsonRow>* skipped)
        : m_skipped(skipped) {}

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
    bool string(string_t& value) override {
        noteValue(&value);
        if (!m_leavingOut)
            attach(Json(std::move(value)));
        return true;
    }
    bool binary(binary_t& value) override { return scalar(Json(std::move(value))); }

    bool start_object(std::size_t) override { return open(Json::value_t::object); }
    bool key(string_t& key) override {
        if (m_rows && m_depth == 2)
            m_keyIsId = key == "id";
        if (!m_leavingOut)
            m_frames.back().get_ref<Json::object_t&>().emplace_back(std::move(key), Json());
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::value_t::array); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // Numbers out of double range arrive as the library's out_of_range: refused like any bad text.
        throw JsonFormatError({}, std::string("not valid JSON: ") + e.what());
    }

    [[nodiscard]] Json take() { return std::move(m_root); }

private:
    bool scalar(Json&& value) {
        noteValue(nullptr);
        if (!m_leavingOut)
            attach(std::move(value));
        return true;
    }

    // Row bookkeeping before any value: a new row at the top list's level, the row's id at its own.
    void noteValue(const std::string* text) {
        if (!m_rows)
            return;
        if (m_depth == 1) {
            m_rowIndex = m_rowCount++;
            m_rowId.reset();
            m_keyIsId = false;
        } else if (m_depth == 2 && m_keyIsId) {
            m_rowId = text ? std::optional<std::string>(*text) : std::nullopt;
        }
    }

    bool open(Json::value_t type) {
        noteValue(nullptr);
        if (m_depth == 0 && type == Json::value_t::array && m_skipped)
            m_rows = true;
        ++m_depth;
        if (m_leavingOut)
            return true;
        if (m_rows && m_depth - 1 > kMaxJsonRowDepth) {
            // The row's partly built values go; the rows before it stay in the list.
            m_leavingOut = true;
            m_frames.resize(1);
            return true;
        }
        if (!m_rows && m_depth > kMaxJsonDepth)
            throw nestedTooDeep(kMaxJsonDepth);
        m_frames.emplace_back(type);
        return true;
    }

    bool close() {
        --m_depth;
        if (m_leavingOut) {
            if (m_depth == 1) {
                m_leavingOut = false;
                m_skipped->push_back({m_rowIndex, std::move(m_rowId),
                                      "nested deeper than " + std::to_string(kMaxJsonRowDepth) + " levels"});
                m_rowId.reset();
            }
            return true;
        }
        Json done = std::move(m_frames.back());
        m_frames.pop_back();
        if (done.is_object())
            foldRepeatedKeys(done.get_ref<Json::object_t&>(), m_table);
        attach(std::move(done));
        return true;
    }

    void attach(Json&& value) {
        if (m_frames.empty())
            m_root = std::move(value);
        else if (Json& parent = m_frames.back(); parent.is_object())
            parent.get_ref<Json::object_t&>().back().second = std::move(value);
        else
            parent.get_ref<Json::array_t&>().push_back(std::move(value));
    }

    std::vector<SkippedJsonRow>* m_skipped = nullptr;
    Json m_root;
    // The lists and objects still open, outermost first.
    std::vector<Json> m_frames;
    std::vector<std::uint32_t> m_table;
    int m_depth = 0;
    // Rows of a top-level list are read one by one (only with m_skipped).
    bool m_rows = false;
    bool m_leavingOut = false;
    bool m_keyIsId = false;
    std::size_t m_rowCount = 0;
    std::size_t m_rowIndex = 0;
    std::optional<std::string> m_rowId;
};

Json build(std::string_view text, std::vector<SkippedJsonRow>* skipped) {
    DocumentBuilder builder(skipped);
    try {
        (void)Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& e) {
        throw JsonFormatError({}, std::string("not valid JSON: ") + e.what());
    }
    return builder.take();
}

} // namespace

Json parseJson(std::string_view text) {
    if (textNestsDeeperThan(text, kMaxJsonDepth))
        throw nestedTooDeep(kMaxJsonDepth);
    return build(text, nullptr);
}

Json parseJson(const QByteArray& bytes) {
    return parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

Json parseJsonRows(std::string_view text, std::vector<SkippedJsonRow>& skipped) {
    return build(text, &skipped);
}

Json parseJsonRows(const QByteArray& bytes, std::vector<SkippedJsonRow>& skipped) {
    return parseJsonRows(std::string_view(bytes.constData(), std::size_t(bytes.size())), skipped);
}

QStringList skippedRowLines(const std::vector<SkippedJsonRow>& skipped, const QString& noun) {
    QStringList lines;
    for (const SkippedJsonRow& row : skipped) {
        lines << QStringLiteral("Left out %1 %2 (row %3 of the list): %4")
                     .arg(noun, row.id ? QString::fromStdString(*row.id) : QStringLiteral("without an id"))
                     .arg(row.index)
                     .arg(QString::fromStdString(row.reason));
    }
    return lines;
}

std::string dumpJsonText(const Json& value) {
    // Replace, not throw, on invalid UTF-8: a stored text must never make a write fail.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpJson(const Json& value) {
    return QByteArray::fromStdString(dumpJsonText(value));
}

namespace json {

namespace {

[[noreturn]] void wrongType(std::string_view key, const char* wanted, const Json& got) {
    throw JsonFormatError(std::string(key), std::string("expected ") + wanted + ", got " + got.type_name());
}

} // namespace

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        throw JsonFormatError(std::string(key), std::string("expected an object, got ") + object.type_name());
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> textOrNull(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "text or null", *v);
    return textOfUtf8(v->get_ref<const std::string&>());
}

QString text(const Json& object, std::string_view key) {
    auto v = textOrNull(object, key);
    if (!v)
        throw JsonFormatError(std::string(key), "expected text, got null");
    return *v;
}

std::optional<double> numberOrNull(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        wrongType(key, "a number or null", *v);
    return v->get<double>();
}

double number(const Json& object, std::string_view key) {
    auto v = numberOrNull(object, key);
    if (!v)
        throw JsonFormatError(std::string(key), "expected a number, got null");
    return *v;
}

std::optional<std::int64_t> wholeOrNull(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX))
            throw JsonFormatError(std::string(key), "whole number out of range");
        return std::int64_t(u);
    }
    if (!v->is_number_integer())
        wrongType(key, "a whole number or null", *v);
    return v->get<std::int64_t>();
}

std::int64_t whole(const Json& object, std::string_view key) {
    auto v = wholeOrNull(object, key);
    if (!v)
        throw JsonFormatError(std::string(key), "expected a whole number, got null");
    return *v;
}

bool flag(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v)
        return false;
    if (!v->is_boolean())
        wrongType(key, "a bool", *v);
    return v->get<bool>();
}

QStringList textList(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v)
        return {};
    if (!v->is_array())
        wrongType(key, "a list of texts", *v);
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const Json& item : *v) {
        if (!item.is_string())
            wrongType(key, "a list of texts", item);
        out.append(textOfUtf8(item.get_ref<const std::string&>()));
    }
    return out;
}

bool nestsDeeperThan(const Json& value, int limit) {
    if (!value.is_structured())
        return false;
    if (limit <= 0)
        return true;
    for (const Json& item : value) {
        if (nestsDeeperThan(item, limit - 1))
            return true;
    }
    return false;
}

Json objectOf(std::vector<std::pair<std::string, Json>>&& members) {
    Json out(Json::value_t::object);
    auto& object = out.get_ref<Json::object_t&>();
    object.reserve(members.size());
    for (auto& [key, value] : members)
        object.emplace_back(std::move(key), std::move(value));
    // Kept per thread: a reader folds thousands of objects in a row.
    thread_local std::vector<std::uint32_t> table;
    foldRepeatedKeys(object, table);
    return out;
}

Json fromText(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json fromTextList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

} // namespace json

QString textOfUtf8(std::string_view utf8) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    const auto size = [](std::string_view bytes) { return static_cast<qsizetype>(bytes.size()); };
    if (!utf8.starts_with(kMark))
        return QString::fromUtf8(utf8.data(), size(utf8));
    utf8.remove_prefix(kMark.size());
    return QChar(0xFEFF) + textOfUtf8(utf8);
}

QString jsonValueText(const Json& value, const QString& listSeparator) {
    if (value.is_null())
        return {};
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_integer())
        return QString::number(value.get<std::int64_t>());
    if (value.is_number_unsigned())
        return QString::number(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        const double v = value.get<double>();
        QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
        if (std::isfinite(v) && !text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }
    if (value.is_string())
        return textOfUtf8(value.get_ref<const std::string&>());
    if (value.is_array()) {
        QStringList parts;
        for (const Json& piece : value)
            parts << jsonValueText(piece, listSeparator);
        return parts.join(listSeparator);
    }
    return QString::fromStdString(value.dump());
}

} // namespace dadav
