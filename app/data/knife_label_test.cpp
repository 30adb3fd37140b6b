// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/knife_label.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(KnifeLabel, ReadsWithDefaultsAndRefusesWrongTypes) {
    const KnifeLabel bare = KnifeLabel::fromJson(parseJson(std::string_view(R"({"id":"l1"})")));
    EXPECT_EQ(bare, (KnifeLabel{QStringLiteral("l1"), QString(), QStringLiteral("slate")}));
    for (const char* text :
         {R"({"name":"x"})", R"({"id":1})", R"({"id":"l1","name":2})", R"({"id":"l1","color":[]})"})
        EXPECT_THROW((void)KnifeLabel::fromJson(parseJson(std::string_view(text))), JsonFormatError) << text;
}

TEST(KnifeLabel, ColourLookupIsExactAndFallsBackToSlate) {
    EXPECT_EQ(resolveLabelColor(QStringLiteral("rose")).argb, 0xFFFB7185u);
    EXPECT_EQ(resolveLabelColor(QStringLiteral("Rose")).key, u"slate");
    EXPECT_EQ(resolveLabelColor(std::nullopt).argb, 0xFF9CA0ADu);
    ASSERT_EQ(labelPalette().size(), 10u);
    EXPECT_EQ(labelPalette().back().key, u"pink");
}

TEST(KnifeLabel, DuplicateNamesIgnoreCaseAndBlanksButNotTheExceptedLabel) {
    const std::vector<KnifeLabel> labels = {
        {QStringLiteral("l1"), QStringLiteral("grails"), QStringLiteral("amber")},
        {QStringLiteral("l2"), QStringLiteral("Users"), QStringLiteral("sky")}};
    EXPECT_TRUE(isDuplicateLabelName(labels, QStringLiteral("Grails ")));
    EXPECT_FALSE(isDuplicateLabelName(labels, QStringLiteral("Grails "), QStringLiteral("l1")));
    EXPECT_TRUE(isDuplicateLabelName(labels, QStringLiteral(" users"), QStringLiteral("l1")));
    EXPECT_FALSE(isDuplicateLabelName(labels, QStringLiteral("trade")));
}

} // namespace
} // namespace dadav
