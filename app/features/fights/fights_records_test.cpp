// SPDX-License-Identifier: GPL-3.0-or-later
// The face-off rows read with their defaults, the rows that must fail the load, and the side object
// a new face-off sends.
#include "features/fights/fights_records.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Builds records from literal JSON and checks their getters, with no server involved. Tables pair
// each row with the values expected from it, and the row's text is streamed into most failures to
// show which case broke. Malformed rows are tested by constructing the record alone, as the throw
// must come before a getter is called.
Json row(std::string_view text) {
    return parseJson(text);
}

TEST(FightSummary, ReadsSidesAndCountsWithTheirDefaults) {
    // The rows cover full data, absent keys, null keys and fractional counts, in that order;
    // absent and null must read the same.
    const struct {
        const char* row;
        const char* a;
        const char* b;
        std::int64_t votesA;
        std::int64_t votesB;
        std::int64_t args;
    } cases[] = {
        {R"({"id":"f1","side_a_label":"M390","side_b_label":"S30V","votes_a":3,"votes_b":5,"arg_count":2})",
         "M390", "S30V", 3, 5, 2},
        {R"({"id":"f1"})", "A", "B", 0, 0, 0},
        {R"({"id":"f1","side_a_label":null,"votes_a":null,"arg_count":null})", "A", "B", 0, 0, 0},
        {R"({"id":"f1","votes_a":4.0,"votes_b":7.9,"arg_count":1.5})", "A", "B", 4, 7, 1},
    };
    for (const auto& c : cases) {
        const FightSummary summary(row(c.row));
        EXPECT_EQ(summary.id(), u"f1"_s);
        EXPECT_EQ(summary.sideALabel(), QString::fromUtf8(c.a)) << c.row;
        EXPECT_EQ(summary.sideBLabel(), QString::fromUtf8(c.b)) << c.row;
        EXPECT_EQ(summary.votesA(), c.votesA) << c.row;
        EXPECT_EQ(summary.votesB(), c.votesB) << c.row;
        // The total adds the truncated counts: 4.0 and 7.9 read as 4 and 7, so it is 11.
        EXPECT_EQ(summary.totalVotes(), c.votesA + c.votesB) << c.row;
        EXPECT_EQ(summary.argCount(), c.args) << c.row;
    }
    EXPECT_EQ(FightSummary(row(R"({"id":"f1","angle":"Edge retention"})")).angle(), u"Edge retention"_s);
    // Unlike the labels, an absent angle has no default and stays nullopt, so a caller can tell
    // that there is none.
    EXPECT_EQ(FightSummary(row(R"({"id":"f1"})")).angle(), std::nullopt);
}

TEST(FightDetail, IsOpenOnlyWhileItsStatusIsOpen) {
    // The status is compared exactly, so "Open" with a capital counts as closed, while an absent
    // or null status counts as open.
    const struct {
        const char* row;
        bool open;
        std::optional<QString> mySide;
    } cases[] = {
        {R"({})", true, std::nullopt},
        {R"({"status":"open","my_side":"b"})", true, u"b"_s},
        {R"({"status":"settled","my_side":"a"})", false, u"a"_s},
        {R"({"status":"Open"})", false, std::nullopt},
        {R"({"status":null,"my_side":null})", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const FightDetail detail(row(c.row));
        EXPECT_EQ(detail.isOpen(), c.open) << c.row;
        EXPECT_EQ(detail.mySide(), c.mySide) << c.row;
    }
    // This row has no id, which a detail, unlike a summary, does not require. The 2.9 votes read
    // as 2, and with 1 for the other side the total is 3.
    const FightDetail counted(row(R"({"votes_a":2.9,"votes_b":1,"side_b_label":"Frame lock"})"));
    EXPECT_EQ(counted.votesA(), 2);
    EXPECT_EQ(counted.totalVotes(), 3);
    EXPECT_EQ(counted.sideALabel(), u"A"_s);
    EXPECT_EQ(counted.sideBLabel(), u"Frame lock"_s);
}

TEST(FightArgument, DefaultsAndTheAuthorsName) {
    // The id is the one key an argument must have; all else falls back to a default.
    const FightArgument bare(row(R"({"id":"g1"})"));
    EXPECT_EQ(bare.side(), u"a"_s);
    EXPECT_EQ(bare.body(), QString());
    EXPECT_EQ(bare.score(), 0);
    EXPECT_FALSE(bare.iUpvoted());
    EXPECT_EQ(bare.authorId(), QString());
    const FightArgument full(row(
        R"({"id":"g1","side":"b","body":"Holds an edge.","score":3.7,"i_upvoted":true,"author_id":"u1"})"));
    EXPECT_EQ(full.side(), u"b"_s);
    EXPECT_EQ(full.body(), u"Holds an edge."_s);
    EXPECT_EQ(full.score(), 3);
    EXPECT_TRUE(full.iUpvoted());
    EXPECT_EQ(full.authorId(), u"u1"_s);

    // The cases go down the order of preference: display name, handle, "Collector". A display name
    // of one space is passed over for the handle, and a numeric handle is shown as its digits.
    const struct {
        const char* row;
        const char* name;
    } names[] = {
        {R"({"id":"g1","display_name":"Kay","handle":"kw"})", "Kay"},
        {R"({"id":"g1","handle":"kw"})", "kw"},
        {R"({"id":"g1","display_name":" ","handle":"kw"})", "kw"},
        {R"({"id":"g1","handle":42})", "42"},
        {R"({"id":"g1","display_name":null,"handle":null})", "Collector"},
        {R"({"id":"g1"})", "Collector"},
    };
    for (const auto& n : names)
        EXPECT_EQ(FightArgument(row(n.row)).name(), QString::fromUtf8(n.name)) << n.row;
}

TEST(FightRecords, AMalformedRowFailsWhereTheRowsArrive) {
    // The first two rows fail on the id, absent or not a text; the next three carry a wrong type
    // under another key, and the last is no object at all.
    for (const char* summary : {R"({})", R"({"id":7})", R"({"id":"f1","votes_a":"3"})",
                                R"({"id":"f1","side_a_label":1})", R"({"id":"f1","angle":{}})", R"([])"})
        EXPECT_THROW(FightSummary(row(summary)), JsonFormatError) << summary;
    // An empty object is missing from these rows because it is a valid detail. The last one is
    // well-formed JSON, but a string instead of an object.
    for (const char* detail : {R"({"status":1})", R"({"my_side":true})", R"({"votes_b":[1]})", R"("f1")"})
        EXPECT_THROW(FightDetail(row(detail)), JsonFormatError) << detail;
    // Text is not converted for flags or counts: "yes" is no boolean and "3" is no number.
    for (const char* argument : {R"({"side":"a"})", R"({"id":"g1","i_upvoted":"yes"})",
                                 R"({"id":"g1","score":"3"})", R"({"id":"g1","body":5})"})
        EXPECT_THROW(FightArgument(row(argument)), JsonFormatError) << argument;
}

TEST(FightSideObject, CarriesTheCategoryAndTheTrimmedTextTwice) {
    // The key and the label are both trimmed, so the two never differ by stray spaces.
    EXPECT_EQ(fightSideObject(u"steel"_s, u"  M390 "_s),
              row(R"({"kind":"steel","key":"M390","label":"M390"})"));
    EXPECT_EQ(fightSideObject(u"freeform"_s, u"Tanto vs. drop point"_s),
              row(R"({"kind":"freeform","key":"Tanto vs. drop point","label":"Tanto vs. drop point"})"));
}

} // namespace
} // namespace dadav
