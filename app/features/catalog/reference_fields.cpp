// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/reference_fields.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace dadav {

namespace {

// Defines the fields of a knife reference and converts their values between server JSON, form text
// and the body of a save. referenceSections is the source: the flat field list, the labels, the
// drafts and the payload all follow its keys and order, while number handling and limits are
// chosen by key further down. referenceDraft levels differently shaped rows to one set of keys,
// referenceFormText gives a value as editable text, referenceValidation judges typed text, and
// referencePayload turns it into JSON. Validation and payload share the helpers decimal and
// referenceOpeners, so a change to either helper affects both.
ReferenceSection section(const char* caption,
                         std::initializer_list<std::pair<const char*, const char*>> fields) {
    ReferenceSection out{QString::fromUtf8(caption), {}};
    for (const auto& [key, label] : fields)
        out.fields.push_back({QString::fromUtf8(key), QString::fromUtf8(label)});
    return out;
}

// A value that is no object, an absent key and a stored null all give nullptr, so callers can
// chain fallbacks with plain tests. The pointer leads into object and is valid as long as object
// is unchanged.
const Json* nonNull(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A decimal as people type it; an exponent is accepted as number parsers do.
const QRegularExpression& decimalPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    return pattern;
}

std::optional<double> decimal(const QString& text) {
    if (!decimalPattern().match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Text such as "1e999" fits the pattern but overflows a double, so it is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString atMost(int limit) {
    return QStringLiteral("Use at most %1 characters").arg(limit);
}

} // namespace

const std::vector<ReferenceSection>& referenceSections() {
    // Built on first use and kept for the rest of the run, so callers may hold the reference. The
    // keys are also the JSON names in drafts and payloads, so renaming one changes what is read
    // and sent, while captions and labels are display text.
    static const std::vector<ReferenceSection> sections{
        section("Identity", {{"brand", "Brand / maker"},
                             {"model", "Model"},
                             {"variant", "Variant / configuration"},
                             {"mpn", "MPN / SKU"},
                             {"upc", "UPC / EAN / GTIN"},
                             {"msrp_usd", "MSRP (USD)"}}),
        section("Blade", {{"blade_steel", "Steel"},
                          {"blade_shape", "Shape"},
                          {"blade_grind", "Grind"},
                          {"blade_length_mm", "Blade length (mm)"},
                          {"blade_thickness_mm", "Blade thickness (mm)"},
                          {"blade_finish", "Blade finish"},
                          {"blade_color", "Blade color"},
                          {"damascus_pattern", "Damascus pattern"}}),
        section("Handle & dimensions", {{"handle_material", "Handle material"},
                                        {"scale_color", "Handle color"},
                                        {"handle_length_mm", "Handle length (mm)"},
                                        {"weight_g", "Weight (g)"}}),
        section("Action & hardware", {{"lock_type", "Lock"},
                                      {"opener", "Opening methods"},
                                      {"bearings", "Bearing system"},
                                      {"pocket_clip", "Pocket clip"},
                                      {"clip_material", "Clip material"},
                                      {"backspacer_material", "Backspacer material"},
                                      {"pivot_collar_material", "Pivot collar material"},
                                      {"inlay_material", "Inlay material"}}),
        section("Source & reference photo",
                {{"source_url", "Source / product page URL"}, {"image_url", "Reference image URL"}}),
    };
    return sections;
}

const std::vector<ReferenceField>& referenceFields() {
    static const std::vector<ReferenceField> fields = [] {
        std::vector<ReferenceField> out;
        for (const ReferenceSection& s : referenceSections())
            out.insert(out.end(), s.fields.begin(), s.fields.end());
        return out;
    }();
    return fields;
}

QString referenceLabel(const QString& key) {
    for (const ReferenceField& f : referenceFields())
        if (f.key == key)
            return f.label;
    // An unknown key gives an empty label, not an error.
    return {};
}

const QStringList& referenceNumericFields() {
    // referencePayload converts exactly these keys to numbers. A key listed in referenceSections
    // but not here is sent as text, so a new numeric field has to be added in both places.
    static const QStringList keys{QStringLiteral("msrp_usd"), QStringLiteral("blade_length_mm"),
                                  QStringLiteral("blade_thickness_mm"), QStringLiteral("handle_length_mm"),
                                  QStringLiteral("weight_g")};
    return keys;
}

bool isReferenceUrl(const QString& text) {
    // QUrl writes the scheme in lower case, so "HTTPS" passes as "https".
    const QUrl url(text, QUrl::StrictMode);
    // The host test refuses text that QUrl accepts as a relative address: "example.com/x" parses,
    // but as a path without a host.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == u"http" || url.scheme() == u"https";
}

std::optional<QStringList> referenceOpeners(const Json& value) {
    QStringList items;
    // Takes either a list, whose entries that are not strings are skipped, or one comma-separated
    // text as typed in the form.
    if (value.is_array()) {
        for (const Json& item : value)
            if (item.is_string())
                items << toQString(item.get<std::string>());
    } else if (value.is_string()) {
        items = toQString(value.get<std::string>()).split(u',');
    } else {
        return std::nullopt;
    }
    QStringList out;
    QSet<QString> seen;
    for (const QString& item : items) {
        const QString trimmed = item.trimmed();
        // The first spelling keeps its place, so "flipper, thumb stud,,flipper" gives "flipper"
        // and "thumb stud". The comparison respects case, so "Flipper" would stay as a third
        // entry.
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        out << trimmed;
    }
    // Nothing left is reported as no value, which lets the callers write null instead of an empty
    // list.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString referenceText(const Json& value) {
    if (value.is_null())
        return {};
    if (value.is_array()) {
        QStringList parts;
        for (const Json& item : value)
            parts << referenceText(item);
        return parts.join(QStringLiteral(", "));
    }
    QString text = value.is_string() ? toQString(value.get<std::string>()) : jsonValueText(value, {});
    // For display: a stored "thumb_stud" reads "thumb stud". Text meant for editing must come from
    // referenceFormText, or a save would write the changed spelling back.
    return text.replace(u'_', u' ');
}

// Works like referenceText but leaves underscores alone, so a value put into the form and saved
// again keeps its stored spelling.
QString referenceFormText(const Json& value) {
    if (value.is_null())
        return {};
    if (value.is_array()) {
        QStringList parts;
        for (const Json& item : value)
            parts << referenceFormText(item);
        return parts.join(QStringLiteral(", "));
    }
    return value.is_string() ? toQString(value.get<std::string>()) : jsonValueText(value, {});
}

Json referenceDraft(const Json& row) {
    // The field keys as JSON keys, made once: a draft is built for every row of a result list.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const ReferenceField& f : referenceFields())
            out.push_back(f.key.toStdString());
        return out;
    }();
    // These three positions are looked up by name and used as indexes without a check, so
    // "image_url", "source_url" and "opener" must remain keys in referenceSections.
    static const std::size_t imageAt =
        std::size_t(std::find(keys.begin(), keys.end(), "image_url") - keys.begin());
    static const std::size_t sourceAt =
        std::size_t(std::find(keys.begin(), keys.end(), "source_url") - keys.begin());
    static const std::size_t openerAt =
        std::size_t(std::find(keys.begin(), keys.end(), "opener") - keys.begin());
    // Gives specs something lasting to refer to when a row has none. Both branches below are const
    // Json lvalues, so the references bind to the originals and no copy is made.
    static const Json empty = Json::object();
    // A row may carry its fields in a nested "draft"; without one, the row itself is the base.
    const Json& base =
        row.is_object() && row.contains("draft") && row["draft"].is_object() ? row["draft"] : row;
    const Json& specs =
        base.is_object() && base.contains("specs") && base["specs"].is_object() ? base["specs"] : empty;
    // Holds pointers into row, not copies; the values are copied once, when the result is built at
    // the end.
    std::vector<const Json*> values(keys.size(), nullptr);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The draft wins over its specs, and the specs win over the outer row. With
        // {"weight_g":90,"draft":{"specs":{"weight_g":98.5}}} the draft has no weight of its own,
        // so 98.5 is taken and 90 is never looked at.
        const Json* value = nonNull(base, keys[i]);
        if (!value)
            value = nonNull(specs, keys[i]);
        if (!value)
            value = nonNull(row, keys[i]);
        values[i] = value;
    }
    // The picture has its own order: the row's image_url first, then the base's cover_image_url,
    // then its image_url. The result replaces the loop's choice even when it is null, so an
    // image_url held in specs alone does not count.
    const Json* image = nonNull(row, "image_url");
    if (!image)
        image = nonNull(base, "cover_image_url");
    if (!image)
        image = nonNull(base, "image_url");
    values[imageAt] = image;
    // Without a source_url of its own, the reference takes the first entry in "sources" whose url
    // is an http or https address; other entries are passed over.
    if (!values[sourceAt] && row.is_object() && row.contains("sources") && row["sources"].is_array()) {
        for (const Json& source : row["sources"]) {
            const Json* url = source.is_object() ? nonNull(source, "url") : nullptr;
            if (url && url->is_string() && isReferenceUrl(toQString(url->get<std::string>()))) {
                values[sourceAt] = url;
                break;
            }
        }
    }
    // Stays null unless a usable list comes out, so the draft's opener is either a list of strings
    // or null, whichever form the row used.
    Json openers;
    if (values[openerAt]) {
        if (const std::optional<QStringList> list = referenceOpeners(*values[openerAt])) {
            openers = Json::array();
            for (const QString& o : *list)
                openers.push_back(o.toStdString());
        }
    }
    // The keys are distinct and in order, so they are appended without the object's lookups.
    Json out = Json::object();
    // Relies on Json's object type being derived from a vector of pairs, as nlohmann's ordered_map
    // is. With a sorted map as the object type this cast would not compile.
    auto& fields =
        static_cast<std::vector<std::pair<const std::string, Json>>&>(out.get_ref<Json::object_t&>());
    fields.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        fields.emplace_back(keys[i], i == openerAt ? openers : values[i] ? *values[i] : Json());
    return out;
}

