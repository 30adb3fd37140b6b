// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_mapping.h"

#include "core/errors/errors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Checks the plain data side of the import mapping, with no backend: replies are decoded into
// proposals, column mappings go from JSON and back, and request bodies are built from source rows
// and an earlier result. The helper below lists the source row of each proposal, so that one
// comparison covers a whole reply. Dumped JSON is compared as text, so key order counts as well as
// content.
std::vector<std::optional<int>> sourceRowsOf(const std::vector<ProposedKnife>& proposals) {
    std::vector<std::optional<int>> out;
    for (const ProposedKnife& p : proposals)
        out.push_back(p.sourceRow());
    return out;
}

TEST(ImportMappingTest, SourceRowsAreKeptOnlyWhenVouchedForInRangeAndUnique) {
    const Json reply = {{"sourceRowsPreserved", true},
                        {"proposed",
                         {{{"_source_row", 0}},
                          {{"_source_row", 5}},
                          {{"_source_row", 5}},
                          {{"_source_row", 3.5}},
                          {{"_source_row", "2"}},
                          {{"_source_row", 199}},
                          {{"_source_row", 200}},
                          {{"_source_row", -1}},
                          {{"brand", "no row"}}}}};
    // With 200 rows sent the valid range is 0 to 199, so 199 stays while 200 and -1 go. Both items
    // claiming 5 lose it, not just the second, and 3.5 and "2" are not integers.
    const auto proposals = decodeImportProposals(reply, 200);
    EXPECT_EQ(sourceRowsOf(proposals), (std::vector<std::optional<int>>{0, {}, {}, {}, {}, 199, {}, {}, {}}));
    EXPECT_TRUE(proposals.back().values.contains("_source_row"));

    Json unvouched = reply;
    // The flag has to be a JSON boolean; as a string it vouches for nothing, so even the unique
    // row 0 is dropped.
    unvouched["sourceRowsPreserved"] = "true";
    for (const ProposedKnife& p : decodeImportProposals(unvouched, 200))
        EXPECT_EQ(p.sourceRow(), std::nullopt);

    EXPECT_THROW((void)decodeImportProposals(Json{{"proposed", nullptr}}, 1), FormatError);
    EXPECT_THROW((void)decodeImportProposals(Json{{"proposed", {1}}}, 1), FormatError);
}

TEST(ImportMappingTest, ColumnMappingsReadAndWrite) {
    const auto known =
        ImportColumnMapping::fromJson({{"source", "Steel"}, {"field", "blade_steel"}, {"note", "n"}});
    EXPECT_EQ(known.field, u"blade_steel"_s);
    EXPECT_EQ(known.toJson().dump(), R"({"source":"Steel","field":"blade_steel","note":"n"})");
    const auto unknown = ImportColumnMapping::fromJson({{"source", "X"}, {"field", "colour_of_sky"}});
    // A field name that is not known becomes empty rather than an error and is written back as an
    // explicit null, while the absent note is left out.
    EXPECT_EQ(unknown.field, std::nullopt);
    EXPECT_EQ(unknown.toJson().dump(), R"({"source":"X","field":null})");
    EXPECT_THROW((void)ImportColumnMapping::fromJson({{"field", "brand"}}), FormatError);
}

TEST(ImportMappingTest, RequestBodiesAndReturnedValues) {
    QList<ImportRow> rows;
    for (int i = 0; i < 250; ++i)
        rows.append({{u"Brand"_s, QString::number(i)}});
    const Json first = importMapRequest(rows, nullptr, std::nullopt);
    // 50 of the 250 rows stay behind: the request stops at 200, the same limit mapDetailed uses
    // when it decodes the reply.
    EXPECT_EQ(first["rows"].size(), 200u);
    EXPECT_FALSE(first.contains("overrides"));

    const auto proposals =
        decodeImportProposals({{"sourceRowsPreserved", true},
                               {"proposed", {{{"_source_row", 1}, {"brand", "A"}}, {{"brand", "B"}}}}},
                              200);
    const ImportMappingResult baseline = ImportMappingResult::make(
        proposals, {ImportColumnMapping{u"Brand"_s, u"brand"_s, {}, {}}}, u"member"_s, false, std::nullopt);
    // The second item has no source row, so its key is left out instead of being written as null.
    EXPECT_EQ(baseline.returnedValues.dump(), R"([{"_source_row":1,"brand":"A"},{"brand":"B"}])");
    const Json remap =
        importMapRequest(rows, &baseline, std::map<QString, QString>{{u"Brand"_s, kDontImport}});
    EXPECT_EQ(remap["overrides"].dump(), R"({"Brand":"__dont_import__"})");
    EXPECT_EQ(remap["baseProposed"], baseline.returnedValues);
    EXPECT_EQ(remap["baseColumns"].dump(), R"([{"source":"Brand","field":"brand"}])");
    EXPECT_EQ(remap["sourceRowsPreserved"], false);
}

TEST(ImportMappingTest, CategoryGivenNeedsANonBlankMappedCell) {
    const QList<ImportRow> rows = {{{u"Type"_s, u"pen"_s}}, {{u"Type"_s, u"  "_s}}};
    const std::vector<ImportColumnMapping> columns = {{u"Type"_s, u"category"_s, {}, {}}};
    auto proposals = decodeImportProposals(
        {{"sourceRowsPreserved", true},
         {"proposed",
          {{{"_source_row", 0}, {"category", "pen"}}, {{"_source_row", 1}, {"category", "knife"}}}}},
        2);
    EXPECT_TRUE(importCategoryGiven(proposals[0], columns, rows));
    // The reply names a category for this item too, but its Type cell holds just two spaces, so
    // the sheet itself gave none.
    EXPECT_FALSE(importCategoryGiven(proposals[1], columns, rows));
    EXPECT_EQ(proposals[0].brand(), u""_s);
}

} // namespace
} // namespace dadav
