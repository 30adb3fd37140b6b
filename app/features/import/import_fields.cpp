// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_fields.h"

#include <QDate>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace dadav {

namespace {

using K = ImportFieldKind;

// Builds the table that drives the rest of the importer. The kind selects the check in
// importFieldError and the conversion in normalizedImportValue, so adding a field starts here.
std::vector<ImportField> makeFields() {
    // The maximum is read only for Decimal fields. It must be given for them: an empty text
    // converts to 0, and any value but zero would then exceed the limit.
    auto f = [](const char* key, const char* label, K kind, const char* maximum = "") {
        return ImportField{QString::fromUtf8(key), QString::fromUtf8(label), kind,
                           QString::fromUtf8(maximum)};
    };
    // The order matters to users, because importRowErrors reports problems in this sequence.
    return {
        f("category", "Category", K::Category),
        f("brand", "Brand", K::RequiredText),
        f("model", "Model", K::RequiredText),
        f("variant", "Variant / SKU", K::Text),
        f("blade_steel", "Blade steel", K::KnifeOnlyText),
        f("blade_shape", "Blade shape", K::Text),
        f("blade_grind", "Blade grind", K::KnifeOnlyText),
        f("blade_finish", "Blade finish", K::KnifeOnlyText),
        f("blade_color", "Blade color", K::KnifeOnlyText),
        f("damascus_pattern", "Damascus pattern", K::KnifeOnlyText),
        f("scale_color", "Handle color", K::Text),
        f("pocket_clip", "Pocket clip", K::KnifeOnlyText),
        f("handle_material", "Handle material", K::Text),
        f("lock_type", "Lock type", K::Text),
        f("opener", "Opener", K::ListText),
        f("bearings", "Bearings", K::Text),
        f("blade_length_mm", "Blade length (mm)", K::Decimal, "999.99"),
        f("handle_length_mm", "Handle length (mm)", K::Decimal, "999.99"),
        f("blade_thickness_mm", "Blade thickness (mm)", K::Decimal, "999.99"),
        f("weight_g", "Weight (g)", K::Decimal, "9999.99"),
        f("purchase_price", "Purchase price", K::Decimal, "9999999999.99"),
        f("shipping_cost", "Shipping", K::Number),
        f("tax_paid", "Tax paid", K::Number),
        f("msrp", "MSRP / MAP", K::Decimal, "9999999999.99"),
        f("current_value", "Current value (USD)", K::Decimal, "9999999999.99"),
        f("acquired_date", "Acquired date (YYYY-MM-DD)", K::Date),
        f("acquired_from", "Acquired from", K::Text),
        f("reference_number", "Order / invoice reference #", K::Text),
        f("condition", "Condition", K::Text),
        f("has_box", "Has box", K::YesNo),
        f("box_condition", "Box condition", K::BoxCondition),
        f("is_favorite", "Favorite", K::YesNo),
        f("quantity", "Quantity", K::Quantity),
        f("source_url", "Source URL", K::HttpsUrl),
        f("notes", "Notes", K::LongText),
        f("photo_url", "Photo URL", K::PhotoUrl),
    };
}

// Expects text that is already trimmed, since whitespace anywhere in it leads to refusal.
bool urlAcceptable(const QString& text, bool allowHttp) {
    if (text.size() > 2048 || text.contains(u'\\'))
        return false;
    for (const QChar c : text)
        if (c.isSpace())
            return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || importUrlHasUserInfo(text))
        return false;
    const QString scheme = url.scheme().toLower();
    // Plain http passes only where the caller allows it, which is the photo link; other schemes
    // such as ftp are refused in both modes.
    return scheme == u"https" || (allowHttp && scheme == u"http");
}

} // namespace

// Built once on first use and never changed afterwards, so pointers handed out by importField stay
// valid for the rest of the program.
const std::vector<ImportField>& importFields() {
    static const std::vector<ImportField> fields = makeFields();
    return fields;
}

// Returns null for an unknown key, which callers must check unless the key came from
// importFields() itself. Matching is exact, including letter case.
const ImportField* importField(QStringView key) {
    for (const ImportField& field : importFields())
        if (field.key == key)
            return &field;
    return nullptr;
}

bool isImportFieldKey(QStringView key) {
    return importField(key) != nullptr;
}

// The stored spellings. importFieldError compares with them exactly, so "Knife" is refused while
// "knife" passes.
const QStringList& importCategories() {
    static const QStringList categories = {u"knife"_s, u"pen"_s,   u"zippo"_s, u"flashlight"_s,
                                           u"coin"_s,  u"watch"_s, u"other"_s};
    return categories;
}

