// SPDX-License-Identifier: GPL-3.0-or-later
// The official giveaways page's texts: values, entries, past-winner lines, prize buttons and the
// claim page's address.
#include "features/giveaways/giveaways_page.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Checks the page's text functions on literal inputs and on rows parsed by pageRow(), without a
// window, a provider container or a backend. Most tests walk a table of inputs and expected texts
// and print the failing input. The entry button's coroutine is not exercised here.
Json pageRow(std::string_view text) {
    return parseJson(text);
}

TEST(GiveawaysPageTest, RetailValueRoundsHalvesAwayFromZero) {
    // 0.5 and 2.5 tell the rounding rules apart: halves to even would give 0 and 2, where 1 and 3
    // are wanted. 149.5 gives 150 under both rules, and 149.49 must stay below. The 1250 row fixes
    // that no thousands separator is added.
    const struct {
        double usd;
        QString text;
    } cases[] = {
        {149.5, u"Approximate retail value $150"_s},  {150, u"Approximate retail value $150"_s},
        {0.5, u"Approximate retail value $1"_s},      {2.5, u"Approximate retail value $3"_s},
        {149.49, u"Approximate retail value $149"_s}, {1250, u"Approximate retail value $1250"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(approximateRetailValue(c.usd), c.text) << c.usd;
}

TEST(GiveawaysPageTest, TicketsSayEntryForOneOnly) {
    EXPECT_EQ(giveawayTicketsText(1), u"✓ You're in with 1 entry."_s);
    EXPECT_EQ(giveawayTicketsText(2), u"✓ You're in with 2 entries."_s);
    EXPECT_EQ(giveawayTicketsText(3), u"✓ You're in with 3 entries."_s);
}

TEST(GiveawaysPageTest, EndsLineAndCheckInNoteFollowTheRow) {
    // Midnight UTC on 15 March is five hours earlier in Central daylight time, hence 7:00 PM on
    // the 14th, and the whole label is set in capitals.
    const Giveaway hosted(pageRow(
        R"({"id":"g1","ends_at":"2026-03-15T00:00:00Z","winner_confirmation_mode":"creator_presence"})"));
    EXPECT_EQ(giveawayEndsLine(hosted), u"ENDS MARCH 14, 7:00 PM CT"_s);
    EXPECT_TRUE(giveawayCheckInNote(hosted).startsWith(u"Host-confirmed winner check-in"_s));
    const Giveaway original(pageRow(R"({"id":"g2","winner_confirmation_mode":"app"})"));
    // Without an end the prefix stays, its trailing space included.
    EXPECT_EQ(giveawayEndsLine(original), u"ENDS "_s);
    EXPECT_TRUE(giveawayCheckInNote(original).startsWith(u"Original winner check-in"_s));
}

TEST(GiveawaysPageTest, PastWinnerLines) {
    // The separator is kept even when the title or the month is empty, so the last two rows pin
    // the bare " · " with its spaces.
    const struct {
        const char* name;
        const char* row;
        PastWinnerLine line;
    } cases[] = {
        {"named, drawn in Central daylight time",
         R"({"title":"Spring Drop","winner_name":"Ava Brooks",
          "winner_drawn_at":"2026-03-20T18:00:00Z"})",
         {u"Ava Brooks"_s, u"Spring Drop · March 2026"_s}},
        // 03:00 UTC on 1 March is still 28 February in Chicago.
        {"no name, the month of the Central wall time",
         R"({"title":"Spring Drop",
          "winner_drawn_at":"2026-03-01T03:00:00Z"})",
         {u"A DADAV member"_s, u"Spring Drop · February 2026"_s}},
        {"no draw time",
         R"({"title":"Spring Drop","winner_name":null})",
         {u"A DADAV member"_s, u"Spring Drop · "_s}},
        {"unreadable draw time, no title",
         R"({"winner_name":"Ben","winner_drawn_at":"soon"})",
         {u"Ben"_s, u" · "_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pastWinnerLine(Giveaway(pageRow(c.row))), c.line) << c.name;
    // The fallback name covers an absent or null winner only; a name of the wrong type must
    // surface as a failure and not pass as "A DADAV member".
    EXPECT_THROW((void)pastWinnerLine(Giveaway(pageRow(R"({"winner_name":7})"))), JsonFormatError);
}

TEST(GiveawaysPageTest, PrizeButtonByClaimState) {
    // Each stamp is tried without the others to show that any one of them changes the label. A
    // null stamp counts as none, so the last row still offers the claim.
    const struct {
        const char* claim;
        QString label;
    } cases[] = {
        {R"({"id":"g1","token":"t"})", u"Claim your prize"_s},
        {R"({"id":"g1","token":"t","claimed_at":"2026-01-02T00:00:00Z"})", u"View prize status"_s},
        {R"({"id":"g1","token":"t","shipped_at":"2026-01-03T00:00:00Z"})", u"View prize status"_s},
        {R"({"id":"g1","token":"t","forfeited_at":"2026-01-04T00:00:00Z"})", u"View prize status"_s},
        {R"({"id":"g1","token":"t","canceled_at":"2026-01-04T00:00:00Z"})", u"View prize status"_s},
        {R"({"id":"g1","token":"t","claimed_at":null})", u"Claim your prize"_s},
    };
    // The owner's id plays no part in the label; any value will do.
    for (const auto& c : cases)
        EXPECT_EQ(prizeActionLabel(GiveawayClaim(pageRow(c.claim), u"m"_s)), c.label) << c.claim;
}

TEST(GiveawaysPageTest, RulesNoticeNamesTheOperatorsMailSettings) {
    // The text around the address is checked too, so a change in spacing or in the comma after it
    // shows up.
    const QString set = giveawayRulesNotice(u"Giveaways, PO Box 1, Town"_s, 3);
    EXPECT_TRUE(set.contains(u"giveaway's name to Giveaways, PO Box 1, Town, to arrive"_s))
        << set.toStdString();
    EXPECT_TRUE(set.contains(u"earns 3 base entries and 2 bonus entries"_s));
    // Two blanks stand for an unset address, and one base entry checks the singular in the same
    // notice.
    const QString unset = giveawayRulesNotice(u"  "_s, 1);
    EXPECT_TRUE(unset.contains(u"to the giveaway postal address in the Official Rules, to arrive"_s))
        << unset.toStdString();
    EXPECT_TRUE(unset.contains(u"earns 1 base entry and 2 bonus entries"_s));
}

TEST(GiveawaysPageTest, ClaimAddressKeepsTheIdOneSegment) {
    EXPECT_EQ(giveawayClaimLocation(u"g1"_s), u"/giveaways/claim/g1"_s);
    // Left as they are, "?" would start a query and "#" a fragment, cutting the id short; encoded
    // as %3F and %23 they stay part of it.
    EXPECT_EQ(giveawayClaimLocation(u"g 1?x#y"_s), u"/giveaways/claim/g%201%3Fx%23y"_s);
    // An id that would climb out of the claim path or split into two segments gives no address at
    // all, and so does an empty one, which would leave the path without an id.
    EXPECT_EQ(giveawayClaimLocation(u"../admin"_s), std::nullopt);
    EXPECT_EQ(giveawayClaimLocation(u"a/b"_s), std::nullopt);
    EXPECT_EQ(giveawayClaimLocation(QString()), std::nullopt);
}

} // namespace
} // namespace dadav