Json referencePayload(const ReferenceValues& values, const std::optional<QString>& id,
                      const std::optional<QString>& lastSeen) {
    Json out = Json::object();
    // The version goes out only together with an id. Without an id the body describes a new
    // reference, and a lastSeen passed in is ignored.
    if (id) {
        out["id"] = id->toStdString();
        if (lastSeen)
            out["last_seen"] = lastSeen->toStdString();
    }
    static const QRegularExpression whole(QStringLiteral(R"(^[+-]?\d+$)"));
    for (const ReferenceField& f : referenceFields()) {
        const std::string key = f.key.toStdString();
        // A key absent from values reads as empty text and is sent as null, so callers have to
        // pass the whole reference and not just the changed fields.
        const QString text = values.value(f.key).trimmed();
        if (f.key == u"opener") {
            const std::optional<QStringList> openers = referenceOpeners(Json(text.toStdString()));
            Json list;
            if (openers) {
                list = Json::array();
                for (const QString& o : *openers)
                    list.push_back(o.toStdString());
            }
            out[key] = std::move(list);
        } else if (referenceNumericFields().contains(f.key)) {
            if (text.isEmpty()) {
                // An empty number is sent as null, not as 0, so an unknown weight stays unknown.
                out[key] = Json();
                continue;
            }
            bool ok = false;
            // Whole numbers stay integers: "98" becomes 98, while "98.5" does not match and goes
            // on to decimal. Digits too long for 64 bits leave ok false and are read as a double
            // as well.
            const qlonglong integer = whole.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
            if (ok) {
                out[key] = static_cast<std::int64_t>(integer);
                continue;
            }
            const std::optional<double> number = decimal(text);
            // One unreadable number stops the whole payload, so no partly converted reference is
            // returned.
            if (!number)
                throw FormatError(QStringLiteral("Not a number: ") + text);
            out[key] = *number;
        } else {
            out[key] = text.isEmpty() ? Json() : Json(text.toStdString());
        }
    }
    return out;
}

