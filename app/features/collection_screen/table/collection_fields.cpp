// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_fields.h"

#include "core/errors/errors.h"
#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "data/pretty.h"
#include "util/format.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>
#include <functional>
#include <map>

namespace dadav {

namespace {

using T = CollectionCellType;
using Getter = std::function<Json(const Knife&)>;
using TextGetter = CollectionTextReader;

// Defines the columns of the collection table and moves cell values between a piece and its text.
// A static catalogue describes the fixed columns, and static reader maps, keyed by the same column
// keys, fetch the stored values. A cell is shown through input() and an edit comes back through
// parse(), which returns JSON in storage units or throws FormatError. Specifications outside the
// catalogue get columns made from the items at hand, their type taken from a sample value.
const QString& noText() {
    static const QString empty;
    return empty;
}

Json textOf(const std::optional<QString>& text) {
    return json::fromText(text);
}
// An unset number becomes JSON null, which keeps it apart from a stored 0.
Json numberOf(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}
Json wholeOf(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The edit texts of the text columns, read without a detour through JSON (a sort reads 100,000).
QHash<QString, TextGetter>& textReaders() {
    // This map stays empty until fieldReaders() has run its initializer, so anything that looks up
    // a text reader must call that function first.
    static QHash<QString, TextGetter> readers;
    return readers;
}

// One reader per stored column, so that a cell never builds the whole write map.
const QHash<QString, Getter>& fieldReaders() {
    // The initializer runs once and fills both maps, so a text column cannot have a text reader
    // without a value reader. Neither map changes afterwards, which keeps the pointers handed out
    // to their entries valid.
    static const QHash<QString, Getter> readers = [] {
        QHash<QString, Getter> r;
        QHash<QString, TextGetter>& t = textReaders();
        const auto text = [&r, &t](const char* key, std::optional<QString> Knife::*member) {
            r.insert(QString::fromLatin1(key), [member](const Knife& k) { return textOf(k.*member); });
            // The explicit return type matters: without it the lambda would return a copy instead
            // of the piece's own string. An unset text needs something lasting to refer to, hence
            // the static empty string. The reference is good only as long as the piece is alive
            // and unchanged.
            t.insert(QString::fromLatin1(key), [member](const Knife& k) -> const QString& {
                return k.*member ? *(k.*member) : noText();
            });
        };
        const auto number = [&r](const char* key, std::optional<double> Knife::*member) {
            r.insert(QString::fromLatin1(key), [member](const Knife& k) { return numberOf(k.*member); });
        };
        const auto whole = [&r](const char* key, std::optional<std::int64_t> Knife::*member) {
            r.insert(QString::fromLatin1(key), [member](const Knife& k) { return wholeOf(k.*member); });
        };
        const auto flag = [&r](const char* key, bool Knife::*member) {
            r.insert(QString::fromLatin1(key), [member](const Knife& k) { return Json(k.*member); });
        };
        // For strings that are not optional: an empty one is given as "" and not as null.
        const auto plain = [&r, &t](const char* key, QString Knife::*member) {
            r.insert(QString::fromLatin1(key),
                     [member](const Knife& k) { return Json((k.*member).toStdString()); });
            t.insert(QString::fromLatin1(key),
                     [member](const Knife& k) -> const QString& { return k.*member; });
        };
        text("sub_vault_id", &Knife::subVaultId);
        plain("category", &Knife::category);
        plain("brand", &Knife::brand);
        plain("model", &Knife::model);
        plain("blade_steel", &Knife::bladeSteel);
        text("variant", &Knife::variant);
        text("serial_number", &Knife::serialNumber);
        whole("year_of_make", &Knife::yearOfMake);
        text("blade_shape", &Knife::bladeShape);
        number("blade_length_mm", &Knife::bladeLengthMm);
        number("blade_thickness_mm", &Knife::bladeThicknessMm);
        text("blade_grind", &Knife::bladeGrind);
        text("handle_material", &Knife::handleMaterial);
        number("handle_length_mm", &Knife::handleLengthMm);
        number("weight_g", &Knife::weightG);
        text("blade_finish", &Knife::bladeFinish);
        text("blade_color", &Knife::bladeColor);
        text("scale_color", &Knife::scaleColor);
        text("damascus_pattern", &Knife::damascusPattern);
        text("pocket_clip", &Knife::pocketClip);
        text("clip_material", &Knife::clipMaterial);
        text("backspacer_material", &Knife::backspacerMaterial);
        text("pivot_collar_material", &Knife::pivotCollarMaterial);
        text("inlay_material", &Knife::inlayMaterial);
        text("lock_type", &Knife::lockType);
        // List columns register no text reader, so their edit text is made from this JSON array.
        r.insert(QStringLiteral("opener"), [](const Knife& k) { return toTextArray(k.opener); });
        text("bearings", &Knife::bearings);
        text("condition", &Knife::condition);
        flag("has_box", &Knife::hasBox);
        text("box_condition", &Knife::boxCondition);
        r.insert(QStringLiteral("quantity"), [](const Knife& k) { return Json(k.quantity); });
        number("purchase_price", &Knife::purchasePrice);
        number("shipping_cost", &Knife::shippingCost);
        number("tax_paid", &Knife::taxPaid);
        number("msrp", &Knife::msrp);
        plain("purchase_currency", &Knife::purchaseCurrency);
        text("sold_at", &Knife::soldAt);
        number("sold_price", &Knife::soldPrice);
        text("sold_currency", &Knife::soldCurrency);
        text("sold_to", &Knife::soldTo);
        text("sold_via", &Knife::soldVia);
        number("sold_fees", &Knife::soldFees);
        number("sold_shipping", &Knife::soldShipping);
        text("sold_notes", &Knife::soldNotes);
        text("for_sale_at", &Knife::forSaleAt);
        number("ask_price", &Knife::askPrice);
        text("ask_currency", &Knife::askCurrency);
        text("ask_kind", &Knife::askKind);
        text("ask_note", &Knife::askNote);
        text("acquired_date", &Knife::acquiredDate);
        text("acquired_from", &Knife::acquiredFrom);
        text("reference_number", &Knife::referenceNumber);
        text("receipt_url", &Knife::receiptUrl);
        text("source_url", &Knife::sourceUrl);
        text("value_source", &Knife::valueSource);
        number("current_value", &Knife::currentValue);
        number("retail_price", &Knife::retailPrice);
        text("notes", &Knife::notes);
        r.insert(QStringLiteral("tags"), [](const Knife& k) { return json::fromTextList(k.tags); });
        flag("is_favorite", &Knife::isFavorite);
        flag("is_archived", &Knife::isArchived);
        flag("exclude_from_leaderboard", &Knife::excludeFromLeaderboard);
        text("cover_image_url", &Knife::coverImageUrl);
        flag("cover_image_shareable", &Knife::coverImageShareable);
        // The columns that the write map leaves out.
        r.insert(QStringLiteral("showcase_hidden"),
                 [](const Knife& k) { return k.showcaseHidden ? Json(*k.showcaseHidden) : Json(nullptr); });
        text("public_note", &Knife::publicNote);
        whole("inventory_no", &Knife::inventoryNo);
        text("label_code", &Knife::labelCode);
        text("created_at", &Knife::createdAt);
        text("updated_at", &Knife::updatedAt);
        text("enriched_at", &Knife::enrichedAt);
        number("current_value_low", &Knife::currentValueLow);
        number("current_value_high", &Knife::currentValueHigh);
        whole("value_sample_size", &Knife::valueSampleSize);
        text("value_updated_at", &Knife::valueUpdatedAt);
        text("best_in_show_week", &Knife::bestInShowWeek);
        text("provenance_item_id", &Knife::provenanceItemId);
        // Only the names are kept, joined into one string, so this value cannot be turned back
        // into label records.
        r.insert(QStringLiteral("labels"), [](const Knife& k) {
            QStringList names;
            for (const KnifeLabel& label : k.labels)
                names << label.name;
            return Json(names.join(QStringLiteral(", ")).toStdString());
        });
        return r;
    }();
    return readers;
}

// One line of the column tables below. The braces there fill the members in this order, so
// reordering or inserting a member shifts the meaning of each row. A row may stop after the type
// and take the defaults for the rest; to set a later member, those before it must be written out,
// hence the nullptr entries.
struct Row {
    const char* key;
    const char* label;
    const char* group;
    T type;
    double width = 160;
    const char* help = nullptr;
    const char* category = nullptr;
    bool required = false;
    bool multiline = false;
};

// Copies the row into owned strings and leaves the options empty; buildCatalogue fills them in for
// the choice columns that have a fixed list.
CollectionField fieldOf(const Row& row) {
    CollectionField f;
    f.key = QString::fromUtf8(row.key);
    f.label = QString::fromUtf8(row.label);
    f.group = QString::fromUtf8(row.group);
    f.cellType = row.type;
    f.width = row.width;
    if (row.help)
        f.help = QString::fromUtf8(row.help);
    if (row.category)
        f.category = QString::fromUtf8(row.category);
    f.required = row.required;
    f.multiline = row.multiline;
    return f;
}

// The code serves both as the stored value and as the label.
std::vector<std::pair<QString, QString>> codeOptions() {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& code : collectionCurrencyCodes())
        out.emplace_back(code, code);
    return out;
}

// The categories of the item field table (data/item_spec_field.cpp) in that table's order, which is
// not the vocabulary's.
constexpr QStringView kSpecCategories[] = {u"flashlight", u"watch", u"pen", u"coin", u"zippo", u"multitool"};

// Builds the columns in the order in which they are returned: the fixed rows, then the
// specifications of each category, then the read-only system rows.
std::vector<CollectionField> buildCatalogue() {
    constexpr const char* knife = "knife";
    const char* listingHelp = "Sell / List preserves public-profile, photo and publishing checks.";
    const char* systemHelp = "Read-only: assigned or calculated by DADAV.";
    // Each key has to match one in fieldReaders(); a key without a reader would make the cell read
    // as null. Columns labelled in inches or ounces keep a metric key, because the stored value is
    // metric and input() and parse() do the conversion.
    const Row rows[] = {
        {"brand", "Brand", "Identity", T::Text, 140, nullptr, nullptr, true},
        {"model", "Model", "Identity", T::Text, 170, nullptr, nullptr, true},
        {"variant", "Variant", "Identity", T::Text, 140},
        {"category", "Category", "Identity", T::Choice, 160, nullptr, nullptr, true},
        {"blade_steel", "Steel", "Knife", T::Text, 140, nullptr, knife},
        {"condition", "Condition", "Condition", T::Text, 160, "Custom values are allowed."},
        {"purchase_price", "Paid", "Purchase", T::Number, 160,
         "Original purchase currency; sorting groups currencies first."},
        {"current_value", "Value", "Valuation", T::Number, 160,
         "USD. Editing sets a manual value override; other edits leave AI valuation unchanged."},
        {"notes", "Notes", "Notes", T::Text, 240, nullptr, nullptr, false, true},
        {"quantity", "Quantity", "Organization", T::Integer, 160, nullptr, nullptr, true},
        {"showcase_hidden", "Hide from public showcase", "Public showcase", T::Toggle, 220},
        {"public_note", "Public story (280 max)", "Public showcase", T::Text, 260,
         "PUBLIC: shown on your public showcase. Your private Notes stay private."},
        {"serial_number", "Serial number", "Identity", T::Text},
        {"year_of_make", "Year made", "Identity", T::Integer},
        {"sub_vault_id", "Collection", "Organization", T::Choice},
        {"tags", "Tags", "Organization", T::List, 160, "Separate tags with commas."},
        {"is_favorite", "Favorite", "Organization", T::Toggle},
        {"exclude_from_leaderboard", "Exclude from leaderboard", "Organization", T::Toggle, 210},
        {"labels", "Labels", "Organization", T::Managed, 160,
         "Use the label picker; labels are shared collection records."},
        {"is_archived", "Recycle bin", "Organization", T::Readonly, 160,
         "Use the existing archive/restore actions to move a piece safely."},
        {"has_box", "Has box", "Condition", T::Toggle},
        {"box_condition", "Box condition", "Condition", T::Choice},
        {"purchase_currency", "Purchase currency", "Purchase", T::Choice, 160,
         "Changes the denomination of paid, shipping, tax and MSRP; does not convert amounts.", nullptr,
         true},
        {"shipping_cost", "Purchase shipping", "Purchase", T::Number},
        {"tax_paid", "Tax paid", "Purchase", T::Number},
        {"msrp", "MSRP / MAP", "Purchase", T::Number},
        {"acquired_date", "Date acquired", "Purchase", T::Date, 160, "YYYY-MM-DD"},
        {"acquired_from", "Acquired from", "Purchase", T::Text},
        {"reference_number", "Order / reference", "Purchase", T::Text},
        {"source_url", "Source link", "Purchase", T::Text},
        {"receipt_url", "Receipt", "Media", T::Managed},
        {"cover_image_url", "Cover photo", "Media", T::Managed},
        {"cover_image_shareable", "Photo publication permission", "Media", T::Managed, 160,
         "Explicit public catalog permission for your current cover photo. Requires a connection."},
        {"sold_at", "Date sold", "Sale", T::Date, 160, "YYYY-MM-DD. Sale changes require a connection."},
        {"sold_price", "Sold for", "Sale", T::Number},
        {"sold_currency", "Sale currency", "Sale", T::Choice, 160,
         "Changes the denomination of sale price, fees and shipping; does not convert amounts."},
        {"sold_to", "Sold to", "Sale", T::Text},
        {"sold_via", "Sold via", "Sale", T::Text},
        {"sold_fees", "Sale fees", "Sale", T::Number},
        {"sold_shipping", "Sale shipping", "Sale", T::Number},
        {"sold_notes", "Sale notes", "Sale", T::Text, 240, nullptr, nullptr, false, true},
        {"for_sale_at", "Listed in The Case", "Listing", T::Managed, 160, listingHelp},
        {"ask_price", "Asking price", "Listing", T::Managed, 160, listingHelp},
        {"ask_currency", "Asking currency", "Listing", T::Managed, 160, listingHelp},
        {"ask_kind", "Sale / trade terms", "Listing", T::Managed, 160, listingHelp},
        {"ask_note", "Listing note", "Listing", T::Managed, 160, listingHelp},
        {"blade_shape", "Blade shape", "Knife", T::Text, 160, nullptr, knife},
        {"blade_grind", "Grind", "Knife", T::Text, 160, nullptr, knife},
        {"blade_finish", "Blade finish", "Knife", T::Text, 160, nullptr, knife},
        {"blade_color", "Blade color", "Knife", T::Text, 160, nullptr, knife},
        {"damascus_pattern", "Damascus pattern", "Knife", T::Text, 160, nullptr, knife},
        {"pocket_clip", "Pocket clip", "Knife", T::Text, 160, nullptr, knife},
        {"clip_material", "Clip material", "Knife", T::Text, 160, nullptr, knife},
        {"backspacer_material", "Backspacer material", "Knife", T::Text, 160, nullptr, knife},
        {"pivot_collar_material", "Pivot collar material", "Knife", T::Text, 160, nullptr, knife},
        {"inlay_material", "Inlay material", "Knife", T::Text, 160, nullptr, knife},
        {"lock_type", "Lock", "Knife", T::Text, 160, nullptr, knife},
        {"bearings", "Bearings", "Knife", T::Text, 160, nullptr, knife},
        {"opener", "Openers", "Knife", T::List, 160, nullptr, knife},
        {"blade_length_mm", "Blade length (in)", "Knife", T::Number, 160, nullptr, knife},
        {"blade_thickness_mm", "Blade thickness (in)", "Knife", T::Number, 160, nullptr, knife},
        {"handle_length_mm", "Handle length (in)", "Knife", T::Number, 160, nullptr, knife},
        {"handle_material", "Handle / body material", "Details", T::Text},
        {"scale_color", "Handle / body color", "Details", T::Text},
        {"weight_g", "Weight (oz)", "Details", T::Number},
    };
    std::vector<CollectionField> out;
    for (const Row& row : rows) {
        CollectionField f = fieldOf(row);
        // The choice lists are attached here because they come from other tables. sub_vault_id
        // gets none, so parse() has no list to check it against.
        if (f.key == u"category") {
            for (const EdcCategory& c : edcCategories())
                f.options.emplace_back(c.key.toString(), c.label.toString());
        } else if (f.key == u"box_condition") {
            // The first part of an option is the stored key and the second the label shown for it.
            for (const char* key : {"mint", "good", "worn", "damaged"}) {
                const QString k = QString::fromLatin1(key);
                f.options.emplace_back(k, pretty(k));
            }
        } else if (f.key == u"purchase_currency" || f.key == u"sold_currency") {
            f.options = codeOptions();
        }
        out.push_back(std::move(f));
    }
    for (const QStringView category : kSpecCategories) {
        const QString group = edcCategory(category.toString()).label.toString() + QStringLiteral(" specs");
        for (const ItemSpecField& spec : specFieldsFor(category)) {
            CollectionField f;
            // The prefix marks a value that lives in the piece's specs object. specKey() strips it
            // again, and the reader lookups use it to leave such columns alone.
            f.key = kSpecKeyPrefix + spec.key.toString();
            f.label = spec.label.toString();
            if (!spec.unit.isEmpty())
                f.label += QStringLiteral(" (") + spec.unit.toString() + u')';
            f.group = group;
            f.category = category.toString();
            // Kinds other than toggle and number become plain text.
            f.cellType = spec.kind == ItemSpecFieldType::Toggle   ? T::Toggle
                         : spec.kind == ItemSpecFieldType::Number ? T::Number
                                                                  : T::Text;
            // Suggested values go into the help text and not into the options, since parse() would
            // refuse anything outside a choice column's options.
            if (!spec.options.empty()) {
                QStringList values;
                for (const QStringView v : spec.options)
                    values << v.toString();
                f.help = QStringLiteral("Suggestions: ") + values.join(QStringLiteral(", ")) +
                         QStringLiteral(". Custom values allowed.");
            }
            out.push_back(std::move(f));
        }
    }
    const Row system[] = {
        {"inventory_no", "Inventory number", "System / market", T::Readonly, 160, systemHelp},
        {"label_code", "Box label code", "System / market", T::Readonly, 160, systemHelp},
        {"created_at", "Added", "System / market", T::Readonly, 160, systemHelp},
        {"updated_at", "Last edited", "System / market", T::Readonly, 160, systemHelp},
        {"enriched_at", "Last enriched", "System / market", T::Readonly, 160, systemHelp},
        {"current_value_low", "Value low (USD)", "System / market", T::Readonly, 160, systemHelp},
        {"current_value_high", "Value high (USD)", "System / market", T::Readonly, 160, systemHelp},
        {"retail_price", "Market retail (USD)", "System / market", T::Readonly, 160, systemHelp},
        {"value_source", "Value source", "System / market", T::Readonly, 160, systemHelp},
        {"value_sample_size", "Valuation sample size", "System / market", T::Readonly, 160, systemHelp},
        {"value_updated_at", "Last valued", "System / market", T::Readonly, 160, systemHelp},
        {"best_in_show_week", "Best in Show week", "System / market", T::Readonly, 160, systemHelp},
        {"provenance_item_id", "Ownership record", "System / market", T::Readonly, 160, systemHelp},
    };
    for (const Row& row : system)
        out.push_back(fieldOf(row));
    return out;
}

// Makes a column for a specification that the catalogue does not know. The sample decides the
// type: true gives a toggle, 12.5 a number, "x" or null a text. An array or object becomes
// read-only, because a cell's text could not rebuild its structure.
CollectionField additionalField(const QString& specKey, const Json& sample) {
    CollectionField f;
    f.key = kSpecKeyPrefix + specKey;
    f.label = prettifySpecKey(specKey);
    f.group = kAdditionalSpecsGroup;
    const bool structured = sample.is_array() || sample.is_object();
    f.cellType = sample.is_boolean()  ? T::Toggle
                 : sample.is_number() ? T::Number
                 : structured         ? T::Readonly
                                      : T::Text;
    f.help = structured ? QStringLiteral("Read-only structured specification; preserved without changes.")
                        : QStringLiteral("Additional specification retained from this item.");
    return f;
}

// Gives null when the specs are not an object and when the key is absent, so a caller cannot tell
// either from a stored null.
Json specValue(const Knife& item, const QString& specKey) {
    if (!item.specs.is_object())
        return nullptr;
    const auto it = item.specs.find(specKey.toStdString());
    return it == item.specs.end() ? Json(nullptr) : *it;
}

// Marked as never returning, so the checks in parse() can call it and carry on below as if the
// condition held.
[[noreturn]] void refuse(const QString& message) {
    throw FormatError(message);
}

// The largest whole number an integer column stores.
constexpr double kMaxWhole = 2147483647.0;

} // namespace

const QStringList& collectionCurrencyCodes() {
    // The blank that ends the first literal separates CZK from HUF; without it the split would
    // yield "CZKHUF".
    static const QStringList codes =
        QStringLiteral("USD EUR GBP JPY AUD CAD CHF CNY HKD NZD SEK NOK DKK SGD PLN CZK "
                       "HUF RON BGN TRY ILS INR KRW MXN BRL ZAR MYR PHP THB IDR ISK")
            .split(u' ');
    return codes;
}

QString collectionValueText(const Json& value) {
    return jsonValueText(value, QStringLiteral(", "));
}

// Only columns with the specification prefix have such a key; none tells value() to use the
// stored-column readers instead.
std::optional<QString> CollectionField::specKey() const {
    if (!key.startsWith(kSpecKeyPrefix))
        return std::nullopt;
    return key.mid(kSpecKeyPrefix.size());
}

// A column without a category fits each piece; otherwise the category must match exactly, so a
// knife column does not apply to a watch.
bool CollectionField::applies(const QString& rowCategory) const {
    return !category || *category == rowCategory;
}

// Gives the stored value in storage units: a blade length comes back in millimetres here, although
// input() shows it in inches.
Json CollectionField::value(const Knife& item) const {
    if (const auto spec = specKey())
        return specValue(item, *spec);
    const CollectionValueReader* reader = collectionValueReader(*this);
    return reader ? (*reader)(item) : Json(nullptr);
}

// Points into the static map, so the result can be kept for reading many rows without another
// lookup. Specification columns have no reader and give null, as does an unknown key.
const CollectionValueReader* collectionValueReader(const CollectionField& column) {
    if (column.key.startsWith(kSpecKeyPrefix))
        return nullptr;
    const auto& readers = fieldReaders();
    const auto it = readers.constFind(column.key);
    return it == readers.cend() ? nullptr : &*it;
}

// Gives the text that an editor starts from. The measured columns must be handled first, since the
// general path at the end would show the raw metric number, which parse() would then take for
// inches or ounces.
QString CollectionField::input(const Knife& item) const {
    if (key == u"blade_length_mm")
        return lengthMmToInput(item.bladeLengthMm);
    if (key == u"handle_length_mm")
        return lengthMmToInput(item.handleLengthMm);
    if (key == u"blade_thickness_mm")
        return stockMmToInput(item.bladeThicknessMm);
    if (key == u"weight_g")
        return weightGToInput(item.weightG);
    // Text columns skip the JSON detour; numbers, toggles, lists and specifications go through
    // value().
    if (const CollectionTextReader* reader = collectionTextReader(*this))
        return (*reader)(item);
    return collectionValueText(value(item));
}

const CollectionTextReader* collectionTextReader(const CollectionField& column) {
    if (column.key.startsWith(kSpecKeyPrefix))
        return nullptr;
    (void)fieldReaders(); // fills the text readers too
    const auto& texts = textReaders();
    const auto it = texts.constFind(column.key);
    return it == texts.cend() ? nullptr : &*it;
}

// Turns typed text into the JSON to store, with null meaning that the field is cleared. The checks
// run from general to specific: emptiness first, then numbers and toggles, which return at once,
// then the rules for dates, single keys, choices and lists. What passes them all is stored as
// text.
Json CollectionField::parse(const QString& typed) const {
    // Multiline text keeps its outer blanks and line ends, so a note of only blanks does not count
    // as empty.
    const QString text = multiline ? typed : typed.trimmed();
    if (text.isEmpty()) {
        if (required)
            refuse(label + QStringLiteral(" is required."));
        // Cleared tags are stored as an empty list, whereas the other list column, the openers,
        // becomes null.
        if (key == u"tags")
            return Json::array();
        return nullptr;
    }
    switch (cellType) {
    case T::Toggle:
        // Only the exact lower-case text "true" switches a toggle on; other text, such as "yes",
        // means false and raises no error.
        return text == u"true";
    case T::Number:
    case T::Integer: {
        const bool whole = cellType == T::Integer;
        // Built before the checks because each of the three refusals below uses the same wording.
        const QString message = key == u"quantity"
                                    ? QStringLiteral("Quantity must be a whole number of at least 1.")
                                    : label + QStringLiteral(" must be a non-negative ") +
                                          (whole ? QStringLiteral("whole ") : QString()) +
                                          QStringLiteral("number.");
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number) || number < 0)
            refuse(message);
        // "3.0" passes as 3 and "3.5" is refused. The upper bound also keeps the cast to a 64-bit
        // integer below within range.
        if (whole && (std::floor(number) != number || number > kMaxWhole))
            refuse(message);
        // The general check lets 0 through, which a quantity may not be.
        if (key == u"quantity" && number < 1)
            refuse(message);
        // The unit helpers get the typed text and not the parsed number; they reverse the
        // conversions made in input().
        if (key == u"blade_length_mm" || key == u"handle_length_mm")
            return *lengthInputToMm(text);
        if (key == u"blade_thickness_mm")
            return *stockInputToMm(text);
        if (key == u"weight_g")
            return *weightInputToG(text);
        // Returned as an integer so that the JSON holds 3 and not 3.0.
        if (whole)
            return static_cast<std::int64_t>(number);
        return number;
    }
    // The remaining types leave the switch and are checked below.
    default:
        break;
    }
    if (cellType == T::Date) {
        // The pattern fixes the number of digits, so "2026-3-1" is refused, and the date check
        // refuses days that do not exist, such as 2026-02-30. Formatting the date again must give
        // back the very text typed.
        static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (!shape.match(text).hasMatch() || !date.isValid() ||
            date.toString(QStringLiteral("yyyy-MM-dd")) != text)
            refuse(label + QStringLiteral(" must be a real date in YYYY-MM-DD format."));
    }
    // The size counts UTF-16 code units, so an emoji outside the basic plane uses up two of the
    // 280.
    if (key == u"public_note" && text.size() > 280)
        refuse(QStringLiteral("Public story must be 280 characters or fewer."));
    if (key == u"source_url") {
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
            refuse(QStringLiteral("Source link must be an http or https URL."));
    }
    // This comes before the choice check so that a wrong code gets the message with an example.
    // The comparison is case-sensitive: "usd" is refused.
    if (key.endsWith(QStringLiteral("_currency")) && !collectionCurrencyCodes().contains(text))
        refuse(label + QStringLiteral(" must be a supported currency code, such as USD."));
    // The typed text must be an option's stored key, not its label. A choice column without
    // options skips this check.
    if (cellType == T::Choice && !options.empty()) {
        const bool known =
            std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == text; });
        if (!known)
            refuse(QStringLiteral("Choose a valid ") + label + u'.');
    }
    // Empty pieces are dropped, so "a, ,b" gives a and b, and a lone comma gives an empty list.
    // Order and duplicates are kept.
    if (cellType == T::List) {
        Json list = Json::array();
        for (const QString& piece : text.split(u','))
            if (const QString t = piece.trimmed(); !t.isEmpty())
                list.push_back(t.toStdString());
        return list;
    }
    return text.toStdString();
}

