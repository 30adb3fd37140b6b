// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/record_reader.h"

#include "core/json/json_padded.h"
#include "data/edc_category.h"
#include "data/record_reads.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <QCoroFuture>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace dadav {

namespace {
namespace single_pass {

namespace sj = simdjson::ondemand;

// Text the parser refuses: the whole read fails, as parseJson fails it.
[[noreturn]] void notJson(simdjson::error_code error) {
    throw JsonFormatError({}, std::string("not valid JSON: ") + simdjson::error_message(error));
}

// Nesting past the limit: a row that meets it is left out of its list; anywhere else it refuses the
// text as any other JsonFormatError does.
class NestedTooDeep final : public JsonFormatError {
public:
    NestedTooDeep()
        : JsonFormatError({}, "not valid JSON: nested deeper than " + std::to_string(kMaxRecordDepth) +
                                  " levels") {}
};

template <typename T>
T ok(simdjson::simdjson_result<T>&& result) {
    T value{};
    if (const auto error = std::move(result).get(value))
        notJson(error);
    return value;
}

// Whether `text` holds a backslash, looked for a word at a time: most texts are short and hold none.
bool hasBackslash(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        word ^= kOnes * std::uint64_t('\\');
        // Non-zero exactly when a byte of the word is zero, that is, was a backslash.
        if (((word - kOnes) & ~word & kHighs) != 0)
            return true;
    }
    for (; i < text.size(); ++i) {
        if (text[i] == '\\')
            return true;
    }
    return false;
}

// A string value's text. Without an escape it is read where it lies in the text (whose UTF-8 the
// parser has checked), sparing the copy the parser's unescaping makes; the view lives as long as
// the read. The value must be a string.
std::string_view stringOf(sj::value& value) {
    // The token is the quoted text, maybe followed by spaces.
    const std::string_view token = value.raw_json_token();
    const std::string_view plain = token.substr(1, token.find_last_of('"') - 1);
    if (hasBackslash(plain))
        return ok(value.get_string());
    (void)ok(value.get_raw_json_string());
    return plain;
}

// A member's key, likewise read in place unless it holds an escape.
std::string_view keyOf(sj::field& field) {
    const char* const raw = field.key().raw();
    const char* end = raw;
    while (*end != '"' && *end != '\\')
        ++end;
    if (*end == '"')
        return {raw, std::size_t(end - raw)};
    return ok(field.unescaped_key());
}

void enter(int depth) {
    if (depth > kMaxRecordDepth)
        throw NestedTooDeep();
}

// The level at which a list's rows begin: counted from here, a row reaches kMaxRecordDepth exactly
// when it nests past kMaxJsonRowDepth, as parseJsonRows leaves rows out.
constexpr int kRowLevel = kMaxRecordDepth - kMaxJsonRowDepth + 1;

// The type names the strict reads put in their messages.
const char* typeName(sj::json_type type) {
    switch (type) {
    case sj::json_type::array:
        return "array";
    case sj::json_type::object:
        return "object";
    case sj::json_type::number:
        return "number";
    case sj::json_type::string:
        return "string";
    case sj::json_type::boolean:
        return "boolean";
    case sj::json_type::null:
        break;
    }
    return "null";
}

// A number told apart as the document reader tells it: non-negative integers unsigned, negative ones
// signed, integers past 64 bits and everything with a fraction or exponent real.
struct Number {
    enum class Kind { Signed, Unsigned, Real } kind = Kind::Real;
    std::int64_t whole = 0;
    std::uint64_t unsignedWhole = 0;
    double real = 0;

