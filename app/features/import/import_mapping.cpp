// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_mapping.h"

#include "core/errors/errors.h"
#include "features/import/import_fields.h"
#include "features/import/import_headers.h"

#include <nlohmann/json.hpp>

#include <QHash>

namespace dadav {

namespace {

// Carries the column mapping between the import and its JSON request and reply. importMapRequest
// sends at most this many rows, and decodeImportProposals turns the reply into ProposedKnife
// values. ImportMappingResult::make bundles these with the columns and keeps a copy of their
// values, which a re-map sends back as its baseline. "_source_row" ties a proposal to its sheet
// row: decoding sets it to null when it can't be relied on, and sourceRow() and
// importCategoryGiven then treat the proposal as having no row.
constexpr int kRowsSent = 200;

std::optional<QString> optionalText(const Json& json, const char* key) {
    // A missing key, a null and a value of another type all read as none, but an empty text stays
    // a value.
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A whole JSON number (not a real, not text) that fits an int.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    // A JSON 4.0 is held as a real and gives none, even though it is whole. The result has 64
    // bits; the limit of an int is applied in sourceRow().
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

QString trimmedText(const Json& values, const char* key) {
    const auto it = values.find(key);
    if (it == values.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

} // namespace

ImportColumnMapping ImportColumnMapping::fromJson(const Json& json) {
    // The order matters: reading a missing key of a constant JSON object with [] is undefined, so
    // contains() has to come first.
    if (!json.is_object() || !json.contains("source") || !json["source"].is_string())
        throw FormatError("A column mapping needs a source column name.");
    ImportColumnMapping out;
    out.source = QString::fromStdString(json["source"].get<std::string>());
    // An unknown field name is not kept anywhere, so toJson() later writes null for it.
    if (const std::optional<QString> field = optionalText(json, "field"); field && isImportFieldKey(*field))
        out.field = field;
    out.reason = optionalText(json, "reason");
    out.note = optionalText(json, "note");
    return out;
}

Json ImportColumnMapping::toJson() const {
    Json out = Json::object();
    out["source"] = source.toStdString();
    // "field" is written even when there is none, as null, while "reason" and "note" are left out.
    // fromJson reads both forms as none.
    out["field"] = field ? Json(field->toStdString()) : Json(nullptr);
    if (reason)
        out["reason"] = reason->toStdString();
    if (note)
        out["note"] = note->toStdString();
    return out;
}

ProposedKnife ProposedKnife::fromValues(Json values) {
    ProposedKnife out;
    // Keeps the rule that "_source_row" is present, so later code needs to tell only an index from
    // null.
    if (!values.contains("_source_row"))
        values["_source_row"] = nullptr;
    // A missing, null or blank category counts as not given; a value that is not text, such as a
    // number, counts as given. This must be worked out before the values are moved away below.
    out.categoryGiven =
        !trimmedText(values, "category").isEmpty() ||
        (values.contains("category") && !values["category"].is_null() && !values["category"].is_string());
    out.values = std::move(values);
    return out;
}

std::optional<int> ProposedKnife::sourceRow() const {
    const auto it = values.find("_source_row");
    if (it == values.end())
        return std::nullopt;
    const std::optional<std::int64_t> row = wholeNumber(*it);
    // The range is checked while the number still has 64 bits: 2147483648 gives none and is not
    // cut down to a wrong row.
    if (!row || *row < 0 || *row > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*row);
}

QString ProposedKnife::brand() const {
    return trimmedText(values, "brand");
}
QString ProposedKnife::model() const {
    return trimmedText(values, "model");
}

ImportMappingResult ImportMappingResult::make(std::vector<ProposedKnife> proposals,
                                              std::vector<ImportColumnMapping> columns, QString ownerId,
                                              bool rowsPreserved, std::optional<QString> notice) {
    ImportMappingResult out;
    // The copies must be taken before the proposals are moved below. They keep the order of
    // proposedItems, and later edits to a proposal do not reach them.
    for (const ProposedKnife& proposal : proposals) {
        Json values = proposal.values;
        if (values.contains("_source_row") && values["_source_row"].is_null())
            values.erase("_source_row");
        out.returnedValues.push_back(std::move(values));
    }
    out.proposedItems = std::move(proposals);
    out.columnMappings = std::move(columns);
    out.ownerId = std::move(ownerId);
    out.rowsPreserved = rowsPreserved;
    out.mappingNotice = std::move(notice);
    return out;
}

std::vector<ProposedKnife> decodeImportProposals(const Json& reply, int rowsSent) {
    if (!reply.is_object() || !reply.contains("proposed") || !reply["proposed"].is_array())
        throw FormatError("The mapping reply has no list of proposed items.");
    const Json& proposed = reply["proposed"];
    // Checked for the whole list before any item is decoded, so one bad item refuses the reply and
    // no partial result is returned.
    for (const Json& item : proposed)
        if (!item.is_object())
            throw FormatError("The mapping reply's proposed items must be objects.");
    const bool preserved = reply.contains("sourceRowsPreserved") &&
                           reply["sourceRowsPreserved"].is_boolean() &&
                           reply["sourceRowsPreserved"].get<bool>();
    // Counting needs a pass of its own, because a repeated row number counts against its first
    // bearer too. With three rows sent and the numbers 0, 1, 1, only the first proposal keeps its
    // row.
    QHash<std::int64_t, int> seen;
    for (const Json& item : proposed)
        if (item.contains("_source_row"))
            if (const std::optional<std::int64_t> row = wholeNumber(item["_source_row"]))
                ++seen[*row];
    std::vector<ProposedKnife> out;
    out.reserve(proposed.size());
    for (const Json& item : proposed) {
        Json values = item;
        const std::optional<std::int64_t> row =
            item.contains("_source_row") ? wholeNumber(item["_source_row"]) : std::nullopt;
        const bool keep = preserved && row && *row >= 0 && *row < rowsSent && seen.value(*row) == 1;
        // A proposal whose row can't be relied on stays in the list and loses only its link to the
        // sheet.
        values["_source_row"] = keep ? Json(*row) : Json(nullptr);
        out.push_back(ProposedKnife::fromValues(std::move(values)));
    }
    return out;
}

Json importMapRequest(const QList<ImportRow>& rows, const ImportMappingResult* baseline,
                      const std::optional<std::map<QString, QString>>& overrides) {
    Json body = Json::object();
    Json sent = Json::array();
    // Rows past the limit are left out without an error, and cell values go out as text even when
    // they look like numbers.
    for (qsizetype i = 0; i < rows.size() && i < kRowsSent; ++i) {
        Json row = Json::object();
        for (const auto& [name, value] : rows[i])
            row[name.toStdString()] = value.toStdString();
        sent.push_back(std::move(row));
    }
    body["rows"] = std::move(sent);
    // The baseline is sent only along with overrides. An empty override map still makes a re-map,
    // and a missing baseline then gives empty lists and false.
    if (overrides) {
        Json chosen = Json::object();
        for (const auto& [column, choice] : *overrides)
            chosen[column.toStdString()] = choice.toStdString();
        body["overrides"] = std::move(chosen);
        // Sends the values as they were when the result was made, not the current state of
        // proposedItems.
        body["baseProposed"] = baseline ? baseline->returnedValues : Json::array();
        Json columns = Json::array();
        if (baseline)
            for (const ImportColumnMapping& mapping : baseline->columnMappings)
                columns.push_back(mapping.toJson());
        body["baseColumns"] = std::move(columns);
        body["sourceRowsPreserved"] = baseline ? baseline->rowsPreserved : false;
    }
    return body;
}

bool importCategoryGiven(const ProposedKnife& proposal, const std::vector<ImportColumnMapping>& columns,
                         const QList<ImportRow>& rows) {
    const std::optional<int> row = proposal.sourceRow();
    // sourceRow() has already refused negative numbers, so only the upper end needs a check here.
    if (!row || *row >= rows.size())
        return false;
    for (const ImportColumnMapping& mapping : columns) {
        // A column that feeds no field holds none, which is unequal to any text, so it is skipped
        // as well. When several columns feed the category, one non-blank cell among them is
        // enough.
        if (mapping.field != QStringLiteral("category"))
            continue;
        for (const auto& [name, value] : rows[*row])
            if (name == mapping.source && !isBlankImportText(value))
                return true;
    }
    return false;
}

} // namespace dadav
