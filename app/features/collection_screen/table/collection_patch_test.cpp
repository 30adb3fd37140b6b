// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/collection_patch.h"

#include "core/errors/errors.h"
#include "features/collection_screen/table/collection_table_fixture.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::tablePiece;

// Runs the row save from edit texts to write map, for one row and a clock that stands at a known
// time. Each test sets up `row`, and `patch` then takes the row's own texts, replaces the named
// ones and builds the map, so a test lists only what the member changed. `refusal` does the same
// and gives back the sentence of the FormatError. The row's texts are read at the call, so changes
// to `row` must come before it.
class CollectionPatchTest : public ::testing::Test {
protected:
    test::ManualClock clock; // 2026-01-01T12:00:00Z
    Knife row = tablePiece(QStringLiteral("k1"), QStringLiteral("Spyderco"), QStringLiteral("Para 3"));

    // The row's own texts with some replaced.
    [[nodiscard]] CellTexts texts(std::initializer_list<std::pair<const char*, QString>> changes) const {
        CellTexts out = collectionRowValues(row);
        for (const auto& [key, text] : changes)
            out.set(QString::fromLatin1(key), text);
        return out;
    }
    [[nodiscard]] Json patch(std::initializer_list<std::pair<const char*, QString>> changes) const {
        return collectionTablePatch(row, texts(changes), clock);
    }
    [[nodiscard]] std::string refusal(std::initializer_list<std::pair<const char*, QString>> changes) const {
        try {
            (void)patch(changes);
        } catch (const FormatError& error) {
            return error.what();
        }
        // Not a sentence the code throws, so a missing refusal shows up plainly in the failed
        // comparison.
        return "accepted";
    }
};

TEST_F(CollectionPatchTest, UnchangedTextsMakeNoPatch) {
    row.notes = QStringLiteral("oiled");
    EXPECT_TRUE(patch({}).empty());
    // Outer spaces do not count in a single-line column, but in the multiline notes below they are
    // a change and are kept.
    EXPECT_TRUE(patch({{"brand", QStringLiteral("Spyderco  ")}}).empty());
    EXPECT_EQ(patch({{"notes", QStringLiteral("oiled  ")}}), (Json{{"notes", "oiled  "}}));
    const CellTexts values = collectionRowValues(row);
    EXPECT_TRUE(values.find(QStringLiteral("blade_shape"))); // restricted columns are still texts
    EXPECT_FALSE(values.find(QStringLiteral("labels")));     // managed
    EXPECT_FALSE(values.find(QStringLiteral("created_at"))); // read-only
}

TEST_F(CollectionPatchTest, ReadOnlyManagedAndUnknownKeysAreRefused) {
    for (const char* key : {"labels", "created_at", "no_such_column", "spec:not_in_this_row"}) {
        CellTexts t = collectionRowValues(row);
        t.set(QString::fromLatin1(key), QStringLiteral("x"));
        // The inner catch checks the sentence and throws again, so that EXPECT_THROW still sees
        // the type.
        EXPECT_THROW(
            {
                try {
                    (void)collectionTablePatch(row, t, clock);
                } catch (const FormatError& e) {
                    EXPECT_STREQ(e.what(), "This column is read-only.");
                    throw;
                }
            },
            FormatError)
            << key;
    }
}

TEST_F(CollectionPatchTest, ColumnsOfAnotherCategoryAreDroppedSilently) {
    // The new category is applied before the blade shape is looked at, so that text is dropped
    // without being parsed.
    EXPECT_EQ(patch({{"category", QStringLiteral("pen")}, {"blade_shape", QStringLiteral("Drop point")}}),
              (Json{{"category", "pen"}}));
}

TEST_F(CollectionPatchTest, TheFirstRefusalInColumnOrderWins) {
    // Quantity is listed first, but `set` replaces texts in place and brand is the first column,
    // so its refusal comes first.
    EXPECT_EQ(refusal({{"quantity", QStringLiteral("0")}, {"brand", QString()}}), "Brand is required.");
}

TEST_F(CollectionPatchTest, SpecChangesCarryTheWholeSpecMap) {
    row.category = QStringLiteral("flashlight");
    row.specs = Json{{"max_lumens", 900}, {"battery", "18650"}, {"own_key", "kept"}};
    // The emptied battery leaves the map instead of becoming null, and own_key, which was not
    // edited, is carried along.
    EXPECT_EQ(patch({{"spec:max_lumens", QStringLiteral("1200")}, {"spec:battery", QString()}}),
              (Json{{"specs", Json{{"max_lumens", 1200.0}, {"own_key", "kept"}}}}));
}

TEST_F(CollectionPatchTest, DateRules) {
    row.acquiredDate = QStringLiteral("2024-05-01");
    EXPECT_EQ(refusal({{"sold_at", QStringLiteral("2024-04-30")}}),
              "Date sold must be on or after Date acquired.");
    EXPECT_EQ(refusal({{"acquired_date", QStringLiteral("2026-01-02")}}),
              "Acquired and sold dates cannot be in the future.");
    // The clock's own day is not yet the future, and it lies after the stored acquired date.
    EXPECT_EQ(patch({{"sold_at", QStringLiteral("2026-01-01")}}), (Json{{"sold_at", "2026-01-01"}}));
}

TEST_F(CollectionPatchTest, ClearingTheSaleDateClearsTheSale) {
    row.soldAt = QStringLiteral("2025-01-01");
    row.soldPrice = 100.0;
    // The price and buyer typed in the same save lose to the cleared date and end up null.
    const Json p = patch(
        {{"sold_at", QString()}, {"sold_price", QStringLiteral("250")}, {"sold_to", QStringLiteral("Bo")}});
    // The key is tested first because reading a missing key of a const JSON object is not allowed.
    for (const char* key : {"sold_at", "sold_price", "sold_currency", "sold_to", "sold_via", "sold_fees",
                            "sold_shipping", "sold_notes"})
        EXPECT_TRUE(p.contains(key) && p[key].is_null()) << key;
}

TEST_F(CollectionPatchTest, BoxConditionNeedsTheBox) {
    EXPECT_EQ(refusal({{"box_condition", QStringLiteral("mint")}}),
              "Select Has box before setting its condition.");
    row.hasBox = true;
    // The typed has_box wins over the stored true, so the condition is refused and not quietly
    // cleared.
    EXPECT_EQ(refusal({{"has_box", QStringLiteral("false")}, {"box_condition", QStringLiteral("mint")}}),
              "Select Has box before setting its condition.");
    row.boxCondition = QStringLiteral("good");
    // The member did not touch the stored "good"; unticking the box clears it.
    EXPECT_EQ(patch({{"has_box", QStringLiteral("false")}}),
              (Json{{"has_box", false}, {"box_condition", nullptr}}));
}

TEST_F(CollectionPatchTest, ANewValueIsAManualValuation) {
    row.currentValue = 120.0;
    // The stored text is "120.0", so "120" is a changed text and is written, but the number is
    // equal and no valuation keys follow.
    EXPECT_EQ(patch({{"current_value", QStringLiteral("120")}}), (Json{{"current_value", 120.0}}));
    const Json p = patch({{"current_value", QStringLiteral("150")}});
    EXPECT_EQ(p["current_value"], 150.0);
    EXPECT_EQ(p["value_source"], "user");
    EXPECT_EQ(p["value_edited_at"], "2026-01-01T12:00:00.000Z");
    EXPECT_EQ(p["value_updated_at"], p["value_edited_at"]);
}

} // namespace
} // namespace dadav
