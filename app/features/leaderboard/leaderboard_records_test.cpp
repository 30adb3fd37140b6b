// SPDX-License-Identifier: GPL-3.0-or-later
// Leaderboard rows: names, the resolved avatar, the metric's fallback, standings, and the rows that
// must fail the load.
#include "features/leaderboard/leaderboard_records.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Builds entries and standings from short JSON texts and checks what their accessors answer. The
// table checks print the row's text on failure, so that the failing case can be told from the
// others. Avatars are resolved against this fixed base address instead of the configured one,
// which keeps the expected addresses independent of the app's settings. The last test expects
// construction itself to throw.
const QString kGravatar = u"https://gravatar.example/"_s;

Json row(std::string_view text) {
    return parseJson(text);
}

TEST(LeaderboardEntry, NameAndAvatarFallBackInTheirOrder) {
    const struct {
        const char* row;
        const char* name;
        // No value here expects no avatar at all, which is not the same as an empty address.
        std::optional<const char*> avatar;
    } cases[] = {
        {R"({"display_name":"Kay W","handle":"kw","avatar_source":"upload","avatar_url":"https://cdn/a.png",
             "email_hash":"abc"})",
         "Kay W", "https://cdn/a.png"},
        // An uploaded source without its picture falls back to the identicon.
        {R"({"handle":"kw","avatar_source":"upload","email_hash":"abc"})", "@kw",
         "https://gravatar.example/avatar/abc?d=identicon&s=96"},
        {R"({"handle":"kw","avatar_source":"gravatar","avatar_url":"https://cdn/old.png","email_hash":"abc"})",
         "@kw", "https://gravatar.example/avatar/abc?d=identicon&s=96"},
        {R"({"display_name":"  ","avatar_url":"https://cdn/old.png","email_hash":""})", "Collector",
         "https://cdn/old.png"},
        {R"({"display_name":null,"handle":null,"email_hash":null})", "Collector", std::nullopt},
        {R"({})", "Collector", std::nullopt},
    };
    for (const auto& c : cases) {
        const LeaderboardEntry entry(row(c.row));
        EXPECT_EQ(entry.name(), QString::fromUtf8(c.name)) << c.row;
        EXPECT_EQ(entry.avatarResolved(kGravatar),
                  c.avatar ? std::optional<QString>(QString::fromUtf8(*c.avatar)) : std::nullopt)
            << c.row;
    }
}

TEST(LeaderboardEntry, TheMetricFallsBackToTheScoreAndIsNeverTruncated) {
    const struct {
        const char* row;
        double metric;
    } cases[] = {
        {R"({"metric":12.75,"score":3})", 12.75},
        {R"({"score":340})", 340.0},
        {R"({"metric":null,"score":0.5})", 0.5},
        {R"({})", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeaderboardEntry(row(c.row)).metric(), c.metric) << c.row;

    // Fractions are cut, not rounded: 3.9 must give 3, where rounding would give 4.
    const LeaderboardEntry counted(row(R"({"rank":3.9,"total":120.2,"item_count":41})"));
    EXPECT_EQ(counted.rank(), 3);
    EXPECT_EQ(counted.total(), 120);
    EXPECT_EQ(counted.itemCount(), 41);
    // With the key absent the two whole numbers part ways: the total stays none, while the rank
    // falls to 0.
    EXPECT_EQ(LeaderboardEntry(row("{}")).total(), std::nullopt);
    EXPECT_EQ(LeaderboardEntry(row("{}")).rank(), 0);
}

TEST(LeaderboardStanding, ReadsItsPlaceWithAbsentValues) {
    const LeaderboardStanding full(row(R"({"rank":4,"total":90,"metric":0.25,"score":310,"item_count":12})"));
    EXPECT_EQ(full.rank(), 4);
    EXPECT_EQ(full.total(), 90);
    EXPECT_EQ(full.metric(), 0.25);
    EXPECT_EQ(full.score(), 310.0);
    EXPECT_EQ(full.itemCount(), 12);
    // An empty object is a valid standing. Rank and total become 0, and the other three values
    // stay none.
    const LeaderboardStanding bare(row("{}"));
    EXPECT_EQ(bare.rank(), 0);
    EXPECT_EQ(bare.total(), 0);
    EXPECT_EQ(bare.metric(), std::nullopt);
    EXPECT_EQ(bare.score(), std::nullopt);
    EXPECT_EQ(bare.itemCount(), std::nullopt);
}

// Each row breaks one rule. A metric of 1 beside a score of "x" fails only because the score is
// read even when a metric is present, and the row with handle 7 is caught through name(), which
// reaches the handle when there is no display name. The list and the bare 1 are refused by the
// object check before a key is read.
TEST(LeaderboardRecords, AMalformedRowFailsWhereTheRowsArrive) {
    for (const char* entry :
         {R"({"rank":"1"})", R"({"metric":"12"})", R"({"metric":1,"score":"x"})", R"({"handle":7})",
          R"({"avatar_source":true})", R"({"email_hash":[]})", R"({"total":false})", R"([])"})
        EXPECT_THROW(LeaderboardEntry(row(entry)), JsonFormatError) << entry;
    for (const char* standing : {R"({"total":"9"})", R"({"score":{}})", R"({"item_count":"3"})", R"(1)"})
        EXPECT_THROW(LeaderboardStanding(row(standing)), JsonFormatError) << standing;
}

} // namespace
} // namespace dadav
