// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/compare/compare_records.h"

#include "core/time/lenient_iso.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Wraps backend JSON in typed records and derives the flags and totals of a comparison from them.
// A record checks its shape once, in the constructor, then keeps the whole value and reads a field
// when its getter is called, so a wrong kind in some other column surfaces only at that getter.
// One table of flags drives the defaults, the reading of a stored row and the count of visible
// fields. comparisonSides leans on the constructor's check when it reads owners without copying
// them.
Json requireObject(Json value, const char* what) {
    if (!value.is_object())
        throw JsonFormatError(what, "expected an object");
    return value;
}

// A score map: empty when missing or null, an error when it is something else.
Json scoresIn(const Json& value, const char* key) {
    const Json* scores = json::member(value, key);
    if (!scores || scores->is_null())
        return Json::object();
    if (!scores->is_object())
        throw JsonFormatError(key, "expected an object");
    return *scores;
}

} // namespace

Comparison::Comparison(Json row)
    : m_row(requireObject(std::move(row), "comparison")) {
    (void)json::text(m_row, "id");
}

QString Comparison::id() const {
    return json::text(m_row, "id");
}

QString Comparison::status() const {
    // Only a missing or null column falls back; a status of another kind, such as the number 3,
    // throws.
    return json::textOrNull(m_row, "status").value_or(QStringLiteral("pending"));
}

QString Comparison::initiatorId() const {
    // A missing id reads as an empty string, so viewerIsInitiator is false for a real member id.
    return json::textOrNull(m_row, "initiator_id").value_or(QString());
}

QString Comparison::partnerId() const {
    return json::textOrNull(m_row, "partner_id").value_or(QString());
}

std::optional<Timestamp> Comparison::expiresAt() const {
    const Json* value = json::member(m_row, "expires_at");
    if (!value || value->is_null())
        return std::nullopt;
    return parseLenientIso(jsonValueText(*value, QStringLiteral(",")));
}

// Without a readable expiry the row never expires: "soon" reads as none and an active comparison
// stays active. The test is strict, so at the very instant of expiry it still counts as valid.
bool Comparison::expired(Timestamp now) const {
    const std::optional<Timestamp> expires = expiresAt();
    return expires && *expires < now;
}

// Both tests are needed, because a row can still say "active" after its expiry. With expires_at on
// 30 April and now on 1 May, status() is "active" and this is false.
bool Comparison::isActive(Timestamp now) const {
    return status() == QStringLiteral("active") && !expired(now);
}

ComparisonAssessment::ComparisonAssessment(Json value)
    : m_value(requireObject(std::move(value), "assessment")) {}

std::optional<QString> ComparisonAssessment::winnerId() const {
    return json::textOrNull(m_value, "winner_id");
}

QString ComparisonAssessment::margin() const {
    return json::textOrNull(m_value, "margin").value_or(QStringLiteral("tied"));
}

QString ComparisonAssessment::verdict() const {
    return json::textOrNull(m_value, "verdict").value_or(QString());
}

Json ComparisonAssessment::initiatorScores() const {
    return scoresIn(m_value, "initiator_scores");
}

Json ComparisonAssessment::partnerScores() const {
    return scoresIn(m_value, "partner_scores");
}

double ComparisonAssessment::initiatorOverall() const {
    // A missing score map and a map without "overall" both give 0. A map that is text, or an
    // overall of "8" in quotes, throws instead.
    return json::numberOrNull(initiatorScores(), "overall").value_or(0);
}

double ComparisonAssessment::partnerOverall() const {
    return json::numberOrNull(partnerScores(), "overall").value_or(0);
}

std::optional<QString> ComparisonAssessment::recForInitiator() const {
    return json::textOrNull(m_value, "recommendation_for_initiator");
}

std::optional<QString> ComparisonAssessment::recForPartner() const {
    return json::textOrNull(m_value, "recommendation_for_partner");
}

SharedKnife::SharedKnife(Json row)
    : m_row(requireObject(std::move(row), "shared knife")) {
    (void)json::text(m_row, "user_id");
}

