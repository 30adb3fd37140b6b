// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_patch.h"

#include "core/async/clock.h"
#include "core/errors/errors.h"
#include "core/time/zoned_time.h"

#include <algorithm>

namespace dadav {

namespace {

// Turns a row into edit texts and the changed texts back into a write map. collectionRowValues
// fills a CellTexts in column order, and collectionTablePatch compares each text with the stored
// one, parses the changed ones and then applies the cross-field rules. Those rules read the patch
// first and fall back on the row for untouched fields; refusals come before the steps that clear
// dependent fields. `textIn` makes a cleared date count as no date.
std::optional<QString> textIn(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    return std::nullopt;
}

} // namespace

// The pointer leads into the entry list, so a later `set` that appends a key can leave it
// dangling.
const QString* CellTexts::find(const QString& key) const {
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == key; });
    return it == m_entries.end() ? nullptr : &it->second;
}

// A known key keeps its place, so edits do not disturb the column order in which the patch is
// built.
void CellTexts::set(const QString& key, const QString& text) {
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == key; });
    if (it == m_entries.end())
        m_entries.emplace_back(key, text);
    else
        it->second = text;
}

CellTexts collectionRowValues(const Knife& row) {
    CellTexts out;
    // The empty deleter lets the caller's row pass as a shared pointer without being owned or
    // freed here.
    const std::vector<KnifeRef> one{std::shared_ptr<const Knife>(&row, [](const Knife*) {})};
    for (const CollectionField& column : collectionFieldsFor(one)) {
        const CollectionField own = collectionFieldForItem(column, row);
        if (own.isEditableType())
            out.set(own.key, own.input(row));
    }
    return out;
}

Json collectionTablePatch(const Knife& row, const CellTexts& inputs, const Clock& clock) {
    // The category typed in this same save, not the stored one, decides which columns apply.
    const QString* typedCategory = inputs.find(QStringLiteral("category"));
    const QString category = typedCategory ? typedCategory->trimmed() : row.category;

    Json patch = Json::object();
    std::optional<Json> specs;
    for (const auto& [key, text] : inputs.entries()) {
        const std::optional<CollectionField> column = collectionFieldOfItem(row, key);
        if (!column || !column->isEditableType())
            throw FormatError(QStringLiteral("This column is read-only."));
        const QString stored = column->input(row);
        // Unchanged texts are skipped before parsing, so a stored value is not refused or rounded
        // by a save that leaves it alone. Outer spaces count only in multiline columns.
        if (text == stored || (!column->multiline && text.trimmed() == stored.trimmed()))
            continue;
        if (!column->applies(category))
            continue;
        Json value = column->parse(text);
        if (const auto spec = column->specKey()) {
            // Starts from a copy of the whole map, so specs that were not edited stay in the
            // written one.
            if (!specs)
                specs = row.specs.is_object() ? row.specs : Json::object();
            if (value.is_null())
                specs->erase(spec->toStdString());
            else
                (*specs)[spec->toStdString()] = std::move(value);
        } else {
            patch[key.toStdString()] = std::move(value);
        }
    }
    if (specs)
        patch["specs"] = std::move(*specs);

    const bool hasAcquired = patch.contains("acquired_date");
    const bool hasSold = patch.contains("sold_at");
    if (hasAcquired || hasSold) {
        const auto acquired = hasAcquired ? textIn(patch["acquired_date"]) : row.acquiredDate;
        const auto sold = hasSold ? textIn(patch["sold_at"]) : row.soldAt;
        // Dates in YYYY-MM-DD form sort as text in calendar order; the same day passes.
        if (acquired && sold && *sold < *acquired)
            throw FormatError(QStringLiteral("Date sold must be on or after Date acquired."));
    }
    const QString today = localDateOf(clock.nowUtc()).toIsoString();
    for (const char* key : {"acquired_date", "sold_at"}) {
        if (!patch.contains(key))
            continue;
        if (const auto date = textIn(patch[key]); date && *date > today)
            throw FormatError(QStringLiteral("Acquired and sold dates cannot be in the future."));
    }
    if (patch.contains("box_condition") && !patch["box_condition"].is_null()) {
        // Must run before has_box = false nulls the condition below, or a condition typed without
        // a box would vanish instead of being refused.
        const bool hasBox = patch.contains("has_box") && patch["has_box"].is_boolean()
                                ? patch["has_box"].get<bool>()
                                : row.hasBox;
        if (!hasBox)
            throw FormatError(QStringLiteral("Select Has box before setting its condition."));
    }
    // Removing a stored sale date wipes the other sale fields, even ones typed in the same save.
    if (hasSold && patch["sold_at"].is_null() && row.soldAt) {
        for (const char* key : {"sold_price", "sold_currency", "sold_to", "sold_via", "sold_fees",
                                "sold_shipping", "sold_notes"})
            patch[key] = nullptr;
    }
    if (patch.contains("has_box") && patch["has_box"] == Json(false))
        patch["box_condition"] = nullptr;
    if (patch.contains("current_value")) {
        const Json& typed = patch["current_value"];
        const Json before = row.currentValue ? Json(*row.currentValue) : Json(nullptr);
        // Compares numbers, not texts: "120" over a stored 120.0 is no new valuation.
        const bool same = typed.is_null() ? before.is_null()
                                          : (!before.is_null() && typed.get<double>() == *row.currentValue);
        if (!same) {
            const std::string now = clock.nowUtc().toIso(Timestamp::Precision::Millis);
            patch["value_source"] = "user";
            patch["value_edited_at"] = now;
            patch["value_updated_at"] = now;
        }
    }
    return patch;
}

} // namespace dadav