    [[nodiscard]] double asDouble() const {
        switch (kind) {
        case Kind::Signed:
            return double(whole);
        case Kind::Unsigned:
            return double(unsignedWhole);
        case Kind::Real:
            break;
        }
        return real;
    }
    [[nodiscard]] Json toJson() const {
        switch (kind) {
        case Kind::Signed:
            return Json(whole);
        case Kind::Unsigned:
            return Json(unsignedWhole);
        case Kind::Real:
            break;
        }
        return Json(real);
    }
};

Number readNumber(sj::value& value) {
    const sj::number_type type = ok(value.get_number_type());
    Number n;
    if (type == sj::number_type::signed_integer) {
        std::int64_t whole = 0;
        if (!value.get_int64().get(whole)) {
            if (whole < 0) {
                n.kind = Number::Kind::Signed;
                n.whole = whole;
            } else {
                n.kind = Number::Kind::Unsigned;
                n.unsignedWhole = std::uint64_t(whole);
            }
            return n;
        }
    } else if (type == sj::number_type::unsigned_integer) {
        std::uint64_t whole = 0;
        if (!value.get_uint64().get(whole)) {
            n.kind = Number::Kind::Unsigned;
            n.unsignedWhole = whole;
            return n;
        }
    }
    // Out of range for a double (1e400) is refused by the parser here, as by parseJson.
    n.real = ok(value.get_double());
    return n;
}

// A number as Number::asDouble gives it, parsed once: the parser's nearest double of a whole number
// within 64 bits is the double of that number, so only a negative zero is told apart (a whole -0 is
// +0 there, a real -0.0 keeps its sign).
double realOf(sj::value& value) {
    const char* const text = value.raw_json_token().data();
    double real = 0;
    if (value.get_double().get(real))
        return readNumber(value).asDouble();
    if (real == 0 && std::signbit(real)) {
        // The token lies in the padded text and a number is followed by more of it.
        const char* end = text + 1;
        while (*end >= '0' && *end <= '9')
            ++end;
        if (*end != '.' && *end != 'e' && *end != 'E')
            return 0.0;
    }
    return real;
}

Json toJson(sj::value& value, int depth);

// An object value's members in their order, each as a document; the value must be an object.
std::vector<std::pair<std::string, Json>> objectMembers(sj::value& value, int depth) {
    enter(depth);
    std::vector<std::pair<std::string, Json>> members;
    for (auto member : ok(value.get_object())) {
        sj::field field = ok(std::move(member));
        const std::string_view key = keyOf(field);
        members.emplace_back(std::string(key), toJson(field.value(), depth + 1));
    }
    return members;
}

// Reads and checks a value nothing keeps, so that a fault anywhere refuses the text as parseJson does.
void skipValue(sj::value& value, int depth) {
    switch (ok(value.type())) {
    case sj::json_type::array: {
        enter(depth);
        for (auto item : ok(value.get_array())) {
            sj::value v = ok(std::move(item));
            skipValue(v, depth + 1);
        }
        break;
    }
    case sj::json_type::object: {
        enter(depth);
        for (auto member : ok(value.get_object())) {
            sj::field field = ok(std::move(member));
            (void)keyOf(field);
            skipValue(field.value(), depth + 1);
        }
        break;
    }
    case sj::json_type::number:
        (void)readNumber(value);
        break;
    case sj::json_type::string:
        (void)stringOf(value);
        break;
    case sj::json_type::boolean:
        (void)ok(value.get_bool());
        break;
    case sj::json_type::null:
        if (!ok(value.is_null()))
            notJson(simdjson::N_ATOM_ERROR);
        break;
    }
}

// The members of the objects being read, one list per nesting level, kept from one object to the
// next: a list of thousands of objects then grows no member list member by member.
std::vector<std::pair<std::string, Json>>& memberScratch(int depth) {
    thread_local std::array<std::vector<std::pair<std::string, Json>>, kMaxRecordDepth + 2> levels;
    return levels.at(std::size_t(depth));
}

Json toJson(sj::value& value, int depth) {
    switch (ok(value.type())) {
    case sj::json_type::array: {
        enter(depth);
        Json out = Json::array();
        sj::array list = ok(value.get_array());
        // Counted first (a quick walk over the parser's index), so a long list is not grown and moved.
        if (std::size_t count = 0; !list.count_elements().get(count))
            out.get_ref<Json::array_t&>().reserve(count);
        for (auto item : list) {
            sj::value v = ok(std::move(item));
            out.push_back(toJson(v, depth + 1));
        }
        return out;
    }
    case sj::json_type::object: {
        enter(depth);
        std::vector<std::pair<std::string, Json>>& members = memberScratch(depth);
        members.clear();
        for (auto member : ok(value.get_object())) {
            sj::field field = ok(std::move(member));
            const std::string_view key = keyOf(field);
            Json item = toJson(field.value(), depth + 1);
            members.emplace_back(std::string(key), std::move(item));
        }
        // A repeated member keeps its first place and its last value, as the document reader does.
        Json out = json::objectOf(std::move(members));
        members.clear();
        return out;
    }
    case sj::json_type::number:
        return readNumber(value).toJson();
    case sj::json_type::string:
        return Json(std::string(stringOf(value)));
    case sj::json_type::boolean:
        return Json(ok(value.get_bool()));
    case sj::json_type::null:
        if (!ok(value.is_null()))
            notJson(simdjson::N_ATOM_ERROR);
        break;
    }
    return Json(nullptr);
}

// The refusals of one row, kept by the position of the member in the record's reading order: the
// row reports the one its fromJson would have thrown first, and a repeated member's later value
// replaces an earlier refusal as the later value replaces the earlier in a parsed document.
class RowFaults {
public:
    void add(int field, JsonFormatError fault) {
        clear(field);
        m_faults.emplace_back(field, std::move(fault));
    }
    void clear(int field) {
        if (!m_faults.empty())
            std::erase_if(m_faults, [&](const auto& f) { return f.first == field; });
    }
    [[nodiscard]] bool empty() const { return m_faults.empty(); }
    [[nodiscard]] bool has(int field) const {
        return std::any_of(m_faults.begin(), m_faults.end(), [&](const auto& f) { return f.first == field; });
    }
    [[nodiscard]] const JsonFormatError& first() const {
        return std::min_element(m_faults.begin(), m_faults.end(),
                                [](const auto& a, const auto& b) { return a.first < b.first; })
            ->second;
    }

private:
    std::vector<std::pair<int, JsonFormatError>> m_faults;
};

JsonFormatError wrongType(std::string_view key, const char* wanted, sj::json_type got) {
    return JsonFormatError(std::string(key), std::string("expected ") + wanted + ", got " + typeName(got));
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Short texts that repeat across a collection (categories, currencies, steels, materials, dates)
// are made once per read and shared by every record that holds them.
class Interner {
public:
    const QString& text(std::string_view utf8) {
        auto [it, added] = m_texts.try_emplace(utf8);
        if (added)
            it->second = fromUtf8(utf8);
        return it->second;
    }
    const QString& category(std::string_view utf8) {
        auto [it, added] = m_categories.try_emplace(utf8);
        if (added)
            it->second = normalizeEdcCategory(std::optional<QString>(fromUtf8(utf8)));
        return it->second;
    }

    // Label names repeat across a collection too.
    const QString& labelOrderKey(const QString& name) {
        auto [it, added] = m_orderKeys.try_emplace(name);
        if (added)
            it->second = dadav::labelOrderKey(name);
        return it->second;
    }

private:
    struct Hash {
        std::size_t operator()(const QString& text) const { return qHash(text); }
    };
    // The views point into the text or the parser's buffer, which live as long as the read.
    std::unordered_map<std::string_view, QString> m_texts;
    std::unordered_map<std::string_view, QString> m_categories;
    // Node-based: the join keeps pointers to its keys while it places a row's labels.
    std::unordered_map<QString, QString, Hash> m_orderKeys;
};

// One object's text members as KnifeLabel::fromJson reads them.
struct LabelFields {
    static constexpr int kId = 0, kName = 1, kColor = 2;
};

void readLabel(sj::object object, KnifeLabel& label, RowFaults& faults, Interner& interner, int depth) {
    bool hasId = false;
    for (auto member : object) {
        sj::field field = ok(std::move(member));
        const std::string_view key = keyOf(field);
        sj::value& value = field.value();
        const int index = key == "id"      ? LabelFields::kId
                          : key == "name"  ? LabelFields::kName
                          : key == "color" ? LabelFields::kColor
                                           : -1;
        if (index < 0) {
            skipValue(value, depth + 1);
            continue;
        }
        const sj::json_type type = ok(value.type());
        if (type == sj::json_type::string) {
            const QString& text = interner.text(stringOf(value));
            faults.clear(index);
            if (index == LabelFields::kId) {
                label.id = text;
                hasId = true;
            } else if (index == LabelFields::kName) {
                label.name = text;
            } else {
                label.color = text;
            }
        } else if (type == sj::json_type::null) {
            skipValue(value, depth + 1);
            faults.clear(index);
            if (index == LabelFields::kId)
                hasId = false;
            else if (index == LabelFields::kName)
                label.name.clear();
            else
                label.color = QStringLiteral("slate");
        } else {
            skipValue(value, depth + 1);
            faults.add(index, wrongType(key, "text or null", type));
        }
    }
    if (!hasId && !faults.has(LabelFields::kId))
        faults.add(LabelFields::kId, JsonFormatError("id", "expected text, got null"));
}

// How a Knife member is read; each kind keeps the rule of the strict read fromJson uses for it.
enum class Kind : std::uint8_t {
    RequiredText, // json::text
    Text,         // json::textOrNull
    TextOrEmpty,  // textOrNull(...).value_or("")
    Currency,     // textOrNull(...).value_or("USD")
    Category,     // normalizeEdcCategory of any value
    Number,       // json::numberOrNull
    Whole,        // records::truncatedWholeOrNull
    Quantity,     // truncatedWholeOrNull(...).value_or(1)
    Flag,         // json::flag
    FlagOrNull,   // records::flagOrNull
    Opener,       // coerceTextArray
    Tags,         // records::textFormList
    Labels,       // the knife_labels join
    Specs,        // records::objectOrEmpty
};

struct Field {
    std::string_view key;
    Kind kind = Kind::Text;
    bool shared = false; // a short text that repeats across a collection
    QString Knife::*text = nullptr;
    std::optional<QString> Knife::*optionalText = nullptr;
    std::optional<double> Knife::*number = nullptr;
    std::optional<std::int64_t> Knife::*whole = nullptr;
    bool Knife::*flag = nullptr;
    std::optional<bool> Knife::*optionalFlag = nullptr;
};

constexpr Field text(std::string_view key, std::optional<QString> Knife::*m, bool shared = false) {
    return {.key = key, .kind = Kind::Text, .shared = shared, .optionalText = m};
}
constexpr Field number(std::string_view key, std::optional<double> Knife::*m) {
    return {.key = key, .kind = Kind::Number, .number = m};
}
constexpr Field whole(std::string_view key, std::optional<std::int64_t> Knife::*m) {
    return {.key = key, .kind = Kind::Whole, .whole = m};
}
constexpr Field flag(std::string_view key, bool Knife::*m) {
    return {.key = key, .kind = Kind::Flag, .flag = m};
}

// In the order Knife::fromJson reads them: a row with several faults reports the first of these.
constexpr Field kFields[] = {
    {.key = "id", .kind = Kind::RequiredText, .text = &Knife::id},
    {.key = "user_id", .kind = Kind::RequiredText, .shared = true, .text = &Knife::userId},
    text("sub_vault_id", &Knife::subVaultId, true),
    {.key = "category", .kind = Kind::Category, .text = &Knife::category},
    {.key = "brand", .kind = Kind::TextOrEmpty, .shared = true, .text = &Knife::brand},
    {.key = "model", .kind = Kind::TextOrEmpty, .text = &Knife::model},
    {.key = "blade_steel", .kind = Kind::TextOrEmpty, .shared = true, .text = &Knife::bladeSteel},
    text("variant", &Knife::variant, true),
    text("serial_number", &Knife::serialNumber),
    whole("year_of_make", &Knife::yearOfMake),
    text("blade_shape", &Knife::bladeShape, true),
    number("blade_length_mm", &Knife::bladeLengthMm),
    number("blade_thickness_mm", &Knife::bladeThicknessMm),
    text("blade_grind", &Knife::bladeGrind, true),
    text("handle_material", &Knife::handleMaterial, true),
    number("handle_length_mm", &Knife::handleLengthMm),
    number("weight_g", &Knife::weightG),
    text("blade_finish", &Knife::bladeFinish, true),
    text("blade_color", &Knife::bladeColor, true),
    text("scale_color", &Knife::scaleColor, true),
    text("damascus_pattern", &Knife::damascusPattern, true),
    text("pocket_clip", &Knife::pocketClip, true),
    text("clip_material", &Knife::clipMaterial, true),
    text("backspacer_material", &Knife::backspacerMaterial, true),
    text("pivot_collar_material", &Knife::pivotCollarMaterial, true),
    text("inlay_material", &Knife::inlayMaterial, true),
    text("lock_type", &Knife::lockType, true),
    {.key = "opener", .kind = Kind::Opener, .optionalText = &Knife::opener},
    text("bearings", &Knife::bearings, true),
    text("condition", &Knife::condition, true),
    flag("has_box", &Knife::hasBox),
    text("box_condition", &Knife::boxCondition, true),
    {.key = "quantity", .kind = Kind::Quantity, .whole = nullptr},
    number("purchase_price", &Knife::purchasePrice),
    number("shipping_cost", &Knife::shippingCost),
    number("tax_paid", &Knife::taxPaid),
    number("msrp", &Knife::msrp),
    {.key = "purchase_currency", .kind = Kind::Currency, .shared = true, .text = &Knife::purchaseCurrency},
    text("acquired_date", &Knife::acquiredDate, true),
    text("acquired_from", &Knife::acquiredFrom, true),
    whole("inventory_no", &Knife::inventoryNo),
    text("label_code", &Knife::labelCode, true),
    text("reference_number", &Knife::referenceNumber),
    text("receipt_url", &Knife::receiptUrl),
    text("source_url", &Knife::sourceUrl),
    text("sold_at", &Knife::soldAt),
    number("sold_price", &Knife::soldPrice),
    text("sold_currency", &Knife::soldCurrency, true),
    text("sold_to", &Knife::soldTo, true),
    text("sold_via", &Knife::soldVia, true),
    number("sold_fees", &Knife::soldFees),
    number("sold_shipping", &Knife::soldShipping),
    text("sold_notes", &Knife::soldNotes),
    text("for_sale_at", &Knife::forSaleAt),
    number("ask_price", &Knife::askPrice),
    text("ask_currency", &Knife::askCurrency, true),
    text("ask_kind", &Knife::askKind, true),
    text("ask_note", &Knife::askNote),
    text("provenance_item_id", &Knife::provenanceItemId),
    text("best_in_show_week", &Knife::bestInShowWeek, true),
    text("value_source", &Knife::valueSource, true),
    number("current_value", &Knife::currentValue),
    number("current_value_low", &Knife::currentValueLow),
    number("current_value_high", &Knife::currentValueHigh),
    whole("value_sample_size", &Knife::valueSampleSize),
    text("value_updated_at", &Knife::valueUpdatedAt, true),
    number("retail_price", &Knife::retailPrice),
    text("notes", &Knife::notes),
    whole("rating_price", &Knife::ratingPrice),
    whole("rating_value", &Knife::ratingValue),
    whole("rating_quality", &Knife::ratingQuality),
    flag("ratings_public", &Knife::ratingsPublic),
    {.key = "tags", .kind = Kind::Tags},
    {.key = "knife_labels", .kind = Kind::Labels},
    flag("is_favorite", &Knife::isFavorite),
    flag("is_archived", &Knife::isArchived),
    flag("exclude_from_leaderboard", &Knife::excludeFromLeaderboard),
    {.key = "showcase_hidden", .kind = Kind::FlagOrNull, .optionalFlag = &Knife::showcaseHidden},
    text("public_note", &Knife::publicNote),
    text("cover_image_url", &Knife::coverImageUrl),
    flag("cover_image_shareable", &Knife::coverImageShareable),
    text("enriched_at", &Knife::enrichedAt),
    text("created_at", &Knife::createdAt),
    text("updated_at", &Knife::updatedAt),
    {.key = "specs", .kind = Kind::Specs},
};
constexpr int kFieldCount = int(std::size(kFields));
constexpr int kIdField = 0;
constexpr int kUserIdField = 1;
// Texts longer than this are rarely repeated (notes, addresses) and are not worth a lookup.
constexpr std::size_t kSharedTextLimit = 48;

// Equal texts, compared in words: keys and short values are compared more often than anything else.
bool sameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const auto word = [](const char* p) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (word(a.data() + i) != word(b.data() + i))
                return false;
        return word(a.data() + n - 8) == word(b.data() + n - 8);
    }
    return std::memcmp(a.data(), b.data(), n) == 0;
}

