// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_fields.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Pins down the rules of the import fields: the fixed field list, the number grammar, the check of
// single values, their normalised form and the errors of a whole row. The tests share no state and
// each calls the free functions directly. They follow the path of a value: a text is parsed,
// importFieldError accepts or refuses it, normalizedImportValue turns an accepted one into what is
// written, and importRowErrors gathers the refusals of a row. Messages are compared word for word,
// so changing a text or a label means changing it here too.
TEST(ImportFieldsTest, TheFieldListAndNumericKeys) {
    ASSERT_EQ(importFields().size(), 36u);
    EXPECT_EQ(importFields().front().key, u"category"_s);
    EXPECT_EQ(importFields().back().key, u"photo_url"_s);
    EXPECT_EQ(importField(u"scale_color")->label, u"Handle color"_s);
    EXPECT_EQ(importNumericFields().size(), 10);
    EXPECT_TRUE(importNumericFields().contains(u"quantity"_s));
    EXPECT_FALSE(importNumericFields().contains(u"acquired_date"_s));
    EXPECT_TRUE(isKnifeOnlyImportField(u"pocket_clip"));
    EXPECT_FALSE(isKnifeOnlyImportField(u"blade_shape"));
}

TEST(ImportFieldsTest, OneNumberGrammar) {
    // An empty optional marks a text that must be refused. Comparing optionals keeps a refusal
    // apart from a parsed 0, so "" must give none and not zero.
    const std::vector<std::pair<const char*, std::optional<double>>> cases = {
        {"12", 12},    {" -3.5 ", -3.5}, {"+4", 4},  {".5", 0.5}, {"5.", 5},  {"1e3", 1000}, {"2E-2", 0.02},
        {"1,000", {}}, {"$5", {}},       {"e3", {}}, {".", {}},   {"1e", {}}, {"0x10", {}},  {"", {}},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseImportNumber(QString::fromLatin1(text)), value) << text;
    EXPECT_TRUE(std::isinf(*parseImportNumber(u"Infinity")));
    // NaN is unequal even to itself, so it needs isnan and can't stand in the table above.
    EXPECT_TRUE(std::isnan(*parseImportNumber(u"NaN")));
    // A number too large for a double must come back as infinity and not as a refusal.
    EXPECT_TRUE(std::isinf(*parseImportNumber(u"1e999")));
}

