// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/brand_names.h"
#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "data/maintenance_actions.h"
#include "data/pretty.h"
#include "data/valuation_confidence.h"
#include "data/vocabulary_names.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(EdcCategories, NormaliseToOneOfSixteenKeysWithoutAliases) {
    ASSERT_EQ(edcCategories().size(), 16u);
    EXPECT_EQ(edcCategories().front().key, u"knife");
    EXPECT_EQ(edcCategories().back().key, u"other");
    struct Case {
        std::optional<QString> value;
        const char* key;
    };
    const Case cases[] = {{std::nullopt, "knife"},
                          {QString(), "knife"},
                          {QStringLiteral("knives"), "knife"},
                          {QStringLiteral("WATCH"), "watch"},
                          {QStringLiteral(" Bead\t"), "bead"},
                          {QStringLiteral("lighter"), "knife"}};
    for (const Case& c : cases)
        EXPECT_EQ(normalizeEdcCategory(c.value), QString::fromUtf8(c.key));
    EXPECT_EQ(normalizeEdcCategory(Json(3)), QStringLiteral("knife"));
    EXPECT_EQ(edcCategory(QStringLiteral("Zippo")).nameField, u"Design");
    EXPECT_EQ(edcCategory(QStringLiteral("pen")).glyph, QString::fromUtf8("\xF0\x9F\x96\x8A\xEF\xB8\x8F"));
}

TEST(SpecFields, SixCategoriesHoldFortyEightFields) {
    std::size_t total = 0;
    for (const EdcCategory& c : edcCategories())
        total += specFieldsFor(c.key).size();
    EXPECT_EQ(total, 48u);
    EXPECT_EQ(allItemSpecKeys().size(), 48u);
    EXPECT_TRUE(specFieldsFor(u"knife").empty());
    EXPECT_TRUE(specFieldsFor(u"Watch").empty());
    ASSERT_EQ(specFieldsFor(u"flashlight").size(), 12u);
    const ItemSpecField& emitter = specFieldsFor(u"flashlight").front();
    EXPECT_EQ(emitter.kind, ItemSpecFieldType::Combobox);
    EXPECT_EQ(emitter.options.size(), 8u);
}

TEST(SpecFields, RowsShowTheCategoryFieldsThenUnknownKeys) {
    const Json specs = parseJson(std::string_view(R"({"extra_note":"boxed","usb_c_charging":true,
        "tint_cct":"  ","max_lumens":1200,"case_diameter_mm":40,"throw_m":250.0,"beam":null,"gift_wrap":false})"));
    const std::vector<SpecRow> expected = {
        {QStringLiteral("Max lumens"), QStringLiteral("1200 lm")},
        {QStringLiteral("Throw"), QStringLiteral("250.0 m")},
        {QStringLiteral("USB-C charging"), QStringLiteral("Yes")},
        {QStringLiteral("Extra Note"), QStringLiteral("boxed")},
        {QStringLiteral("Gift Wrap"), QStringLiteral("No")},
    };
    EXPECT_EQ(specRowsFor(u"flashlight", specs), expected);
    EXPECT_EQ(prettifySpecKey(QStringLiteral("_lug__width_")), QStringLiteral("Lug Width"));
}

TEST(Pretty, LabelsSnakeCaseWords) {
    struct Case {
        std::optional<QString> in;
        const char* out;
    };
    const Case cases[] = {{QStringLiteral("dlc_coated"), "DLC Coated"},
                          {QStringLiteral("pivot_lubrication"), "Pivot Lubrication"},
                          {QStringLiteral("otf"), "OTF"},
                          {QStringLiteral("a__b"), "A  B"},
                          {QString(), "\u2014"},
                          {std::nullopt, "\u2014"}};
    for (const Case& c : cases)
        EXPECT_EQ(pretty(c.in), QString::fromUtf8(c.out));
}