// A known key and its closing quote in words, for comparing with a key where it lies.
struct KeyWords {
    std::array<std::uint64_t, 4> words{};
    std::uint64_t lastMask = 0; // the bytes of the last word that belong to the key
    std::size_t last = 0;
};

constexpr KeyWords keyWords(std::string_view key) {
    KeyWords out;
    const std::size_t length = key.size() + 1;
    out.last = (length - 1) / 8;
    for (std::size_t w = 0; w <= out.last; ++w) {
        std::array<char, 8> bytes{};
        std::array<unsigned char, 8> mask{};
        for (std::size_t b = 0; b < 8 && w * 8 + b < length; ++b) {
            bytes[b] = w * 8 + b < key.size() ? key[w * 8 + b] : '"';
            mask[b] = 0xff;
        }
        out.words[w] = std::bit_cast<std::uint64_t>(bytes);
        out.lastMask = std::bit_cast<std::uint64_t>(mask);
    }
    return out;
}

constexpr auto kKeyWords = [] {
    std::array<KeyWords, kFieldCount> all{};
    for (int i = 0; i < kFieldCount; ++i)
        all[std::size_t(i)] = keyWords(kFields[i].key);
    return all;
}();

// Whether the key of `field` is the plain key of field `index`. The text after a key's opening quote
// holds at least the closing quote, a colon, a value and the parser's padding, so reading the word
// that holds a known key's closing quote stays inside it.
bool keyIs(int index, sj::field& field) {
    const char* const raw = field.key().raw();
    const KeyWords& known = kKeyWords[std::size_t(index)];
    const auto word = [&](std::size_t w) {
        std::uint64_t value = 0;
        std::memcpy(&value, raw + 8 * w, sizeof value);
        return value;
    };
    for (std::size_t w = 0; w < known.last; ++w) {
        if (word(w) != known.words[w])
            return false;
    }
    return ((word(known.last) ^ known.words[known.last]) & known.lastMask) == 0;
}