const std::vector<CollectionField>& collectionFields() {
    // Built on first use and constant from then on; catalogueField() relies on that, since it
    // keeps pointers to the elements.
    static const std::vector<CollectionField> catalogue = buildCatalogue();
    return catalogue;
}

const CollectionField* catalogueField(const QString& key) {
    // The pointers refer to the static catalogue and stay valid for the rest of the program. If
    // two columns shared a key, the later one would be found.
    static const QHash<QString, const CollectionField*> byKey = [] {
        QHash<QString, const CollectionField*> out;
        for (const CollectionField& f : collectionFields())
            out.insert(f.key, &f);
        return out;
    }();
    return byKey.value(key, nullptr);
}

// Returns a copy of the catalogue followed by one column for each unknown specification key found
// in the items. The ordered map makes the order of these extra columns independent of the order of
// the items.
std::vector<CollectionField> collectionFieldsFor(const std::vector<KnifeRef>& items) {
    std::vector<CollectionField> out = collectionFields();
    const QSet<QString>& known = allItemSpecKeys();
    // The samples point into the items' own specs, which spares copying the JSON but means the
    // items must stay unchanged until the columns are built.
    std::map<QString, const Json*> samples; // ordered by key, code-unit order
    for (const KnifeRef& item : items) {
        if (!item->specs.is_object())
            continue;
        for (const auto& [name, value] : item->specs.items()) {
            const QString key = QString::fromStdString(name);
            // A later item replaces the sample of an earlier one: if one holds 5 and the next
            // "five" under the same key, the column is text.
            if (!known.contains(key))
                samples[key] = &value;
        }
    }
    for (const auto& [key, sample] : samples)
        out.push_back(additionalField(key, *sample));
    return out;
}

// An additional column got its type from one sample, and this piece may hold another kind of value
// under the same key. The type is therefore worked out again from the piece's own value; catalogue
// columns are returned as they are.
CollectionField collectionFieldForItem(const CollectionField& column, const Knife& item) {
    if (!column.isAdditional())
        return column;
    const QString spec = *column.specKey();
    return additionalField(spec, specValue(item, spec));
}

// Finds the column for a key with only one piece at hand. Catalogue columns are found whether or
// not the piece has a value; an additional column exists only if the piece holds that
// specification.
std::optional<CollectionField> collectionFieldOfItem(const Knife& item, const QString& key) {
    if (const CollectionField* known = catalogueField(key))
        return *known;
    if (!key.startsWith(kSpecKeyPrefix))
        return std::nullopt;
    const QString spec = key.mid(kSpecKeyPrefix.size());
    // A key from the shared specification table is never treated as additional, which matches
    // collectionFieldsFor(). The object test comes before the search for the key, so contains()
    // runs only on an object.
    if (allItemSpecKeys().contains(spec) || !item.specs.is_object() ||
        !item.specs.contains(spec.toStdString()))
        return std::nullopt;
    return additionalField(spec, specValue(item, spec));
}

} // namespace dadav
