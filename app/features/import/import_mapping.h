// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/import/workbook_reader.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace dadav {

// The choice of a column that feeds no field.
inline const QString kDontImport = QStringLiteral("__dont_import__");

// Which import field a source column feeds (none: not imported), and why.
struct ImportColumnMapping {
    QString source;
    std::optional<QString> field;
    std::optional<QString> reason;
    std::optional<QString> note;

    // "source" must be text (FormatError otherwise); a "field" outside the import field list reads
    // as not imported.
    [[nodiscard]] static ImportColumnMapping fromJson(const Json& json);
    [[nodiscard]] Json toJson() const;
    friend bool operator==(const ImportColumnMapping&, const ImportColumnMapping&) = default;
};

// One collection item the mapping proposes for a source row, with the review's marks.
struct ProposedKnife {
    Json values = Json::object(); // field key to value; always holds "_source_row" (an index or null)
    bool skipped = false;
    bool duplicate = false;
    bool selectionTouched = false;
    std::optional<QString> existingId;
    std::optional<QString> existingUpdatedAt;
    std::optional<QString> existingCategory;
    bool multipleMatches = false;
    bool categoryGiven = false;
    std::optional<QString> importId;
    std::optional<QString> ownerId;

    [[nodiscard]] static ProposedKnife fromValues(Json values);
    // "_source_row" as an integer, or none.
    [[nodiscard]] std::optional<int> sourceRow() const;
    [[nodiscard]] QString brand() const;
    [[nodiscard]] QString model() const;
};

struct ImportMappingResult {
    std::vector<ProposedKnife> proposedItems;
    std::vector<ImportColumnMapping> columnMappings;
    QString ownerId;
    bool rowsPreserved = false;
    std::optional<QString> mappingNotice;
    // Each proposal's values as the server sent them, without "_source_row" where it is none.
    Json returnedValues = Json::array();

    [[nodiscard]] static ImportMappingResult make(std::vector<ProposedKnife> proposals,
                                                  std::vector<ImportColumnMapping> columns, QString ownerId,
                                                  bool rowsPreserved, std::optional<QString> notice);
};

// The proposals of a "/api/import/map" reply for `rowsSent` source rows: a proposal keeps its
// "_source_row" only when the server vouches for the order ("sourceRowsPreserved" true) and the
// value is a whole JSON number in range that no other proposal repeats.
[[nodiscard]] std::vector<ProposedKnife> decodeImportProposals(const Json& reply, int rowsSent);

// The request body of "/api/import/map": the first 200 rows, and for a re-map the overrides and the
// baseline's proposals, columns and row promise.
[[nodiscard]] Json importMapRequest(const QList<ImportRow>& rows, const ImportMappingResult* baseline,
                                    const std::optional<std::map<QString, QString>>& overrides);

// Whether the proposal's category came from the sheet: a column maps to "category" and the
// proposal's source row has a non-blank value there.
[[nodiscard]] bool importCategoryGiven(const ProposedKnife& proposal,
                                       const std::vector<ImportColumnMapping>& columns,
                                       const QList<ImportRow>& rows);

} // namespace dadav