// The fields by the length of their keys: a key is compared only with the few as long as it, and
// with those only when the first bytes match.
class FieldIndex {
public:
    FieldIndex() {
        for (const Field& field : kFields)
            ++m_start[field.key.size() + 1];
        for (std::size_t length = 1; length < m_start.size(); ++length)
            m_start[length] += m_start[length - 1];
        std::array<std::uint8_t, kLongest + 1> filled = {};
        for (int i = 0; i < kFieldCount; ++i) {
            const std::size_t length = kFields[i].key.size();
            m_order[std::size_t(m_start[length] + filled[length]++)] = std::uint8_t(i);
        }
    }

    [[nodiscard]] int find(std::string_view key) const {
        if (key.size() > kLongest)
            return -1;
        for (int i = m_start[key.size()]; i < m_start[key.size() + 1]; ++i) {
            const std::string_view known = kFields[m_order[std::size_t(i)]].key;
            if (known.front() == key.front() && known.back() == key.back() && sameText(known, key))
                return m_order[std::size_t(i)];
        }
        return -1;
    }

private:
    static constexpr std::size_t kLongest = [] {
        std::size_t longest = 0;
        for (const Field& field : kFields)
            longest = std::max(longest, field.key.size());
        return longest;
    }();
    // keyIs reads a known key and the word that holds its closing quote where a key begins.
    static_assert(kLongest + 8 < simdjson::SIMDJSON_PADDING);
    static_assert(kLongest + 1 <= 8 * std::tuple_size_v<decltype(KeyWords::words)>);
    std::array<std::uint8_t, kFieldCount> m_order = {};
    // Where each length's fields begin in m_order; one past the longest marks the end.
    std::array<int, kLongest + 2> m_start = {};
};

const FieldIndex& fieldIndex() {
    static const FieldIndex index;
    return index;
}

// Reads Knife rows. Rows of one answer list their members in the same order, so the member after
// the last one is guessed first and the table is asked only when the guess misses.
class KnifeReader {
public:
    explicit KnifeReader(Interner& interner)
        : m_interner(interner) {
        m_next.fill(-1);
    }

    // Reads the members of `object` over `knife`; faults of types go to `faults`, text the parser
    // refuses throws. `end` is that of the text parsed, when the reader may compare a member's text
    // with the row before's in place.
    void read(sj::object object, Knife& knife, RowFaults& faults, int depth, bool requireIds,
              const char* end = nullptr) {
        m_textEnd = end;
        try {
            readMembers(object, knife, faults, depth, requireIds);
        } catch (...) {
            // A row left out for its depth is still named by its id.
            placeUnique(knife);
            throw;
        }
        placeUnique(knife);
    }

private:
    void readMembers(sj::object object, Knife& knife, RowFaults& faults, int depth, bool requireIds) {
        bool hasId = false;
        bool hasUserId = false;
        int previous = kFieldCount;
        for (auto member : object) {
            sj::field f = ok(std::move(member));
            // The guessed key is compared where the key lies, closing quote included, before anything
            // looks for the key's end: a plain key followed by its quote is the whole key.
            int index = m_next[std::size_t(previous)];
            if (index < 0 || !keyIs(index, f)) {
                index = fieldIndex().find(keyOf(f));
                if (index >= 0)
                    m_next[std::size_t(previous)] = std::int16_t(index);
            }
            if (index < 0) {
                skipValue(f.value(), depth + 1);
                continue;
            }
            previous = index;
            const bool isText = readField(index, f.value(), knife, faults, depth + 1);
            if (index == kIdField)
                hasId = isText;
            else if (index == kUserIdField)
                hasUserId = isText;
        }
        if (requireIds) {
            if (!hasId && !faults.has(kIdField))
                faults.add(kIdField, JsonFormatError("id", "expected text, got null"));
            if (!hasUserId && !faults.has(kUserIdField))
                faults.add(kUserIdField, JsonFormatError("user_id", "expected text, got null"));
        }
    }

    QString textOf(std::string_view utf8, bool shared) {
        return shared && utf8.size() <= kSharedTextLimit ? m_interner.text(utf8) : fromUtf8(utf8);
    }