QString SharedKnife::userId() const {
    return json::text(m_row, "user_id");
}

std::optional<double> SharedKnife::currentValue() const {
    // None for a null or missing column, which keeps it apart from a stored 0.
    return json::numberOrNull(m_row, "current_value");
}

const std::vector<ComparisonPrefField>& comparisonPrefFields() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The keys double as column names of the stored row and as keys of ComparisonPrefs, so
    // changing one changes what is read.
    static const std::vector<ComparisonPrefField> fields{
        {QStringLiteral("show_brand"), QStringLiteral("Brand"), true},
        {QStringLiteral("show_model"), QStringLiteral("Model"), true},
        {QStringLiteral("show_variant"), QStringLiteral("Variant / SKU"), true},
        {QStringLiteral("show_blade_steel"), QStringLiteral("Blade steel"), true},
        {QStringLiteral("show_handle_material"), QStringLiteral("Handle material"), true},
        {QStringLiteral("show_blade_length"), QStringLiteral("Blade length"), true},
        {QStringLiteral("show_current_value"), QStringLiteral("Current value"), true},
        {QStringLiteral("show_cover_image"), QStringLiteral("Photos"), true},
        {QStringLiteral("show_purchase_price"), QStringLiteral("Purchase price"), false},
        {QStringLiteral("show_acquired_from"), QStringLiteral("Acquired from"), false},
        {QStringLiteral("show_acquired_date"), QStringLiteral("Acquired date"), false},
        {QStringLiteral("show_serial_number"), QStringLiteral("Serial number"), false},
        {QStringLiteral("show_notes"), QStringLiteral("Notes"), false},
        {QStringLiteral("show_maintenance"), QStringLiteral("Maintenance log"), false},
    };
    return fields;
}

ComparisonPrefs defaultComparisonPrefs() {
    ComparisonPrefs values;
    for (const ComparisonPrefField& field : comparisonPrefFields())
        values[field.key] = field.defaultOn;
    return values;
}

ComparisonPrefs comparisonPrefsFrom(const Json& row) {
    ComparisonPrefs values;
    // Walks the table and not the row: the result has all fourteen keys, and unknown columns are
    // dropped.
    for (const ComparisonPrefField& field : comparisonPrefFields()) {
        // A null row has no members to look up; every flag then takes its default.
        const Json* stored = row.is_object() ? json::member(row, toStdString(field.key)) : nullptr;
        values[field.key] = stored && stored->is_boolean() ? stored->get<bool>() : field.defaultOn;
    }
    return values;
}

int visibleComparisonFields(const ComparisonPrefs& values) {
    int on = 0;
    for (const ComparisonPrefField& field : comparisonPrefFields()) {
        const auto it = values.find(field.key);
        // Counts by the table, so a key it does not know adds nothing. An empty map gives 8, and
        // one holding only show_brand = false gives 7.
        if (it == values.end() ? field.defaultOn : it->second)
            ++on;
    }
    return on;
}

ComparisonSides comparisonSides(const std::vector<SharedKnife>& items, const QString& viewerId,
                                const QString& partnerId) {
    ComparisonSides sides;
    // Compared as the rows hold them, so that ten thousand items make no text copies (the
    // constructor made sure each has a text owner).
    const std::string viewer = toStdString(viewerId);
    const std::string partner = toStdString(partnerId);
    for (const SharedKnife& item : items) {
        // A reference into the row, valid while the items vector is unchanged; get_ref would throw
        // on a value that is not a string.
        const std::string& owner = item.row().at("user_id").get_ref<const std::string&>();
        // The viewer is tested first, so with the same id on both sides everything goes to the
        // viewer and the partner stays at zero.
        ComparisonSide* side = owner == viewer ? &sides.viewer : owner == partner ? &sides.partner : nullptr;
        if (!side)
            continue;
        // An item without a value still counts as a piece: 120.5 and null make 2 pieces worth
        // 120.5.
        ++side->pieces;
        side->value += item.currentValue().value_or(0);
    }
    return sides;
}

} // namespace dadav
