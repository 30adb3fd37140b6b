// SPDX-License-Identifier: GPL-3.0-or-later
// The giveaway record over its row: defaults for absent and null keys, type failures for others.
#include "features/giveaways/giveaway.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

Json row(std::string_view text) {
    return parseJson(text);
}

TEST(Giveaway, ReadsItsRowWithDefaults) {
    const Giveaway full(row(R"({"id":"g1","title":"Summer","prize":"A knife","prize_value_usd":120,
        "image_url":"https://x/y.png","ends_at":"2026-01-01T00:00:00Z","winner_name":"Ann",
        "winner_drawn_at":"2026-01-02T00:00:00Z"})"));
    EXPECT_EQ(full.id(), u"g1"_s);
    EXPECT_EQ(full.title(), u"Summer"_s);
    EXPECT_EQ(full.prize(), u"A knife"_s);
    EXPECT_EQ(full.prizeValueUsd(), 120.0) << "a whole number reads as a real";
    EXPECT_EQ(full.imageUrl(), u"https://x/y.png"_s);
    EXPECT_EQ(full.endsAt(), u"2026-01-01T00:00:00Z"_s);
    EXPECT_EQ(full.winnerName(), u"Ann"_s);
    EXPECT_EQ(full.winnerDrawnAt(), u"2026-01-02T00:00:00Z"_s);

    for (const char* text : {"{}", R"({"id":null,"title":null,"prize":null,"prize_value_usd":null,
                                      "image_url":null,"ends_at":null,"winner_name":null,"winner_drawn_at":null})"}) {
        SCOPED_TRACE(text);
        const Giveaway empty(row(text));
        EXPECT_EQ(empty.id(), QString());
        EXPECT_EQ(empty.title(), QString());
        EXPECT_EQ(empty.prize(), QString());
        EXPECT_EQ(empty.prizeValueUsd(), std::nullopt);
        EXPECT_EQ(empty.imageUrl(), std::nullopt);
        EXPECT_EQ(empty.endsAt(), std::nullopt);
        EXPECT_EQ(empty.winnerName(), std::nullopt);
        EXPECT_EQ(empty.winnerDrawnAt(), std::nullopt);
    }
}

TEST(Giveaway, OtherTypesAreTypeFailures) {
    EXPECT_THROW(Giveaway(row("[]")), JsonFormatError);
    EXPECT_THROW((void)Giveaway(row(R"({"title":3})")).title(), JsonFormatError);
    EXPECT_THROW((void)Giveaway(row(R"({"prize_value_usd":"80"})")).prizeValueUsd(), JsonFormatError);
    EXPECT_THROW((void)Giveaway(row(R"({"ends_at":{}})")).endsAt(), JsonFormatError);
}

} // namespace
} // namespace dadav