    // A member's text (or category), compared first with the same member's in the row before: rows
    // of a collection often repeat it, comparing is cheaper than the interner's hash, and an equal
    // text shares the one before's storage. Texts that differ mostly differ in length.
    // A text that repeats less, compared with the row before's too until it has missed a few rows in
    // a row: then the member's texts are taken as unique for the rest of the read, and made without
    // the comparison and the counting a kept copy costs.
    QString unshared(int index, std::string_view utf8) {
        std::uint8_t& misses = m_misses[std::size_t(index)];
        if (misses >= kMissesToStop)
            return fromUtf8(utf8);
        const auto& [lastUtf8, last] = m_last[std::size_t(index)];
        const bool again = lastUtf8.data() != nullptr && sameText(lastUtf8, utf8);
        misses = again ? 0 : misses + 1;
        return again ? last : repeated(index, utf8, fromUtf8);
    }

    template <typename Intern>
    const QString& repeated(int index, std::string_view utf8, Intern intern) {
        auto& [lastUtf8, last] = m_last[std::size_t(index)];
        if (lastUtf8.data() == nullptr || !sameText(lastUtf8, utf8)) {
            last = intern(utf8);
            lastUtf8 = utf8;
        }
        return last;
    }

    // Returns whether the value was a text (the required ids need one).
    bool readField(int index, sj::value& value, Knife& k, RowFaults& faults, int depth) {
        const Field& field = kFields[index];
        const sj::json_type type = ok(value.type());
        const auto refuse = [&](const char* wanted) {
            skipValue(value, depth);
            faults.add(index, wrongType(field.key, wanted, type));
            return false;
        };
        const bool isNull = type == sj::json_type::null;
        if (isNull)
            skipValue(value, depth);
        switch (field.kind) {
        case Kind::RequiredText:
        case Kind::Text:
        case Kind::TextOrEmpty:
        case Kind::Currency: {
            if (!isNull && type != sj::json_type::string)
                return refuse("text or null");
            faults.clear(index);
            if (m_isUnique[std::size_t(index)])
                dropUnique(index);
            if (isNull) {
                if (field.kind == Kind::Text)
                    (k.*field.optionalText).reset();
                else if (field.kind == Kind::Currency)
                    k.*field.text = QStringLiteral("USD");
                else
                    k.*field.text = QString();
                return false;
            }
            const std::string_view utf8 = stringOf(value);
            const bool interned = field.shared && utf8.size() <= kSharedTextLimit;
            if (!interned && m_misses[std::size_t(index)] >= kMissesToStop && !utf8.empty() &&
                isAscii(utf8)) {
                m_unique.push_back({index, utf8});
                m_isUnique[std::size_t(index)] = true;
                return true;
            }
            QString text = interned
                               ? repeated(index, utf8, [&](std::string_view t) { return m_interner.text(t); })
                               : unshared(index, utf8);
            if (field.kind == Kind::Text)
                k.*field.optionalText = std::move(text);
            else
                k.*field.text = std::move(text);
            return true;
        }
        case Kind::Category:
            if (isNull)
                k.category = QStringLiteral("knife");
            else if (type == sj::json_type::string)
                k.category = repeated(index, stringOf(value),
                                      [&](std::string_view t) { return m_interner.category(t); });
            else
                k.category = normalizeEdcCategory(toJson(value, depth));
            return false;
        case Kind::Number:
            if (!isNull && type != sj::json_type::number)
                return refuse("a number or null");
            faults.clear(index);
            if (isNull)
                (k.*field.number).reset();
            else
                k.*field.number = realOf(value);
            return false;
        case Kind::Whole:
        case Kind::Quantity: {
            if (!isNull && type != sj::json_type::number)
                return refuse("a number or null");
            std::optional<std::int64_t> quantity;
            std::optional<std::int64_t>& target = field.kind == Kind::Whole ? k.*field.whole : quantity;
            faults.clear(index);
            std::int64_t plain = 0;
            if (isNull) {
                target.reset();
            } else if (!value.get_int64().get(plain)) {
                // The common case, read once: a whole number within range.
                target = plain;
            } else if (const auto read = truncatedWhole(readNumber(value))) {
                target = *read;
            } else {
                faults.add(index, JsonFormatError(std::string(field.key), "whole number out of range"));
                return false;
            }
            if (field.kind == Kind::Quantity)
                k.quantity = quantity.value_or(1);
            return false;
        }
        case Kind::Flag:
        case Kind::FlagOrNull:
            if (!isNull && type != sj::json_type::boolean)
                return refuse(field.kind == Kind::Flag ? "a bool" : "a bool or null");
            faults.clear(index);
            if (field.kind == Kind::Flag)
                k.*field.flag = !isNull && ok(value.get_bool());
            else if (isNull)
                (k.*field.optionalFlag).reset();
            else
                k.*field.optionalFlag = ok(value.get_bool());
            return false;
        case Kind::Opener:
            if (isNull)
                k.opener.reset();
            else
                k.opener = readOpener(value, depth);
            return false;
        case Kind::Tags:
            if (!isNull && type != sj::json_type::array)
                return refuse("a list");
            faults.clear(index);
            k.tags.clear();
            if (!isNull)
                readTags(value, k.tags, depth);
            return false;
        case Kind::Labels:
            faults.clear(index);
            if (type == sj::json_type::array)
                readLabels(value, k.labels, index, faults, depth);
            else if (!isNull)
                skipValue(value, depth);
            if (type != sj::json_type::array)
                k.labels.clear();
            return false;
        case Kind::Specs: {
            // Most items have no specs: an empty object stays the one the record was made with.
            std::vector<std::pair<std::string, Json>> members;
            if (type == sj::json_type::object)
                members = objectMembers(value, depth);
            else if (!isNull)
                skipValue(value, depth);
            if (!members.empty() || !k.specs.is_object() || !k.specs.empty())
                k.specs = json::objectOf(std::move(members));
            return false;
        }
        }
        return false;
    }

    static std::optional<std::int64_t> truncatedWhole(const Number& n) {
        switch (n.kind) {
        case Number::Kind::Signed:
            return n.whole;
        case Number::Kind::Unsigned:
            if (n.unsignedWhole > std::uint64_t(INT64_MAX))
                return std::nullopt;
            return std::int64_t(n.unsignedWhole);
        case Number::Kind::Real:
            break;
        }
        const double d = std::trunc(n.real);
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(d);
    }

    // Rows of a collection often hold the same lists (openers, tags, labels). A list written as the
    // row before's was (that one read and checked whole, without a fault) reads as it did: it is
    // passed over, not read again. The text compared begins where the list does, and its brackets
    // and quotes fall where the one before's did, so it ends where that one ended.
    bool passedAsBefore(sj::value& value, const char* start, std::string_view before) {
        if (before.empty() || m_textEnd == nullptr || std::size_t(m_textEnd - start) < before.size() ||
            std::memcmp(start, before.data(), before.size()) != 0)
            return false;
        (void)ok(ok(value.get_array()).raw_json());
        return true;
    }

