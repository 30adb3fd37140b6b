// SPDX-License-Identifier: GPL-3.0-or-later
// The ballot's and the winners' rows read with their defaults, and the rows that must fail the load.
#include "features/best_in_show/best_in_show_records.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Builds both record types from literal JSON and checks the defaults, the order in which a
// winner's owner name is chosen, and the throw on a malformed row. The table loops append the
// row's text to a failure, which tells the cases apart. The last test wraps only the construction
// in the expected throw, since no getter should have to be called for it.
Json row(std::string_view text) {
    return parseJson(text);
}

TEST(ContestEntry, ReadsEachKeyWithItsDefault) {
    const struct {
        const char* row;
        const char* category;
        std::int64_t votes;
        bool myVote;
        bool isMine;
    } cases[] = {
        {R"({"entry_id":"e1","category":"pen","votes":4,"my_vote":true,"is_mine":true})", "pen", 4, true,
         true},
        // Counts truncate whatever their JSON form.
        {R"({"entry_id":"e1","votes":4.0})", "knife", 4, false, false},
        {R"({"entry_id":"e1","votes":4.9})", "knife", 4, false, false},
        {R"({"entry_id":"e1"})", "knife", 0, false, false},
        {R"({"entry_id":"e1","category":null,"votes":null,"my_vote":null,"is_mine":null})", "knife", 0, false,
         false},
        {R"({"entry_id":"e1","is_mine":false})", "knife", 0, false, false},
    };
    for (const auto& c : cases) {
        const ContestEntry entry(row(c.row));
        EXPECT_EQ(entry.entryId(), u"e1"_s) << c.row;
        EXPECT_EQ(entry.category(), QString::fromUtf8(c.category)) << c.row;
        EXPECT_EQ(entry.votes(), c.votes) << c.row;
        EXPECT_EQ(entry.myVote(), c.myVote) << c.row;
        EXPECT_EQ(entry.isMine(), c.isMine) << c.row;
    }
    // An empty object is a valid row. QString compares null and empty strings as equal, so these
    // checks accept either.
    const ContestEntry bare(row("{}"));
    EXPECT_EQ(bare.entryId(), QString());
    EXPECT_EQ(bare.knifeName(), QString());
    EXPECT_EQ(bare.imageUrl(), QString());
}

// Absent, null and blank values take different paths: the first two already read as no text, while
// "  " and "" are text that contestName has to discard.
TEST(ContestWinner, OwnerNameFallsFromDisplayNameToHandleToCollector) {
    const struct {
        const char* row;
        const char* owner;
    } cases[] = {
        {R"({"display_name":"Kay W","handle":"kw"})", "Kay W"},
        {R"({"handle":"kw"})", "@kw"},
        {R"({"display_name":null,"handle":"kw"})", "@kw"},
        {R"({"display_name":"  ","handle":"kw"})", "@kw"},
        {R"({"handle":""})", "Collector"},
        {R"({})", "Collector"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContestWinner(row(c.row)).ownerName(), QString::fromUtf8(c.owner)) << c.row;

    // The rules for ballot entries hold here as well: 7.5 votes read as 7 and the missing category
    // as "knife".
    const ContestWinner winner(
        row(R"({"week_start":"2026-12-07","knife_name":"PM2","image_url":"https://x/p.jpg","votes":7.5})"));
    EXPECT_EQ(winner.weekStart(), u"2026-12-07"_s);
    EXPECT_EQ(winner.knifeName(), u"PM2"_s);
    EXPECT_EQ(winner.category(), u"knife"_s);
    EXPECT_EQ(winner.imageUrl(), u"https://x/p.jpg"_s);
    EXPECT_EQ(winner.votes(), 7);
    EXPECT_EQ(winner.displayName(), std::nullopt);
}

// Nothing is coerced: the text "4" is no count, the number 1 no flag and the number 7 no text.
// Each row has a single fault, so the throw can be traced to it.
TEST(ContestRecords, AMalformedRowFailsWhereTheRowsArrive) {
    for (const char* entry : {R"({"votes":"4"})", R"({"is_mine":"yes"})", R"({"my_vote":1})",
                              R"({"entry_id":7})", R"({"category":["knife"]})", R"([])", R"("e1")"})
        EXPECT_THROW(ContestEntry(row(entry)), JsonFormatError) << entry;
    // The constructor reaches the faulty display_name and handle through ownerName(); with no
    // display name in the row, the handle is read next.
    for (const char* winner : {R"({"votes":true})", R"({"display_name":3})", R"({"handle":{}})",
                               R"({"week_start":20261207})", R"(null)"})
        EXPECT_THROW(ContestWinner(row(winner)), JsonFormatError) << winner;
}

} // namespace
} // namespace dadav
