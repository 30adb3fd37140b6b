// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/knife_editor_state.h"

#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "data/pretty.h"
#include "data/record_reads.h"
#include "data/steels.h"
#include "features/item_pages/contribution_upload.h"
#include "features/selling/listing_texts.h"
#include "util/format.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

using records::jsonTextForm;

// Carries a stored item or a loose JSON draft into editable form state, and turns that state back
// into a map of columns to save. Either hydrate function may fill the state, but only the first
// call counts, because both test one shared flag. Typed fields live as text in state.texts and are
// parsed again when the map is built, so the text keys used on both sides must match.
// Category-specific specs take the same path under a "spec_" prefix, with their loaded values held
// beside them in specValues. The remaining functions supply slugs and option lists for choosing
// values.
Json textOrNullJson(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Blank input becomes null rather than an empty string, so "  " writes null and " G10 " writes
// "G10". This undoes textOf, which shows a missing value as an empty box.
Json trimmedOrNull(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

// Keeps zero apart from missing: 0.0 is written as the number 0, and only an empty optional
// becomes null.
Json numberOrNullJson(std::optional<double> value) {
    return value ? Json(*value) : Json(nullptr);
}

QString textOf(const std::optional<QString>& text) {
    return text.value_or(QString());
}

// Each entry must be null-terminated, as u"" literals are, since fromUtf16 gets no length and
// reads up to the terminator.
QStringList toList(std::initializer_list<const char16_t*> keys) {
    QStringList list;
    for (const char16_t* key : keys)
        list.append(QString::fromUtf16(key));
    return list;
}

} // namespace

// Missing, NaN and infinite values all show as an empty box. Finite ones use the JSON text form,
// which editorDecimal has to read back to the same number, or knifeEditorWriteMap would take an
// untouched value for an edit.
QString editorDecimalText(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return {};
    return jsonTextForm(Json(*value));
}

// An empty result means the text holds no usable number. Price columns then become null, while a
// Number spec leaves its held value alone.
std::optional<double> editorDecimal(const QString& text) {
    return typedNumber(text);
}

// An absent key and an explicit null count the same. Any other JSON type is turned into text, so a
// draft may give a price as the number 45 or as the string "45".
std::optional<QString> editorDraftText(const Json& draft, const char* key) {
    const auto it = draft.find(key);
    if (it == draft.end() || it->is_null())
        return std::nullopt;
    return jsonTextForm(*it);
}

// Text that matches no known steel is passed through unchanged, so an unlisted steel survives the
// trip through the editor.
std::optional<QString> editorSteelKeyOrText(const std::optional<QString>& text) {
    if (const Steel* steel = resolveSteel(text))
        return steel->key;
    return text;
}

// Fills the texts for the fields of every category, not just the current one, so changing category
// in the editor finds its boxes already loaded. A field with no held value gets an empty text,
// which replaces anything there before.
void hydrateKnifeEditorSpecs(KnifeEditorState& state, const Json& specs) {
    // Anything but an object is replaced by an empty one, so the key lookups below and in
    // cleanedEditorSpecs can rely on an object.
    state.specValues = specs.is_object() ? specs : Json::object();
    for (const EdcCategory& category : edcCategories()) {
        // Toggles have no text form: cleanedEditorSpecs reads their booleans straight from
        // specValues.
        for (const ItemSpecField& field : specFieldsFor(category.key)) {
            if (field.kind == ItemSpecFieldType::Toggle)
                continue;
            const std::string key = field.key.toString().toStdString();
            const auto it = state.specValues.find(key);
            // Categories that share a field key also share this one text entry, so the later pass
            // writes the same value again.
            state.texts[QStringLiteral("spec_") + field.key.toString()] =
                it == state.specValues.end() ? QString() : jsonTextForm(*it);
        }
    }
}

// Loads a stored item. Once the state is hydrated by this function or by the draft one, further
// calls return at once, so a repeated load can't overwrite what the user has typed.
void hydrateKnifeEditor(KnifeEditorState& state, const Knife& item) {
    if (state.hydrated)
        return;
    state.hydrated = true;
    state.base = item;
    auto& t = state.texts;
    state.category = normalizeEdcCategory(std::optional<QString>(item.category));
    t[QStringLiteral("brand")] = item.brand;
    t[QStringLiteral("model")] = item.model;
    t[QStringLiteral("variant")] = textOf(item.variant);
    // Sizes and weight go through unit-aware converters. Each must stay paired with its inverse in
    // knifeEditorWriteMap, where the columns are named in millimetres and grams.
    t[QStringLiteral("serial")] = textOf(item.serialNumber);
    t[QStringLiteral("blade_len")] = lengthMmToInput(item.bladeLengthMm);
    t[QStringLiteral("handle_len")] = lengthMmToInput(item.handleLengthMm);
    t[QStringLiteral("thickness")] = stockMmToInput(item.bladeThicknessMm);
    t[QStringLiteral("weight")] = weightGToInput(item.weightG);
    t[QStringLiteral("handle")] = textOf(item.handleMaterial);
    t[QStringLiteral("scale_color")] = textOf(item.scaleColor);
    t[QStringLiteral("pocket_clip")] = textOf(item.pocketClip);
    t[QStringLiteral("clip_material")] = textOf(item.clipMaterial);
    t[QStringLiteral("finish")] = textOf(item.bladeFinish);
    t[QStringLiteral("blade_color")] = textOf(item.bladeColor);
    t[QStringLiteral("price")] = editorDecimalText(item.purchasePrice);
    t[QStringLiteral("shipping")] = editorDecimalText(item.shippingCost);
    t[QStringLiteral("tax_paid")] = editorDecimalText(item.taxPaid);
    t[QStringLiteral("msrp")] = editorDecimalText(item.msrp);
    t[QStringLiteral("from")] = textOf(item.acquiredFrom);
    t[QStringLiteral("reference_number")] = textOf(item.referenceNumber);
    t[QStringLiteral("notes")] = textOf(item.notes);
    state.acquiredDate = item.acquiredDate;
    t[QStringLiteral("current_value")] = editorDecimalText(item.currentValue);
    // Kept as the reference for the save: current_value and its source and time stamps are written
    // only when the parsed text differs from this number.
    state.loadedValue = item.currentValue;
    // A recognised steel is held by its key and an unknown one by its raw text. An empty column
    // becomes no selection, which the write map turns back into empty text.
    if (const Steel* steel = resolveSteel(item.bladeSteel))
        state.steel = steel->key;
    else if (!item.bladeSteel.isEmpty())
        state.steel = item.bladeSteel;
    else
        state.steel.reset();
    state.bladeShape = item.bladeShape;
    state.grind = item.bladeGrind;
    state.lock = item.lockType;
    state.opener = item.opener;
    state.bearings = item.bearings;
    state.condition = item.condition;
    state.subVaultId = item.subVaultId;
    state.hasBox = item.hasBox;
    state.boxCondition = item.boxCondition;
    state.favorite = item.isFavorite;
    state.excludeFromLeaderboard = item.excludeFromLeaderboard;
    state.valueSource = item.valueSource;
    state.coverUrl = item.coverImageUrl;
    // Consent needs a cover to apply to, so a shareable flag stored without an image loads as
    // false.
    state.coverConsent = item.coverImageShareable && item.coverImageUrl && !item.coverImageUrl->isEmpty();
    state.receiptPath = item.receiptUrl;
    state.sourceUrl = item.sourceUrl;
    state.retailPrice = item.retailPrice;
    state.soldAt = item.soldAt;
    // Derived from the sale date alone; a sold price without a date doesn't mark the item as sold.
    state.sold = item.soldAt.has_value();
    t[QStringLiteral("sold_price")] = editorDecimalText(item.soldPrice);
    t[QStringLiteral("sold_fees")] = editorDecimalText(item.soldFees);
    t[QStringLiteral("sold_shipping")] = editorDecimalText(item.soldShipping);
    t[QStringLiteral("sold_via")] = textOf(item.soldVia);
    t[QStringLiteral("sold_to")] = textOf(item.soldTo);
    t[QStringLiteral("sold_notes")] = textOf(item.soldNotes);
    state.forSaleAt = item.forSaleAt;
    state.askKind = item.askKind;
    state.askCurrency = item.askCurrency;
    state.askPrice = item.askPrice;
    state.askNote = item.askNote;
    // The specs come in as one JSON value, and the call also resets specValues, so nothing from an
    // earlier state is left among them.
    hydrateKnifeEditorSpecs(state, item.specs);
}

// Starts the editor from partial JSON with the same once-only rule as hydrateKnifeEditor. It reads
// fewer fields: base, loadedValue, the sizes, the weight and the sale and listing fields are not
// assigned here and keep what the state already held.
void hydrateKnifeEditorDraft(KnifeEditorState& state, const Json& draft) {
    if (state.hydrated)
        return;
    state.hydrated = true;
    // The conditional yields a temporary copy, and binding it to a const reference keeps it alive
    // to the end of the function. The iterators taken from d below depend on that.
    const Json& d = draft.is_object() ? draft : Json::object();
    auto& t = state.texts;
    // Writes the text even when the draft lacks the key, so the box ends up empty rather than
    // keeping an older entry. The two names differ for some fields, such as "handle" and
    // "handle_material".
    const auto field = [&](const QString& key, const char* draftKey) {
        t[key] = editorDraftText(d, draftKey).value_or(QString());
    };
    const auto categoryIt = d.find("category");
    // A missing category is passed on as a null JSON value, leaving the choice of fallback to
    // normalizeEdcCategory.
    state.category = normalizeEdcCategory(categoryIt == d.end() ? Json() : *categoryIt);
    field(QStringLiteral("brand"), "brand");
    field(QStringLiteral("model"), "model");
    field(QStringLiteral("variant"), "variant");
    field(QStringLiteral("handle"), "handle_material");
    field(QStringLiteral("scale_color"), "scale_color");
    field(QStringLiteral("pocket_clip"), "pocket_clip");
    field(QStringLiteral("clip_material"), "clip_material");
    field(QStringLiteral("blade_color"), "blade_color");
    field(QStringLiteral("finish"), "blade_finish");
    // Goes through the steel lookup so that a draft naming a known steel ends up with the same key
    // that a stored item would.
    state.steel = editorSteelKeyOrText(editorDraftText(d, "blade_steel"));
    state.bladeShape = editorDraftText(d, "blade_shape");
    state.grind = editorDraftText(d, "blade_grind");
    state.lock = editorDraftText(d, "lock_type");
    state.condition = editorDraftText(d, "condition");
    // Without an opener entry the list stays as it was, unlike the text fields above, which are
    // emptied.
    if (const auto it = d.find("opener"); it != d.end())
        state.opener = coerceTextArray(*it);
    // Only a string is accepted as an id; a number or an object is ignored instead of being turned
    // into text.
    if (const auto it = d.find("sub_vault_id"); it != d.end() && it->is_string())
        state.subVaultId = jsonTextForm(*it);
    state.coverUrl = editorDraftText(d, "cover_image_url");
    state.receiptPath = editorDraftText(d, "receipt_url");
    state.sourceUrl = editorDraftText(d, "source_url");
    state.acquiredDate = editorDraftText(d, "acquired_date");
    const auto shareable = d.find("cover_image_shareable");
    // Must run after coverUrl is set, since consent without a cover is dropped. The flag has to be
    // a real JSON boolean: the string "true" or the number 1 gives false.
    state.coverConsent = shareable != d.end() && shareable->is_boolean() && shareable->get<bool>() &&
                         state.coverUrl && !state.coverUrl->isEmpty();
    // Held as a number and never shown through the texts, so only a JSON number is taken. A string
    // such as "45" is skipped here, although the price fields below would accept it.
    if (const auto it = d.find("retail_price"); it != d.end() && it->is_number())
        state.retailPrice = it->get<double>();
    field(QStringLiteral("price"), "purchase_price");
    field(QStringLiteral("shipping"), "shipping_cost");
    field(QStringLiteral("tax_paid"), "tax_paid");
    field(QStringLiteral("msrp"), "msrp");
    field(QStringLiteral("from"), "acquired_from");
    field(QStringLiteral("reference_number"), "reference_number");
    field(QStringLiteral("notes"), "notes");
    const auto specs = d.find("specs");
    hydrateKnifeEditorSpecs(state, specs != d.end() && specs->is_object() ? *specs : Json::object());
}

// Builds the specs in two passes. The first keeps held values from any category, so switching
// category doesn't discard what the item already had. The second lays the current category's
// fields over them. Text typed into a field that belongs only to another category is not read.
Json cleanedEditorSpecs(const KnifeEditorState& state) {
    Json out = Json::object();
    const QSet<QString>& known = allItemSpecKeys();
    for (const auto& [key, value] : state.specValues.items()) {
        // Keys that no category knows are dropped here, together with nulls, so they disappear
        // from the item at the next save.
        if (!known.contains(QString::fromStdString(key)) || value.is_null())
            continue;
        // Blank strings count as no value. Other types pass unchanged, so 0 and false are kept.
        if (value.is_string() && QString::fromStdString(value.get<std::string>()).trimmed().isEmpty())
            continue;
        out[key] = value;
    }
    // From here the typed text decides, and an emptied box has to erase its key because the first
    // pass may have copied the old value.
    for (const ItemSpecField& field : specFieldsFor(state.category)) {
        const std::string key = field.key.toString().toStdString();
        const QString text = state.text(QStringLiteral("spec_") + field.key.toString()).trimmed();
        switch (field.kind) {
        case ItemSpecFieldType::Toggle: {
            const auto it = state.specValues.find(key);
            // Written for each toggle of the category, even one never touched: a missing or
            // non-boolean value is stored as false.
            out[key] = it != state.specValues.end() && it->is_boolean() && it->get<bool>();
            break;
        }
        case ItemSpecFieldType::Number: {
            if (text.isEmpty()) {
                out.erase(key); // an emptied field takes its held value with it
                break;
            }
            bool whole = false;
            // Whole numbers are tried first so that "12" is stored as the integer 12, while "12.5"
            // fails here and goes on to the decimal branch. So does a number too large for 64
            // bits.
            const qlonglong asWhole = text.toLongLong(&whole);
            if (whole) {
                // A negative entry writes nothing, which leaves the value from the first pass:
                // with 5 held and "-3" typed, 5 is saved.
                if (asWhole >= 0)
                    out[key] = static_cast<std::int64_t>(asWhole);
                break;
            }
            // No number reads as negative, which is never stored.
            if (const double real = editorDecimal(text).value_or(-1.0); real >= 0)
                out[key] = real;
            break;
        }
        case ItemSpecFieldType::Text:
        case ItemSpecFieldType::Combobox:
            // Stores the trimmed text as typed. A combobox is not checked against its options, so
            // custom entries are kept.
            if (text.isEmpty())
                out.erase(key);
            else
                out[key] = text.toStdString();
            break;
        }
    }
    return out;
}

// Builds the row without changing the state. Emptied fields are written as explicit nulls rather
// than left out, and only the current-value columns are conditional. The text keys here have to
// match those the hydrate functions fill.
Json knifeEditorWriteMap(const KnifeEditorState& state, const QString& now, const QUrl& backendBase) {
    const bool knife = state.isKnife();
    const auto text = [&](const char* key) { return state.text(QString::fromLatin1(key)); };
    // Gives null for columns that apply only to knives when the category is another one. The state
    // keeps its own entries, so switching back to a knife before saving brings them into the map
    // again.
    const auto knifeOnly = [knife](Json value) { return knife ? std::move(value) : Json(nullptr); };
    // Text that can't be read as a number gives null, the same result as an empty box.
    const auto decimalOf = [&](const char* key) { return numberOrNullJson(editorDecimal(text(key))); };
    Json m = Json::object();
    m["category"] = state.category.toStdString();
    // Brand and model are written as strings even when blank, unlike the optional texts below,
    // which turn to null.
    m["brand"] = text("brand").trimmed().toStdString();
    m["model"] = text("model").trimmed().toStdString();
    m["variant"] = trimmedOrNull(text("variant"));
    m["serial_number"] = trimmedOrNull(text("serial"));
    // The column holds text, never null: no steel is the empty text.
    m["blade_steel"] = knife && state.steel ? state.steel->trimmed().toStdString() : std::string();
    m["blade_shape"] = knifeOnly(textOrNullJson(state.bladeShape));
    m["blade_grind"] = knifeOnly(textOrNullJson(state.grind));
    m["blade_length_mm"] = knifeOnly(numberOrNullJson(lengthInputToMm(text("blade_len"))));
    m["blade_thickness_mm"] = knifeOnly(numberOrNullJson(stockInputToMm(text("thickness"))));
    m["handle_length_mm"] = knifeOnly(numberOrNullJson(lengthInputToMm(text("handle_len"))));
    // Weight, handle and clip columns are not limited to knives, so they are written for every
    // category.
    m["weight_g"] = numberOrNullJson(weightInputToG(text("weight")));
    m["handle_material"] = trimmedOrNull(text("handle"));
    m["scale_color"] = trimmedOrNull(text("scale_color"));
    m["pocket_clip"] = trimmedOrNull(text("pocket_clip"));
    m["clip_material"] = trimmedOrNull(text("clip_material"));
    m["blade_finish"] = knifeOnly(trimmedOrNull(text("finish")));
    m["blade_color"] = knifeOnly(trimmedOrNull(text("blade_color")));
    m["lock_type"] = knifeOnly(textOrNullJson(state.lock));
    // The opener is a list, since a knife may have several, and is written as a text array rather
    // than a single string.
    m["opener"] = knifeOnly(toTextArray(state.opener));
    m["bearings"] = knifeOnly(textOrNullJson(state.bearings));
    m["condition"] = textOrNullJson(state.condition);
    m["sub_vault_id"] = textOrNullJson(state.subVaultId);
    m["has_box"] = state.hasBox;
    // A condition without a box has no meaning, so it is cleared here even if the state still
    // holds one.
    m["box_condition"] = state.hasBox ? textOrNullJson(state.boxCondition) : Json(nullptr);
    m["purchase_price"] = decimalOf("price");
    m["shipping_cost"] = decimalOf("shipping");
    m["tax_paid"] = decimalOf("tax_paid");
    m["msrp"] = decimalOf("msrp");
    m["acquired_date"] = textOrNullJson(state.acquiredDate);
    m["acquired_from"] = trimmedOrNull(text("from"));
    m["reference_number"] = trimmedOrNull(text("reference_number"));
    m["receipt_url"] = textOrNullJson(state.receiptPath);
    m["notes"] = trimmedOrNull(text("notes"));
    m["is_favorite"] = state.favorite;
    m["exclude_from_leaderboard"] = state.excludeFromLeaderboard;
    m["cover_image_url"] = textOrNullJson(state.coverUrl);
    // Checked again at save time: the cover may have changed since consent was given, and only one
    // that isContributionUpload accepts for this backend is marked shareable.
    m["cover_image_shareable"] = state.coverConsent && isContributionUpload(state.coverUrl, backendBase);
    m["source_url"] = textOrNullJson(state.sourceUrl);
    m["retail_price"] = numberOrNullJson(state.retailPrice);
    m["specs"] = cleanedEditorSpecs(state);
    // The public listing columns as they are, none staying none.
    m.update(caseListingPatch({.askCurrency = state.askCurrency,
                               .askKind = state.askKind,
                               .askNote = state.askNote,
                               .askPrice = state.askPrice,
                               .forSaleAt = state.forSaleAt}));
    m["sold_at"] = textOrNullJson(state.soldAt);
    m["sold_price"] = decimalOf("sold_price");
    m["sold_fees"] = decimalOf("sold_fees");
    m["sold_shipping"] = decimalOf("sold_shipping");
    m["sold_via"] = trimmedOrNull(text("sold_via"));
    m["sold_to"] = trimmedOrNull(text("sold_to"));
    m["sold_notes"] = trimmedOrNull(text("sold_notes"));
    // Compares optionals, so two empty ones are equal. With 120 loaded, the text "120" adds none
    // of these columns, "150" writes 150 with source "user" and both times, and a cleared box
    // writes null with the same stamps. Writing them unconditionally would mark an untouched
    // estimate as edited by the user.
    const std::optional<double> value = editorDecimal(text("current_value"));
    if (value != state.loadedValue) {
        m["current_value"] = numberOrNullJson(value);
        m["value_source"] = "user";
        m["value_edited_at"] = now.toStdString();
        m["value_updated_at"] = now.toStdString();
    }
    return m;
}

// Makes a minimal Knife for a state with no stored item behind it. The names come from the write
// map, not the texts, so they are already trimmed and the steel is empty for other categories. A
// missing or non-string entry gives an empty string.
Knife blankEditorBase(const KnifeEditorState& state, const Json& writeMap) {
    Knife base;
    base.category = state.category;
    const auto textIn = [&writeMap](const char* key) {
        const auto it = writeMap.find(key);
        return it != writeMap.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                       : QString();
    };
    base.brand = textIn("brand");
    base.model = textIn("model");
    base.bladeSteel = textIn("blade_steel");
    return base;
}

// Reduces free text to lowercase ASCII letters and digits joined by single underscores: " Tip-Up
// (Left) " becomes "tip_up_left_" and then "tip_up_left". Accented letters count as separators, so
// "Böker" gives "b_ker", and text with no usable character gives an empty string.
QString slugifyEditorValue(const QString& text) {
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    QString slug = text.trimmed().toLower();
    slug.replace(outside, QStringLiteral("_"));
    while (slug.startsWith(u'_'))
        slug.remove(0, 1);
    while (slug.endsWith(u'_'))
        slug.chop(1);
    return slug;
}

// Adds a stored value that isn't in the list, so opening an item with an older or custom key
// doesn't lose its selection. Keys are returned, but they are ordered by the label pretty() gives
// them.
QStringList enumComboOptions(const QStringList& keys, const std::optional<QString>& current) {
    QStringList options = keys;
    if (current && !current->isEmpty() && !options.contains(*current))
        options.append(*current);
    std::stable_sort(options.begin(), options.end(), [](const QString& a, const QString& b) {
        return pretty(a) < pretty(b); // plain character order
    });
    return options;
}

// Offers the typed text as an extra choice when no option matches it exactly. The match is
// case-sensitive but the sort isn't: typing "g10" beside a listed "G10" shows both, and the stable
// sort keeps the listed one first.
QStringList specComboOptions(const QStringList& options, const QString& typed) {
    QStringList out = options;
    const QString trimmed = typed.trimmed();
    if (!trimmed.isEmpty() && !out.contains(trimmed))
        out.append(trimmed);
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return out;
}

namespace editor_choices {

// Like the other lists here, built once on first use and returned by reference, valid for the life
// of the program. These are the keys held in the state and written to the column, so a renamed
// entry no longer matches values already stored.
const QStringList& bladeShapes() {
    static const QStringList list = toList({u"drop_point",
                                            u"clip_point",
                                            u"tanto",
                                            u"reverse_tanto",
                                            u"sheepsfoot",
                                            u"wharncliffe",
                                            u"spear_point",
                                            u"trailing_point",
                                            u"hawkbill",
                                            u"spey",
                                            u"recurve",
                                            u"leaf",
                                            u"harpoon",
                                            u"dagger",
                                            u"needle_point",
                                            u"nessmuk",
                                            u"persian",
                                            u"cleaver",
                                            u"kukri",
                                            u"straight_back",
                                            u"coping",
                                            u"pen",
                                            u"lambsfoot",
                                            u"seax",
                                            u"kiridashi",
                                            u"gut_hook",
                                            u"bowie",
                                            u"americanized_tanto",
                                            u"modified_wharncliffe",
                                            u"karambit_talon"});
    return list;
}

const QStringList& grinds() {
    static const QStringList list =
        toList({u"full_flat", u"high_flat", u"hollow", u"scandi", u"convex", u"saber", u"chisel", u"compound",
                u"double_bevel", u"asymmetric", u"high_hollow", u"high_saber", u"zero", u"flat_saber"});
    return list;
}

// Includes "fixed_blade" and "non_locking", so a knife without a lock has a key of its own,
// distinct from the null written when nothing is chosen.
const QStringList& locks() {
    static const QStringList list =
        toList({u"frame_lock",     u"liner_lock",        u"axis_lock",    u"compression_lock", u"button_lock",
                u"back_lock",      u"slip_joint",        u"tri_ad",       u"crossbar",         u"bolt_action",
                u"fixed_blade",    u"ring_lock",         u"lever_lock",   u"friction_folder",  u"collar_lock",
                u"shark_lock",     u"vanchor_lock",      u"top_lock",     u"deadbolt",         u"deadlock",
                u"clutch_lock",    u"able_lock",         u"xr_lock",      u"arc_lock",         u"dura_lock",
                u"nak_lok",        u"ball_bearing_lock", u"rolling_lock", u"scale_lock",       u"mid_lock",
                u"sub_frame_lock", u"picklock",          u"latch_lock",   u"non_locking"});
    return list;
}

// The only list here whose column takes several values at once.
const QStringList& openers() {
    static const QStringList list = toList({u"thumb_stud",
                                            u"flipper_tab",
                                            u"front_flipper",
                                            u"thumb_hole",
                                            u"wave",
                                            u"automatic",
                                            u"manual",
                                            u"thumb_disc",
                                            u"nail_nick",
                                            u"assisted",
                                            u"otf_double_action",
                                            u"otf_single_action",
                                            u"thumb_slide",
                                            u"thumb_plate",
                                            u"long_pull",
                                            u"two_hand",
                                            u"gravity",
                                            u"balisong",
                                            u"lever_release",
                                            u"bolster_flick",
                                            u"spydie_hole"});
    return list;
}

// "none" is a real choice stored as text; an unset field is written as null instead.
const QStringList& bearings() {
    static const QStringList list =
        toList({u"ball", u"caged_ball", u"washers", u"ipd", u"none", u"bronze_washers", u"ptfe_washers",
                u"ceramic_ball", u"nylatron_washers", u"thrust_bearings", u"bushing_pivot", u"kvt",
                u"skiff_caged_ceramic", u"skiff_thick_washers"});
    return list;
}

const QStringList& conditions() {
    static const QStringList list = toList(
        {u"mint", u"like_new", u"excellent", u"very_good", u"user", u"beater", u"damaged", u"project"});
    return list;
}

// Separate from conditions(): "good" and "worn" exist only here, so the two lists can't stand in
// for each other.
const QStringList& boxConditions() {
    static const QStringList list = toList({u"mint", u"good", u"worn", u"damaged"});
    return list;
}

// Display texts rather than slug keys. The field is a typed text that is saved trimmed, so the
// wording here is exactly what gets stored.
const QStringList& pocketClips() {
    static const QStringList list = toList(
        {u"Tip-up, right", u"Tip-up, left", u"Tip-down, right", u"Tip-down, left", u"Ambidextrous (4-way)",
         u"Deep carry", u"Deep carry (tip-up)", u"Clipless / no clip", u"Aftermarket clip"});
    return list;
}

// Also plain display text, saved as it reads, so a change of spelling or case makes a new value
// beside those already stored.
const QStringList& clipMaterials() {
    static const QStringList list =
        toList({u"Titanium", u"Anodized Titanium", u"Zirconium", u"Timascus", u"Mokuti", u"Damascus",
                u"Copper", u"Brass", u"Bronze", u"Steel", u"Aluminum", u"Carbon Fiber", u"Fat Carbon", u"G10",
                u"Micarta", u"Ultem", u"Mother of Pearl", u"Abalone", u"Wood"});
    return list;
}

} // namespace editor_choices

} // namespace dadav