    // The text of the list just read from `start`, up to the token after it; none when not known.
    std::string_view listText(sj::value& value, const char* start) const {
        const char* end = nullptr;
        if (m_textEnd == nullptr || value.current_location().get(end) || end <= start || end > m_textEnd)
            return {};
        return {start, std::size_t(end - start)};
    }

    // A list of texts joins its trimmed, non-empty names; anything else goes the general way.
    std::optional<QString> readOpener(sj::value& value, int depth) {
        if (ok(value.type()) != sj::json_type::array) {
            if (ok(value.type()) == sj::json_type::string) {
                const QString text = fromUtf8(stringOf(value)).trimmed();
                return text.isEmpty() ? std::nullopt : std::optional(text);
            }
            return coerceTextArray(toJson(value, depth));
        }
        const char* const start = value.raw_json_token().data();
        if (passedAsBefore(value, start, m_openerText))
            return m_openerRead;
        m_openerText = {};
        m_openerRead = readOpenerList(value, depth);
        m_openerText = listText(value, start);
        return m_openerRead;
    }

    std::optional<QString> readOpenerList(sj::value& value, int depth) {
        enter(depth);
        Json general;
        QVarLengthArray<QString, 8> names;
        for (auto item : ok(value.get_array())) {
            sj::value v = ok(std::move(item));
            if (general.is_null() && ok(v.type()) == sj::json_type::string) {
                QString name = textOf(stringOf(v), true).trimmed();
                if (!name.isEmpty())
                    names.append(std::move(name));
                continue;
            }
            if (general.is_null()) {
                general = Json::array();
                for (const QString& name : names)
                    general.push_back(name.toStdString());
            }
            general.push_back(toJson(v, depth + 1));
        }
        if (!general.is_null())
            return coerceTextArray(general);
        if (names.isEmpty())
            return std::nullopt;
        if (names.size() == 1)
            return names.front();
        // The same names as the row before join to the same text, shared.
        if (!std::equal(names.begin(), names.end(), m_lastOpenerNames.begin(), m_lastOpenerNames.end())) {
            m_lastOpenerNames = names;
            qsizetype length = 2 * (names.size() - 1);
            for (const QString& name : names)
                length += name.size();
            m_lastOpener = QString();
            m_lastOpener.reserve(length);
            for (const QString& name : names) {
                if (!m_lastOpener.isEmpty())
                    m_lastOpener += QLatin1StringView(", ");
                m_lastOpener += name;
            }
        }
        return m_lastOpener;
    }

    void readTags(sj::value& value, QStringList& tags, int depth) {
        const char* const start = value.raw_json_token().data();
        if (!passedAsBefore(value, start, m_tagsText)) {
            m_tagsText = {};
            readTagList(value, depth);
            m_tagsText = listText(value, start);
        }
        tags = m_lastTags;
    }

    // Reads into m_lastTags.
    void readTagList(sj::value& value, int depth) {
        enter(depth);
        QVarLengthArray<QString, 8> read;
        for (auto item : ok(value.get_array())) {
            sj::value v = ok(std::move(item));
            if (ok(v.type()) == sj::json_type::string)
                read.append(textOf(stringOf(v), true));
            else
                read.append(records::jsonTextForm(toJson(v, depth + 1)));
        }
        // The same tags as the row before share its list.
        if (!std::equal(read.begin(), read.end(), m_lastTags.begin(), m_lastTags.end()))
            m_lastTags =
                QStringList(std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }

    void readLabels(sj::value& value, std::vector<KnifeLabel>& labels, int index, RowFaults& faults,
                    int depth) {
        const char* const start = value.raw_json_token().data();
        if (passedAsBefore(value, start, m_lastJoin)) {
            labels = m_lastLabels;
            return;
        }
        m_lastJoin = {};
        labels.clear();
        readLabelJoin(value, labels, index, faults, depth);
        if (faults.has(index))
            return;
        m_lastJoin = listText(value, start);
        m_lastLabels = labels;
    }

    void readLabelJoin(sj::value& value, std::vector<KnifeLabel>& labels, int index, RowFaults& faults,
                       int depth) {
        enter(depth);
        bool failed = false;
        QVarLengthArray<const QString*, 8> keys;
        QVarLengthArray<KnifeLabel, 8> placed;
        for (auto item : ok(value.get_array())) {
            sj::value link = ok(std::move(item));
            if (failed || ok(link.type()) != sj::json_type::object) {
                skipValue(link, depth + 1);
                continue;
            }
            enter(depth + 1);
            // The last "labels" member of a link counts; a link without an object there is skipped.
            std::optional<KnifeLabel> label;
            std::optional<JsonFormatError> fault;
            for (auto member : ok(link.get_object())) {
                sj::field f = ok(std::move(member));
                const std::string_view key = keyOf(f);
                sj::value& inner = f.value();
                if (key != "labels" || ok(inner.type()) != sj::json_type::object) {
                    if (key == "labels") {
                        label.reset();
                        fault.reset();
                    }
                    skipValue(inner, depth + 2);
                    continue;
                }
                enter(depth + 2);
                KnifeLabel read;
                RowFaults labelFaults;
                readLabel(ok(inner.get_object()), read, labelFaults, m_interner, depth + 2);
                label.reset();
                fault.reset();
                if (labelFaults.empty())
                    label = std::move(read);
                else
                    fault = labelFaults.first();
            }
            if (fault) {
                faults.add(index, *fault);
                failed = true;
            } else if (label) {
                // Placed in order as it comes, after its equals: the order sortLabelsByName gives.
                const QString* key = &m_interner.labelOrderKey(label->name);
                const auto at = std::upper_bound(keys.begin(), keys.end(), key,
                                                 [](const QString* a, const QString* b) { return *a < *b; });
                placed.insert(placed.begin() + (at - keys.begin()), std::move(*label));
                keys.insert(at, key);
            }
        }
        // Gathered first, so that the list is made once at its size.
        labels.assign(std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()));
    }

    // The texts of a row that repeat in no other row (ids, serial numbers, addresses) are held by one block
    // made at the row's end instead of one allocation each: a collection's read then makes and frees
    // a few blocks per row rather than one per member. Each text is a piece of the block, followed by
    // its own terminator; the block goes when the last of them goes. Plain ASCII only (the common
    // case), widened as it is copied in.
    struct UniqueText {
        int index = 0;
        std::string_view utf8;
    };