// An unknown key counts as not knife-only.
bool isKnifeOnlyImportField(QStringView key) {
    const ImportField* field = importField(key);
    return field != nullptr && field->kind == K::KnifeOnlyText;
}

const QSet<QString>& importNumericFields() {
    static const QSet<QString> keys = [] {
        QSet<QString> out;
        for (const ImportField& field : importFields())
            if (field.kind == K::Decimal)
                out.insert(field.key);
        // These three have the kinds Number and Quantity, which the loop does not collect. A new
        // field of either kind must be added here as well, or normalizedImportValue would keep its
        // text as a string.
        out.insert(u"shipping_cost"_s);
        out.insert(u"tax_paid"_s);
        out.insert(u"quantity"_s);
        return out;
    }();
    return keys;
}

// Checks the grammar by hand before converting, so only a complete plain number is accepted: "5.",
// ".5" and "1e3" pass, while "1,200" and "12 USD" give nullopt.
std::optional<double> parseImportNumber(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty() || t.size() > 400)
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        ++i;
    }
    const QStringView rest = t.mid(i);
    // Infinity and NaN are parsed as real values, so a caller that needs a finite number has to
    // test for it, as importFieldError does.
    if (rest == u"Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (rest == u"NaN")
        return std::numeric_limits<double>::quiet_NaN();
    const auto digit = [&](qsizetype at) { return at < t.size() && t[at] >= u'0' && t[at] <= u'9'; };
    // Counts digits on both sides of the point, so a lone "." or a bare sign is refused below.
    qsizetype digits = 0;
    while (digit(i)) {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (digit(i)) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        // An exponent needs at least one digit, so "1e" and "1e+" are refused.
        if (!digit(i))
            return std::nullopt;
        while (digit(i))
            ++i;
    }
    // Anything left over makes the whole text invalid; no leading part is used.
    if (i != t.size())
        return std::nullopt;
    const std::string ascii = t.toLatin1().toStdString();
    // std::from_chars takes a leading minus but not a plus, so the plus is skipped.
    const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, ec] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    // from_chars reports too large and too small alike and leaves value untouched, so strtod tells
    // them apart: "1e999" becomes infinity and "1e-999" becomes 0. The sign is applied separately.
    if (ec == std::errc::result_out_of_range)
        return (ascii[0] == '-' ? -1.0 : 1.0) *
               (std::strtod(begin, nullptr) == 0 ? 0.0 : std::numeric_limits<double>::infinity());
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

