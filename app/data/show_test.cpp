// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/show.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

Show readShow(const char* text) {
    return Show::fromJson(parseJson(std::string_view(text)));
}

TEST(Show, ReadsDatesAndDefaults) {
    const Show show = readShow(R"({"id":"s1","start_date":"2025-03-05","end_date":"soon","created_at":"x"})");
    EXPECT_EQ(show.name, QStringLiteral("Untitled show"));
    EXPECT_EQ(show.startDate, LocalDate(2025, 3, 5));
    EXPECT_EQ(show.endDate, std::nullopt);
    EXPECT_EQ(show.location, std::nullopt);

    struct Case {
        const char* start;
        LocalDate expected;
    };
    const Case cases[] = {
        {R"("2025-03-05T23:30:00")", LocalDate(2025, 3, 5)},
        {R"("2025-03-05T23:30:00Z")", LocalDate(2025, 3, 5)},
        {R"("2025-03-05T23:30:00-05:00")", LocalDate(2025, 3, 6)},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(R"({"id":"s1","start_date":)") + c.start + R"(,"end_date":)" + c.start + "}";
        const Show s = Show::fromJson(parseJson(text));
        EXPECT_EQ(s.startDate, c.expected) << c.start;
        EXPECT_EQ(s.endDate, c.expected) << c.start;
    }
}

TEST(Show, RowsThatMustFail) {
    for (const char* text :
         {R"({"start_date":"2025-03-05"})", R"({"id":"s1"})", R"({"id":"s1","start_date":"soon"})",
          R"({"id":"s1","start_date":"2025-02-30"})", R"({"id":"s1","start_date":20250305})",
          R"({"id":"s1","start_date":"2025-03-05","name":7})",
          R"({"id":"s1","start_date":"2025-03-05","url":{}})",
          R"({"id":"s1","start_date":"2025-03-05","created_by":1})"})
        EXPECT_THROW((void)readShow(text), JsonFormatError) << text;
    EXPECT_EQ(readShow(R"({"id":"s1","start_date":"2025-03-05","end_date":5})").endDate, std::nullopt);
}

TEST(ShowDraft, WriteMapTrimsAndClearsBlankFields) {
    const ShowDraft draft{QStringLiteral("  Blade Show "), QStringLiteral("   "), LocalDate(987, 3, 5),
                          std::nullopt, QStringLiteral("bladeshow.com")};
    EXPECT_EQ(
        dumpJsonText(draft.toWrite()),
        R"({"name":"Blade Show","location":null,"start_date":"0987-03-05","end_date":null,"url":"https://bladeshow.com"})");
    const ShowDraft full{QStringLiteral("Expo"), QStringLiteral(" Atlanta "), LocalDate(2025, 6, 6),
                         LocalDate(2025, 6, 8), QString()};
    EXPECT_EQ(
        dumpJsonText(full.toWrite()),
        R"({"name":"Expo","location":"Atlanta","start_date":"2025-06-06","end_date":"2025-06-08","url":null})");
}

TEST(ShowDraft, NormalisesTheWebLink) {
    struct Case {
        const char* typed;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"bladeshow.com/tickets", QStringLiteral("https://bladeshow.com/tickets")},
        {"  http://example.org  ", QStringLiteral("http://example.org")},
        {"HTTPS://Example.org/A", QStringLiteral("HTTPS://Example.org/A")},
        {"ftp://files.example.org", std::nullopt},
        {"mailto:show@example.org", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizeShowUrl(QString::fromUtf8(c.typed)), c.stored) << c.typed;
}

} // namespace
} // namespace dadav