QString referenceError(const std::exception_ptr& failure) {
    try {
        // Rethrowing is how the type behind the pointer is found. A null pointer throws nothing
        // and ends at the general text below.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        if (const std::optional<Json>& body = e.body(); body && body->is_object()) {
            // The server's "message" is preferred to its "error", so a body with "duplicate" under
            // error and "Already listed." under message shows the latter. A body with neither
            // falls back to the exception's own text.
            for (const char* key : {"message", "error"})
                if (const Json* value = nonNull(*body, key))
                    return value->is_string() ? toQString(value->get<std::string>())
                                              : jsonValueText(*value, {});
        }
        return e.message();
    } catch (...) {
    }
    return kReferenceUnreachable;
}

// Returns the message to show, or nothing when the text is acceptable. The text is judged trimmed,
// as referencePayload trims it too.
std::optional<QString> referenceValidation(const QString& key, const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        // Brand and model are the two required fields; any other field may stay empty.
        if (key == u"brand" || key == u"model")
            return QStringLiteral("Required");
        return std::nullopt;
    }
    if (key == u"msrp_usd") {
        // Zero is a valid price, unlike the measures below, which must be greater than zero.
        const std::optional<double> n = decimal(text);
        if (!n || *n < 0 || *n > 9999999999.99)
            return QStringLiteral("Enter a valid price, zero or greater");
        return std::nullopt;
    }
    // The limit comes a second time as text, so the message shows it exactly as written, without
    // formatting a double.
    const auto positive = [&](double limit, const char* written) -> std::optional<QString> {
        const std::optional<double> n = decimal(text);
        if (!n || *n <= 0 || *n > limit)
            return QStringLiteral("Enter a positive value (maximum %1)").arg(QString::fromLatin1(written));
        return std::nullopt;
    };
    if (key == u"blade_length_mm" || key == u"blade_thickness_mm" || key == u"handle_length_mm")
        return positive(999.99, "999.99");
    if (key == u"weight_g")
        return positive(9999.99, "9999.99");
    // Matches by ending, which covers source_url and image_url; a new key that ends in "_url" gets
    // the same rule.
    if (key.endsWith(u"_url")) {
        if (!isReferenceUrl(text) || text.size() > 2048)
            return QStringLiteral("Use an http or https URL");
        return std::nullopt;
    }
    if (key == u"opener") {
        const std::optional<QStringList> openers = referenceOpeners(Json(text.toStdString()));
        // Counts the list after trimming and removing repeats, so 21 typed entries with one
        // repeated still pass. Text made of commas alone gives no list and is accepted as empty.
        if (openers && (openers->size() > 20 || std::any_of(openers->begin(), openers->end(),
                                                            [](const QString& o) { return o.size() > 100; })))
            return QStringLiteral("Use up to 20 opening methods");
        return std::nullopt;
    }
    const int limit = key == u"brand" ? 120 : key == u"upc" ? 40 : 300;
    // QString::size counts UTF-16 units, so a character outside the basic plane, such as most
    // emoji, uses two of the limit.
    if (text.size() > limit)
        return atMost(limit);
    return std::nullopt;
}

} // namespace dadav
