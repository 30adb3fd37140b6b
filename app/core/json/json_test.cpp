// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

const Json row = parseJson(std::string_view(R"({
  "name": "Para 3", "null_text": null, "length": 80, "weight": 98.5, "whole_real": 3.0,
  "length_text": "80", "flag_true": true, "flag_text": "true", "tags": ["edc", "s30v"], "mixed": ["a", 1]
})"));

TEST(JsonReads, AcceptOnlyTheirOwnType) {
    EXPECT_EQ(json::textOrNull(row, "name"), QStringLiteral("Para 3"));
    EXPECT_EQ(json::textOrNull(row, "null_text"), std::nullopt);
    EXPECT_EQ(json::textOrNull(row, "absent"), std::nullopt);
    EXPECT_EQ(json::numberOrNull(row, "length"), 80.0);
    EXPECT_EQ(json::numberOrNull(row, "weight"), 98.5);
    EXPECT_EQ(json::wholeOrNull(row, "length"), 80);
    EXPECT_TRUE(json::flag(row, "flag_true"));
    EXPECT_FALSE(json::flag(row, "absent"));
    EXPECT_FALSE(json::flag(row, "null_text"));
    EXPECT_EQ(json::textList(row, "tags"), QStringList({QStringLiteral("edc"), QStringLiteral("s30v")}));
    EXPECT_TRUE(json::textList(row, "absent").isEmpty());
}

TEST(JsonReads, RefuseWrongTypesNamingTheMember) {
    struct Case {
        const char* key;
        std::function<void()> read;
    };
    const Case cases[] = {
        {"length_text", [] { (void)json::numberOrNull(row, "length_text"); }},
        {"length_text", [] { (void)json::wholeOrNull(row, "length_text"); }},
        {"whole_real", [] { (void)json::wholeOrNull(row, "whole_real"); }},
        {"weight", [] { (void)json::wholeOrNull(row, "weight"); }},
        {"length", [] { (void)json::textOrNull(row, "length"); }},
        {"flag_text", [] { (void)json::flag(row, "flag_text"); }},
        {"mixed", [] { (void)json::textList(row, "mixed"); }},
        {"name", [] { (void)json::textList(row, "name"); }},
        {"absent", [] { (void)json::number(row, "absent"); }},
        {"null_text", [] { (void)json::text(row, "null_text"); }},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << "no error for " << c.key;
        } catch (const JsonFormatError& e) {
            EXPECT_EQ(e.member(), c.key);
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

TEST(Json, KeepsOrderAndRealsThroughARoundTrip) {
    const char* text = R"({"z":1,"a":3.0,"m":[1,2.5],"t":"é"})";
    EXPECT_EQ(dumpJsonText(parseJson(std::string_view(text))), text);
    EXPECT_THROW((void)parseJson(QByteArray("{\"a\":")), JsonFormatError);
    EXPECT_THROW((void)json::textOrNull(Json::array(), "a"), JsonFormatError);
}

} // namespace
} // namespace dadav