    static bool isAscii(std::string_view text) {
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        std::uint64_t seen = 0;
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            seen |= word;
        }
        for (; i < text.size(); ++i)
            seen |= std::uint8_t(text[i]);
        return (seen & kHighs) == 0;
    }

    // A later member of the same name replaces a text not yet placed.
    void dropUnique(int index) {
        m_isUnique[std::size_t(index)] = false;
        m_unique.erase(std::remove_if(m_unique.begin(), m_unique.end(),
                                      [&](const UniqueText& text) { return text.index == index; }),
                       m_unique.end());
    }

    void placeUnique(Knife& k) {
        if (m_unique.isEmpty())
            return;
        qsizetype total = -1;
        for (const UniqueText& text : std::as_const(m_unique))
            total += qsizetype(text.utf8.size()) + 1;
        QString block(total, Qt::Uninitialized);
        QString::DataPointer& whole = block.data_ptr();
        char16_t* at = whole.data();
        for (const UniqueText& text : std::as_const(m_unique)) {
            const auto length = qsizetype(text.utf8.size());
            std::transform(text.utf8.begin(), text.utf8.end(), at,
                           [](char c) { return char16_t(std::uint8_t(c)); });
            at[length] = u'\0';
            whole.d_ptr()->ref();
            QString piece(QString::DataPointer(whole.d_ptr(), at, length));
            const Field& field = kFields[text.index];
            if (field.kind == Kind::Text)
                k.*field.optionalText = std::move(piece);
            else
                k.*field.text = std::move(piece);
            m_isUnique[std::size_t(text.index)] = false;
            at += length + 1;
        }
        m_unique.clear();
    }

    Interner& m_interner;
    QVarLengthArray<UniqueText, 16> m_unique;
    std::array<bool, kFieldCount> m_isUnique{};
    std::array<std::int16_t, kFieldCount + 1> m_next{};
    // The views point into the text or the parser's buffer, which live as long as the read.
    std::array<std::pair<std::string_view, QString>, kFieldCount> m_last;
    static constexpr std::uint8_t kMissesToStop = 8;
    std::array<std::uint8_t, kFieldCount> m_misses{};
    const char* m_textEnd = nullptr;
    // The last lists read without a fault: their texts (up to the token after each) and records.
    std::string_view m_lastJoin;
    std::vector<KnifeLabel> m_lastLabels;
    std::string_view m_openerText;
    std::optional<QString> m_openerRead;
    std::string_view m_tagsText;
    QVarLengthArray<QString, 8> m_lastOpenerNames;
    QString m_lastOpener;
    QStringList m_lastTags;
};

// Checks a whole document that gives no records.
void skipRoot(sj::document& doc, sj::json_type type) {
    if (type == sj::json_type::array || type == sj::json_type::object) {
        sj::value root = ok(doc.get_value());
        skipValue(root, 1);
    } else if (type == sj::json_type::number) {
        (void)ok(doc.get_double());
    } else if (type == sj::json_type::string) {
        (void)ok(doc.get_string());
    } else if (type == sj::json_type::boolean) {
        (void)ok(doc.get_bool());
    } else if (!ok(doc.is_null())) {
        notJson(simdjson::N_ATOM_ERROR);
    }
}

// A location left after the root value is text past the document's end.
void expectEnd(sj::document& doc) {
    const char* rest = nullptr;
    if (!doc.current_location().get(rest))
        notJson(simdjson::TRAILING_CONTENT);
}

static_assert(kJsonTextPadding >= simdjson::SIMDJSON_PADDING);

// A parser and a padded copy of the text kept per thread from one read to the next: a list read then
// writes its index, its strings and its text into pages already in use instead of mapping fresh ones
// and freeing them at the end. A read that starts while another on the same thread holds them (none
// does today) makes its own. Text inside a buffer the thread declared padded (a cached file read
// whole) is parsed where it lies, without the copy.
class Parsing {
public:
    explicit Parsing(std::string_view text) {
        State& state = *m_claim.state;
        if (const std::size_t readable = PaddedJsonText::readableFrom(text)) {
            const simdjson::padded_string_view inPlace(text.data(), text.size(), readable);
            if (const auto error = state.parser.iterate(inPlace).get(m_doc))
                notJson(error);
            m_end = text.data() + text.size();
            return;
        }
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (state.capacity < needed) {
            state.text = std::make_unique_for_overwrite<char[]>(needed);
            state.capacity = needed;
        }
        std::memcpy(state.text.get(), text.data(), text.size());
        std::memset(state.text.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        const simdjson::padded_string_view padded(state.text.get(), text.size(), state.capacity);
        if (const auto error = state.parser.iterate(padded).get(m_doc))
            notJson(error);
        m_end = state.text.get() + text.size();
    }

    [[nodiscard]] sj::document& doc() { return m_doc; }
    // The end of the text the parser reads, which the document's views point into.
    [[nodiscard]] const char* end() const { return m_end; }

private:
    struct State {
        sj::parser parser;
        std::unique_ptr<char[]> text;
        std::size_t capacity = 0;
        bool busy = false;
    };
    // The thread's state while this read holds it, or a state of its own.
    struct Claim {
        Claim() {
            thread_local State kept;
            if (kept.busy) {
                owned = std::make_unique<State>();
                state = owned.get();
            } else {
                kept.busy = true;
                state = &kept;
            }
        }
        ~Claim() { state->busy = false; }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        std::unique_ptr<State> owned;
        State* state = nullptr;
    };

    Claim m_claim;
    sj::document m_doc;
    const char* m_end = nullptr;
};

// The object elements of a list document, read by `readRow(object, row, faults, level, end)` (`end`:
// that of the text parsed); other
// elements are checked and skipped. A row (or other element) nesting past kMaxJsonRowDepth is left out
// and appended to `skipped` (when given) without reading the rest of it, as parseJsonRows leaves it
// out. The first refused row fails the read once the rest of the text has been checked, so that text
// the parser refuses is reported as such wherever it lies.
template <typename Row, typename ReadRow>
std::vector<Row> readRows(std::string_view text, std::vector<SkippedJsonRow>* skipped, ReadRow readRow) {
    Parsing parsing(text);
    sj::document& doc = parsing.doc();
    std::vector<Row> rows;
    std::optional<JsonFormatError> refused;
    const sj::json_type type = ok(doc.type());
    if (type == sj::json_type::array) {
        enter(1);
        sj::array list = ok(doc.get_array());
        // Counting first is a quick walk over the parser's index and spares moving grown records.
        if (std::size_t count = 0; !list.count_elements().get(count))
            rows.reserve(count);
        std::size_t index = 0;
        for (auto item : list) {
            sj::value value = ok(std::move(item));
            bool reading = false;
            try {
                if (refused || ok(value.type()) != sj::json_type::object) {
                    skipValue(value, kRowLevel);
                } else {
                    enter(kRowLevel);
                    RowFaults faults;
                    reading = true;
                    readRow(ok(value.get_object()), rows.emplace_back(), faults, kRowLevel, parsing.end());
                    reading = false;
                    if (!faults.empty()) {
                        refused = faults.first();
                        rows.pop_back();
                    }
                }
            } catch (const NestedTooDeep&) {
                // Advancing the list skips what is left of the element.
                std::optional<std::string> id;
                if (reading) {
                    if (!rows.back().id.isEmpty())
                        id = rows.back().id.toStdString();
                    rows.pop_back();
                }
                if (skipped)
                    skipped->push_back(
                        {index, std::move(id),
                         "nested deeper than " + std::to_string(kMaxJsonRowDepth) + " levels"});
            }
            ++index;
        }
    } else {
        skipRoot(doc, type);
    }
    expectEnd(doc);
    if (refused)
        throw *refused;
    return rows;
}

void readPhoto(sj::object object, KnifePhoto& photo, RowFaults& faults, int depth) {
    enum { kId, kPath, kHero, kOrder };
    bool hasId = false;
    bool hasPath = false;
    for (auto member : object) {
        sj::field f = ok(std::move(member));
        const std::string_view key = keyOf(f);
        sj::value& value = f.value();
        const int index = key == "id"             ? kId
                          : key == "storage_path" ? kPath
                          : key == "is_hero"      ? kHero
                          : key == "sort_order"   ? kOrder
                                                  : -1;
        const sj::json_type type = ok(value.type());
        const bool isNull = type == sj::json_type::null;
        if (index < 0 || isNull) {
            skipValue(value, depth + 1);
            if (index >= 0)
                faults.clear(index);
            if (index == kId)
                hasId = false;
            else if (index == kPath)
                hasPath = false;
            continue;
        }
        if (index == kId || index == kPath) {
            if (type != sj::json_type::string) {
                skipValue(value, depth + 1);
                faults.add(index, wrongType(key, "text or null", type));
                continue;
            }
            faults.clear(index);
            const std::string_view utf8 = stringOf(value);
            if (index == kId) {
                photo.id = fromUtf8(utf8);
                hasId = true;
            } else {
                photo.storagePath = fromUtf8(utf8);
                hasPath = true;
            }
            continue;
        }
        const bool fits = index == kHero ? type == sj::json_type::boolean : type == sj::json_type::number;
        skipValue(value, depth + 1);
        if (fits)
            faults.clear(index);
        else
            faults.add(index, wrongType(key, index == kHero ? "a bool or null" : "a number or null", type));
    }
    if (!hasId && !faults.has(kId))
        faults.add(kId, JsonFormatError("id", "expected text, got null"));
    if (!hasPath && !faults.has(kPath))
        faults.add(kPath, JsonFormatError("storage_path", "expected text, got null"));
}

} // namespace single_pass
} // namespace