TEST(ImportFieldsTest, ValueChecks) {
    struct Case {
        const char* key;
        Json value;
        std::optional<std::string> error;
    };
    const QString longUrl = u"https://example.com/"_s + QString(2'048 - 20, u'a');
    // Many entries sit on either side of a limit: 2024 has a 29 February and 2023 has none, and
    // -999.99 passes while 1000 exceeds the maximum, which ignores the sign. The JSON type counts
    // as well: has_box takes the boolean true but not the text "true".
    const std::vector<Case> cases = {
        {"brand", "   ", "Required"},
        {"model", nullptr, "Required"},
        {"variant", " ", std::nullopt},
        {"notes", nullptr, std::nullopt},
        {"quantity", "2.5", "Enter a whole quantity from 1 to 2,147,483,647"},
        {"quantity", 0, "Enter a whole quantity from 1 to 2,147,483,647"},
        {"quantity", "2147483648", "Enter a whole quantity from 1 to 2,147,483,647"},
        {"quantity", "3.0", std::nullopt},
        {"blade_length_mm", 1000, "Maximum magnitude 999.99"},
        {"blade_length_mm", "-999.99", std::nullopt},
        {"purchase_price", "Infinity", "Enter a finite number"},
        {"purchase_price", "abc", "Enter a finite number"},
        {"shipping_cost", "-1e9", std::nullopt},
        {"has_box", "true", "Choose Yes, No or Not supplied"},
        {"has_box", true, std::nullopt},
        {"is_favorite", nullptr, std::nullopt},
        {"category", "Knife", "Choose a category"},
        {"category", "", std::nullopt},
        {"category", "flashlight", std::nullopt},
        {"acquired_date", "2024-02-29", std::nullopt},
        {"acquired_date", "2023-02-29", "Use a valid YYYY-MM-DD date, or clear this value"},
        {"acquired_date", "2024-2-9", "Use a valid YYYY-MM-DD date, or clear this value"},
        {"acquired_date", "0000-01-01", "Use a valid YYYY-MM-DD date, or clear this value"},
        {"source_url", "http://example.com/a", "Use an HTTPS URL"},
        {"photo_url", "http://example.com/a", std::nullopt},
        {"source_url", "https://user@example.com/a", "Use an HTTPS URL"},
        {"photo_url", "https://example.com/a b", "Use an HTTP or HTTPS photo URL"},
        {"photo_url", "https://example.com\\a", "Use an HTTP or HTTPS photo URL"},
        {"photo_url", "ftp://example.com/a", "Use an HTTP or HTTPS photo URL"},
        {"source_url", "https:///nohost", "Use an HTTPS URL"},
        {"source_url", "https://@example.com/a", "Use an HTTPS URL"},
        {"source_url", "https://example.com/@maker", std::nullopt},
        {"source_url", longUrl.toStdString(), std::nullopt},
        {"source_url", QString(longUrl + u"a"_s).toStdString(), "Use an HTTPS URL"},
        {"bearings", 12, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QString> error = importFieldError(QString::fromLatin1(c.key), c.value);
        // The dumped value keeps its JSON quotes, so a failure shows whether the text "0" or the
        // number 0 was checked.
        EXPECT_EQ(error ? std::optional<std::string>(error->toStdString()) : std::nullopt, c.error)
            << c.key << " " << c.value.dump();
    }
}

TEST(ImportFieldsTest, Normalisation) {
    EXPECT_EQ(normalizedImportValue(u"quantity", "3.0"), Json(3));
    // JSON equality treats 3 and 3.0 as the same number, so the line above would pass for a real
    // too. Only the type check proves that a whole number is written.
    EXPECT_TRUE(normalizedImportValue(u"quantity", "3.0").is_number_integer());
    EXPECT_EQ(normalizedImportValue(u"purchase_price", "12.345"), Json(12.35));
    EXPECT_TRUE(normalizedImportValue(u"weight_g", "12").is_number_float());
    EXPECT_TRUE(normalizedImportValue(u"shipping_cost", "5").is_number_integer());
    EXPECT_EQ(normalizedImportValue(u"tax_paid", "1.5"), Json(1.5));
    EXPECT_EQ(normalizedImportValue(u"brand", "  Acme "), Json("Acme"));
    EXPECT_EQ(normalizedImportValue(u"has_box", true), Json(true));
    EXPECT_TRUE(normalizedImportValue(u"notes", "   ").is_null());
    EXPECT_TRUE(normalizedImportValue(u"notes", nullptr).is_null());
}

TEST(ImportFieldsTest, RowErrorsInFieldOrder) {
    // The quantity stands before the date here, yet the date's error has to come first.
    // "_source_row" is no import field and must not add an error.
    const Json row = {{"_source_row", 4},
                      {"quantity", "0"},
                      {"acquired_date", "2023-02-30"},
                      {"brand", "A"},
                      {"model", "B"}};
    const auto errors = importRowErrors(row);
    // Stops the test on a wrong count, so that errors[0] is not read from an empty list.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].first, u"acquired_date"_s);
    EXPECT_EQ(importRowErrorText(row), u"Acquired date (YYYY-MM-DD): Use a valid YYYY-MM-DD date, or clear "
                                       u"this value; Quantity: Enter a whole "
                                       u"quantity from 1 to 2,147,483,647"_s);
    EXPECT_EQ(importRowErrorText(Json{{"brand", "A"}, {"model", "B"}}), QString());
}

} // namespace
} // namespace dadav