// Accepts an optional sign and digits only, so "15" passes but "15.0" does not. Text beyond the
// 64-bit range gives nullopt and is not clamped.
std::optional<qint64> parseImportInteger(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = (t[0] == u'+' || t[0] == u'-') ? 1 : 0;
    // A sign with nothing after it is not a number.
    if (i == t.size())
        return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = t.mid(t[0] == u'+' ? 1 : 0).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool importUrlHasUserInfo(QStringView address) {
    const qsizetype start = address.indexOf(u"//");
    if (start < 0)
        return false;
    qsizetype end = start + 2;
    while (end < address.size() && address[end] != u'/' && address[end] != u'?' && address[end] != u'#')
        ++end;
    return address.mid(start + 2, end - start - 2).contains(u'@');
}

// Gives typed values and typed-in text one common form for the checks: 3 becomes "3", true becomes
// "true", and null becomes empty. Arrays and objects become their JSON text.
QString importValueText(const Json& value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? u"true"_s : u"false"_s;
    return QString::fromStdString(value.dump());
}

// Returns the message to show, or nullopt when the value is acceptable. It changes nothing; the
// conversion is left to normalizedImportValue.
std::optional<QString> importFieldError(QStringView key, const Json& value) {
    const ImportField* field = importField(key);
    const QString text = importValueText(value).trimmed();
    // Null, empty and all-blank values are the same here: an error for required text, fine for
    // other fields.
    if (text.isEmpty()) {
        if (field != nullptr && field->kind == K::RequiredText)
            return u"Required"_s;
        return std::nullopt;
    }
    // Unknown keys are not judged.
    if (field == nullptr)
        return std::nullopt;
    switch (field->kind) {
    case K::YesNo:
        // Tests the JSON type and not the text, so the string "true" is refused while the boolean
        // passes.
        if (!value.is_boolean())
            return u"Choose Yes, No or Not supplied"_s;
        return std::nullopt;
    case K::Category:
        if (!importCategories().contains(text))
            return u"Choose a category"_s;
        return std::nullopt;
    case K::Decimal:
    case K::Number:
    case K::Quantity: {
        const std::optional<double> number = parseImportNumber(text);
        // Must come before the range checks, because comparisons with NaN are false and it would
        // slip past them.
        if (!number || !std::isfinite(*number))
            return u"Enter a finite number"_s;
        // The upper bound is the largest signed 32-bit integer. Comparing with floor refuses 1.5
        // but lets "2.0" through.
        if (field->kind == K::Quantity &&
            (*number < 1 || *number > 2147483647.0 || std::floor(*number) != *number))
            return u"Enter a whole quantity from 1 to 2,147,483,647"_s;
        // The limit is on magnitude, so negative amounts pass, and so does the maximum itself.
        if (field->kind == K::Decimal && std::fabs(*number) > field->maximum.toDouble())
            return u"Maximum magnitude "_s + field->maximum;
        return std::nullopt;
    }
    case K::Date: {
        static const QRegularExpression pattern(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_s);
        const QDate date = QDate::fromString(text, u"yyyy-MM-dd"_s);
        // The pattern fixes the shape and QDate the calendar: 2023-02-29 has the right shape but
        // is no date. Formatting the date again must give back the same text.
        if (!pattern.match(text).hasMatch() || !date.isValid() || date.year() < 1 ||
            date.toString(u"yyyy-MM-dd"_s) != text)
            return u"Use a valid YYYY-MM-DD date, or clear this value"_s;
        return std::nullopt;
    }
    case K::HttpsUrl:
        if (!urlAcceptable(text, false))
            return u"Use an HTTPS URL"_s;
        return std::nullopt;
    case K::PhotoUrl:
        if (!urlAcceptable(text, true))
            return u"Use an HTTP or HTTPS photo URL"_s;
        return std::nullopt;
    // The remaining kinds, such as text, lists and box condition, accept any content.
    default:
        return std::nullopt;
    }
}

// Converts a value to the form used for saving. It expects input that importFieldError has
// accepted, because here a number that cannot be parsed turns into null without an error.
Json normalizedImportValue(QStringView key, const Json& value) {
    if (value.is_null())
        return nullptr;
    const QString text = importValueText(value).trimmed();
    if (value.is_string() && text.isEmpty())
        return nullptr;
    const ImportField* field = importField(key);
    // Other fields keep their type: strings are trimmed, while booleans and arrays pass through as
    // they are.
    if (!importNumericFields().contains(key.toString())) {
        if (value.is_string())
            return text.toStdString();
        return value;
    }
    const std::optional<double> number = parseImportNumber(text);
    if (!number)
        return nullptr;
    // The cast drops any fraction and needs a finite value within range, which the quantity check
    // in importFieldError ensures.
    if (key == u"quantity")
        return static_cast<std::int64_t>(*number);
    // Rounds by printing two decimals and reading them back, so "12.345" becomes 12.35.
    if (field != nullptr && field->kind == K::Decimal)
        return QString::number(*number, 'f', 2).toDouble();
    // Only the fields without a fixed precision get this far. "15" stays the integer 15, while
    // "15.50" falls through and becomes 15.5.
    if (const std::optional<qint64> whole = parseImportInteger(text))
        return *whole;
    return *number;
}

// Walks the field table and not the row, so a missing brand or model is reported too, and keys
// outside the table are ignored.
std::vector<std::pair<QString, QString>> importRowErrors(const Json& values) {
    std::vector<std::pair<QString, QString>> out;
    // Stands for an absent key, so it is treated like an explicit null.
    static const Json none;
    for (const ImportField& field : importFields()) {
        const std::string key = field.key.toStdString();
        // If the row is not an object, each field counts as absent, which leaves just the two
        // required-text errors.
        const auto it = values.is_object() ? values.find(key) : values.end();
        const Json& value = values.is_object() && it != values.end() ? *it : none;
        if (std::optional<QString> error = importFieldError(field.key, value))
            out.emplace_back(field.key, *error);
    }
    return out;
}

// Joins the errors into one line, such as "Brand: Required; Quantity: Enter a finite number"; a
// row without errors gives an empty string. The lookup needs no null check because the keys come
// from the field table.
QString importRowErrorText(const Json& values) {
    QStringList parts;
    for (const auto& [key, error] : importRowErrors(values))
        parts.append(importField(key)->label + u": "_s + error);
    return parts.join(u"; "_s);
}

} // namespace dadav