TEST(VocabularyNames, StoredKeysOfAnItemColumnBecomeTheirNames) {
    struct Case {
        const char* column;
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {"condition", "like_new", "Like New"},
        {"condition", "Scratched but sharp", "Scratched but sharp"}, // a value of the member's own
        {"box_condition", "mint", "Mint"},
        {"blade_shape", "drop_point", "Drop Point"},
        {"lock_type", "xr_lock", "XR Lock"},
        {"bearings", "ptfe_washers", "PTFE Washers"},
        {"opener", "thumb_stud, flipper_tab,", "Thumb Stud, Flipper Tab"},
        {"blade_steel", "420hc", "420HC"},
        {"blade_steel", "magnacut", "CPM MagnaCut"},
        {"blade_steel", "Unobtainium", "Unobtainium"},
        {"handle_material", "g10", "G-10"},
        {"handle_material", "ironwood burl", "ironwood burl"},
        {"category", "pen", "Pen / Pencil"},
        {"condition", "  ", "  "},
        {"notes", "like_new", "like_new"}, // not a vocabulary column: as written
    };
    for (const Case& c : cases) {
        const QString column = QString::fromUtf8(c.column);
        EXPECT_EQ(itemValueName(column, QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown))
            << c.column << " " << c.stored;
    }
    EXPECT_TRUE(isVocabularyColumn(u"condition"));
    EXPECT_FALSE(isVocabularyColumn(u"serial_number"));
}

TEST(MaintenanceActions, SpecificThenGeneral) {
    const QStringList coin = maintenanceActionsFor(QStringLiteral("coin"));
    EXPECT_EQ(coin, QStringList({QStringLiteral("storage_check"), QStringLiteral("holder_replacement"),
                                 QStringLiteral("inspection"), QStringLiteral("repair"),
                                 QStringLiteral("component_replacement"), QStringLiteral("warranty_service"),
                                 QStringLiteral("other")}));
    EXPECT_EQ(maintenanceActionsFor(QStringLiteral("other")).size(), 6);
    EXPECT_EQ(maintenanceActionsFor(QStringLiteral("spoon")).size(), 6);
    const QStringList knife = maintenanceActionsFor(std::nullopt);
    EXPECT_EQ(knife.size(), 18);
    EXPECT_EQ(knife.front(), QStringLiteral("sharpening"));
}

TEST(Confidence, ScoresSamplesSourceAndIdentification) {
    const ConfidenceResult five = scoreConfidence(5, PriceSource::Exact);
    EXPECT_EQ(five.level, ConfidenceLevel::Medium);
    EXPECT_DOUBLE_EQ(five.score, 0.75);
    EXPECT_EQ(five.percent(), QStringLiteral("75%"));
    EXPECT_EQ(five.reasons, QStringLiteral("5 sold comps \u00B7 exact match"));

    const ConfidenceResult one = scoreConfidence(1, PriceSource::Ai, 0.5);
    EXPECT_EQ(one.reasons, QStringLiteral("1 sold comp \u00B7 AI estimate \u00B7 uncertain ID"));
    EXPECT_EQ(one.level, ConfidenceLevel::Low);
    EXPECT_DOUBLE_EQ(one.score, 0.16); // 0.85 * 0.5 * 0.62 * 0.62

    const ConfidenceResult none = scoreConfidence(std::nullopt, PriceSource::Comparable, 0.0);
    EXPECT_DOUBLE_EQ(none.score, 0.05);
    EXPECT_EQ(none.reasons, QStringLiteral("no sold comps \u00B7 similar models \u00B7 uncertain ID"));
    EXPECT_EQ(scoreConfidence(20, PriceSource::Exact, std::numeric_limits<double>::quiet_NaN()).levelLabel,
              QStringLiteral("High"));
}

TEST(Brands, CanonicalSpellingAndUniqueness) {
    EXPECT_EQ(
        uniqueBrands({QStringLiteral("civivi"), QStringLiteral("CIVIVI "), QStringLiteral("tactile  knife")}),
        QStringList({QStringLiteral("Civivi"), QStringLiteral("Tactile Knife Co")}));
    EXPECT_EQ(uniqueBrands({QStringLiteral("Spyderco"), QStringLiteral(" spyderco ")}),
              QStringList({QStringLiteral("spyderco")}));
    EXPECT_EQ(brandKey(QStringLiteral("  Benchmade\tKnife ")), QStringLiteral("benchmade knife"));
    EXPECT_EQ(literalLike(QStringLiteral("50%_off\\")), QStringLiteral("50\\%\\_off\\\\"));
}

} // namespace
} // namespace dadav
