// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/intake_save.h"

#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "data/edc_category.h"
#include "features/vault/vault_write_routing.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <utility>

namespace dadav {

namespace {

// Holds the rules that turn an intake entry into a collection item and judge afterwards whether
// the item was stored. intakeInsertPayload picks the columns out of a draft,
// knifeFromIntakePayload reads such a payload strictly into a Knife, and boundIntakeWriteMap
// checks and rounds the numbers of a write map. The last two functions serve an unclear outcome:
// one compares a found item with the frozen save, the other tells whether an error rules out a
// stored row. They keep no state between calls. The order of the keys below is the order of the
// payload.
constexpr std::array kInsertKeys{"category",        "brand",
                                 "model",           "variant",
                                 "blade_steel",     "blade_shape",
                                 "blade_grind",     "blade_finish",
                                 "blade_color",     "damascus_pattern",
                                 "handle_material", "scale_color",
                                 "pocket_clip",     "lock_type",
                                 "opener",          "weight_g",
                                 "blade_length_mm", "blade_thickness_mm",
                                 "cover_image_url", "notes"};

struct Bound {
    const char* key;
    double largest;
};
// Limits on the magnitude, so they hold for negative values too.
constexpr std::array kBounds{Bound{"blade_length_mm", 999.99}, Bound{"blade_thickness_mm", 999.99},
                             Bound{"weight_g", 9999.99}, Bound{"purchase_price", 9999999999.99}};

// Zero and false are values, not blanks: a weight of 0 stays in the payload, while a text of
// spaces, an empty list or an empty object is left out.
bool isBlank(const Json& value) {
    if (value.is_null())
        return true;
    if (value.is_string())
        return toQString(value.get<std::string>()).trimmed().isEmpty();
    if (value.is_array() || value.is_object())
        return value.empty();
    return false;
}

// A missing or null key gives an empty text, because brand, model and steel are plain strings in
// Knife. A value of another type still throws from textOrNull.
QString requiredText(const Json& payload, std::string_view key) {
    return json::textOrNull(payload, key).value_or(QString());
}

} // namespace

Json intakeInsertPayload(const IntakeEntry& entry) {
    Json payload = Json::object();
    const Json& draft = entry.draft;
    if (draft.is_object())
        for (const char* key : kInsertKeys)
            if (const auto it = draft.find(key); it != draft.end() && !isBlank(*it))
                payload[key] = *it;
    // Runs after the loop, so a category that was blank in the draft also becomes "knife". A
    // default added here stands behind the draft's columns.
    if (!payload.contains("category"))
        payload["category"] = "knife";
    // Tests whether a price was typed, not its amount: a price of 0 is written.
    if (entry.purchasePrice)
        payload["purchase_price"] = *entry.purchasePrice;
    return payload;
}

Knife knifeFromIntakePayload(const Json& payload) {
    Knife k;
    k.category = normalizeEdcCategory(payload.contains("category") ? payload.at("category") : Json(nullptr));
    k.brand = requiredText(payload, "brand");
    k.model = requiredText(payload, "model");
    k.bladeSteel = requiredText(payload, "blade_steel");
    k.variant = json::textOrNull(payload, "variant");
    k.bladeShape = json::textOrNull(payload, "blade_shape");
    k.bladeGrind = json::textOrNull(payload, "blade_grind");
    k.bladeFinish = json::textOrNull(payload, "blade_finish");
    k.bladeColor = json::textOrNull(payload, "blade_color");
    k.damascusPattern = json::textOrNull(payload, "damascus_pattern");
    k.handleMaterial = json::textOrNull(payload, "handle_material");
    k.scaleColor = json::textOrNull(payload, "scale_color");
    k.pocketClip = json::textOrNull(payload, "pocket_clip");
    k.lockType = json::textOrNull(payload, "lock_type");
    k.coverImageUrl = json::textOrNull(payload, "cover_image_url");
    k.notes = json::textOrNull(payload, "notes");
    // The one field that may be a text or a list; ["thumb stud", "flipper"] becomes "thumb stud,
    // flipper". Other types are refused first, so that a number fails like it does in the other
    // fields.
    if (const Json* opener = json::member(payload, "opener")) {
        if (!opener->is_null() && !opener->is_string() && !opener->is_array())
            throw JsonFormatError("opener", "must be a text or a list of texts");
        k.opener = coerceTextArray(*opener);
    }
    k.weightG = json::numberOrNull(payload, "weight_g");
    k.bladeLengthMm = json::numberOrNull(payload, "blade_length_mm");
    k.bladeThicknessMm = json::numberOrNull(payload, "blade_thickness_mm");
    k.purchasePrice = json::numberOrNull(payload, "purchase_price");
    return k;
}

Json boundIntakeWriteMap(Json writeMap) {
    for (const Bound& bound : kBounds) {
        // Absent keys and values that are not numbers, such as null, pass through unchanged.
        const auto it = writeMap.find(bound.key);
        if (it == writeMap.end() || !it->is_number())
            continue;
        const double value = it->get<double>();
        // The limit applies before rounding: 999.994 mm is refused although it would round to
        // 999.99. NaN needs the isfinite test, since a comparison with it is false.
        if (!std::isfinite(value) || std::abs(value) > bound.largest)
            throw StateError(
                QStringLiteral("Correct %1 in the item editor before saving.").arg(QLatin1String(bound.key)));
        *it = QString::number(value, 'f', 2).toDouble();
    }
    return writeMap;
}

bool intakeSavedItemMatches(const IntakeEntry& entry, const Knife& item) {
    // An entry without an item id or owner has no save to compare with, so it matches nothing.
    if (!entry.knifeId || item.id != *entry.knifeId || !entry.saveOwnerId ||
        item.userId != *entry.saveOwnerId)
        return false;
    const Json payload = entry.savePayload.value_or(Json::object());
    QStringList keys;
    if (entry.saveFields) {
        keys = *entry.saveFields;
    } else {
        for (auto it = payload.begin(); it != payload.end(); ++it)
            keys << toQString(it.key());
    }
    const Json stored = item.toWrite();
    for (const QString& key : keys) {
        const std::string name = toStdString(key);
        const auto want = payload.find(name);
        // A field saved as null or missing from the payload is not compared, so a value the stored
        // item has there does not break the match.
        if (want == payload.end() || want->is_null())
            continue;
        const auto have = stored.find(name);
        const Json haveValue = have == stored.end() ? Json(nullptr) : *have;
        // Compared as numbers because 12 and 12.0 are equal but can differ as text. A wanted value
        // whose column is missing is compared with null and fails.
        if (want->is_number() && haveValue.is_number()) {
            if (want->get<double>() != haveValue.get<double>())
                return false;
        } else if (dumpJsonText(*want) != dumpJsonText(haveValue)) {
            return false;
        }
    }
    return true;
}

bool isDefinitiveSaveRejection(const std::exception_ptr& error) {
    // rethrow_exception must not be given a null pointer.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const PostgrestException& e) {
        // An SQLSTATE has exactly five digits or capitals, so a code such as PGRST116 is not taken
        // for the database's own refusal.
        static const QRegularExpression sqlState(QStringLiteral("^[0-9A-Z]{5}$"));
        return sqlState.match(e.code()).hasMatch() && e.code() != u"23505" &&
               isVaultPermanentRejection(error);
    } catch (...) {
        // Other errors do not show whether the row was stored, so the answer stays on the cautious
        // side.
        return false;
    }
}

} // namespace dadav