std::vector<Knife> readKnifeRows(std::string_view text, std::vector<SkippedJsonRow>* skipped) {
    single_pass::Interner interner;
    single_pass::KnifeReader reader(interner);
    return single_pass::readRows<Knife>(
        text, skipped, [&](auto object, Knife& knife, auto& faults, int level, const char* end) {
            reader.read(object, knife, faults, level, true, end);
        });
}

std::vector<Knife> readKnifeRows(const QByteArray& bytes, std::vector<SkippedJsonRow>* skipped) {
    return readKnifeRows(std::string_view(bytes.constData(), std::size_t(bytes.size())), skipped);
}

std::vector<KnifeLabel> readKnifeLabelRows(std::string_view text, std::vector<SkippedJsonRow>* skipped) {
    single_pass::Interner interner;
    return single_pass::readRows<KnifeLabel>(
        text, skipped, [&](auto object, KnifeLabel& label, auto& faults, int level, const char*) {
            single_pass::readLabel(object, label, faults, interner, level);
        });
}

std::vector<KnifePhoto> readKnifePhotoRows(std::string_view text, std::vector<SkippedJsonRow>* skipped) {
    return single_pass::readRows<KnifePhoto>(
        text, skipped, [&](auto object, KnifePhoto& photo, auto& faults, int level, const char*) {
            single_pass::readPhoto(object, photo, faults, level);
        });
}

Knife readKnifeRow(std::string_view text) {
    namespace sp = single_pass;
    sp::Parsing parsing(text);
    sp::sj::document& doc = parsing.doc();
    const sp::sj::json_type type = sp::ok(doc.type());
    if (type != sp::sj::json_type::object) {
        // Checked whole first: text the parser refuses is reported as such.
        sp::skipRoot(doc, type);
        sp::expectEnd(doc);
        throw JsonFormatError("id", std::string("expected an object, got ") + sp::typeName(type));
    }
    sp::enter(1);
    sp::Interner interner;
    sp::KnifeReader reader(interner);
    Knife knife;
    sp::RowFaults faults;
    reader.read(sp::ok(doc.get_object()), knife, faults, 1, true);
    sp::expectEnd(doc);
    if (!faults.empty())
        throw faults.first();
    return knife;
}

Json readJsonDocument(std::string_view text) {
    namespace sp = single_pass;
    Json out;
    {
        sp::Parsing parsing(text);
        sp::sj::document& doc = parsing.doc();
        const sp::sj::json_type type = sp::ok(doc.type());
        if (type == sp::sj::json_type::array || type == sp::sj::json_type::object) {
            sp::sj::value root = sp::ok(doc.get_value());
            out = sp::toJson(root, 1);
            sp::expectEnd(doc);
            return out;
        }
    }
    return parseJson(text);
}

Json readJsonDocument(const QByteArray& bytes) {
    return readJsonDocument(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void applyKnifeMembers(Knife& knife, const Json& patch) {
    namespace sp = single_pass;
    if (!patch.is_object())
        return;
    sp::Parsing parsing(dumpJsonText(patch));
    sp::sj::document& doc = parsing.doc();
    sp::Interner interner;
    sp::KnifeReader reader(interner);
    sp::RowFaults faults;
    Knife patched = knife;
    reader.read(sp::ok(doc.get_object()), patched, faults, 1, false);
    if (!faults.empty())
        throw faults.first();
    knife = std::move(patched);
}

QCoro::Task<std::vector<Knife>> readKnifeRowsOnWorker(QByteArray bytes) {
    // Awaiting a future hands out a copy of its result: a shared list keeps that copy cheap, and the
    // records are moved out of it on this side.
    struct Outcome {
        std::shared_ptr<std::vector<Knife>> knives;
        std::exception_ptr error;
    };
    QFuture<Outcome> done = QtConcurrent::run([bytes = std::move(bytes)] {
        Outcome out;
        try {
            out.knives = std::make_shared<std::vector<Knife>>(readKnifeRows(bytes));
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    const Outcome out = co_await done;
    if (out.error)
        std::rethrow_exception(out.error);
    co_return std::move(*out.knives);
}

} // namespace dadav
