// SPDX-License-Identifier: GPL-3.0-or-later
// The staff giveaway record on tables of rows: derived states, the status order, the card's lines and
// buttons, the dialogs' values and the editor's body; the money and date rules.
#include "features/admin/giveaways/admin_giveaway_card.h"

#include "core/errors/errors.h"
#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using B = AdminGiveawayButton;

// A fixed instant passed as `now`, so that the time rules give the same result on every run.
const Timestamp kNow = Timestamp::parse(std::string_view("2026-06-15T12:00:00Z"));

Json row(std::string_view text) {
    return parseJson(text);
}
// Uses the constructor without side maps, for tests that depend on the row alone.
AdminGiveaway giveaway(std::string_view text) {
    return AdminGiveaway(row(text));
}

TEST(AdminGiveaway, StatusFollowsTheFirstRuleThatHolds) {
    struct Case {
        const char* row;
        const char* status;
        bool canArchive;
    };
    // Rows with two stamps check precedence: the rule listed first must win. The value "x" is no
    // date, which shows that these states ask only whether a key is set. A forfeited row without a
    // draw or an end is not archivable, while a canceled one is.
    const Case cases[] = {
        {R"({"shipped_at":"x","canceled_at":"2026-01-01T00:00:00Z"})", "Shipped", true},
        {R"({"canceled_at":"2026-01-01T00:00:00Z","forfeited_at":"x"})", "Off (canceled)", true},
        {R"({"forfeited_at":"x","claimed_at":"x"})", "Forfeited", false},
        {R"({"claimed_at":"x","winner_drawn_at":"x"})", "Claimed \u2014 ready for fulfillment", true},
        {R"({"winner_drawn_at":"x","winner_user_id":"u"})", "Awaiting claim", true},
        {R"({"winner_drawn_at":"x"})", "Closed (no entries)", true},
        {R"({"ends_at":"2026-06-15T11:59:59Z","starts_at":"2027-01-01T00:00:00Z"})",
         "Ended \u2014 draw on stream", true},
        {R"({"ends_at":"2026-06-15T12:00:00Z"})", "Open",
         true}, // ending right now: archivable, not yet ended
        {R"({"starts_at":"2026-06-16T00:00:00Z","ends_at":"2026-07-01T00:00:00Z"})", "Upcoming", false},
        {R"({"starts_at":"soon","ends_at":"later"})", "Open", false},
        {R"({"canceled_at":null,"ends_at":null})", "Open", false},
    };
    for (const Case& c : cases) {
        // Prints the row with a failure, since the line number is the same for all the cases.
        SCOPED_TRACE(c.row);
        const AdminGiveaway g = giveaway(c.row);
        EXPECT_EQ(g.status(kNow), QString::fromUtf8(c.status));
        EXPECT_EQ(g.canArchive(kNow), c.canArchive);
    }
}

TEST(AdminGiveaway, ClaimAndShipStates) {
    struct Case {
        const char* row;
        bool canClaim;
        bool canShip;
    };
    // The first three rows walk through the normal course: a winner can claim, a claimed prize can
    // ship, and a shipped one allows neither. The others show that forfeit, cancellation and a
    // null winner close both steps.
    const Case cases[] = {
        {R"({"winner_user_id":"u"})", true, false},
        {R"({"winner_user_id":"u","claimed_at":"x"})", false, true},
        {R"({"winner_user_id":"u","claimed_at":"x","shipped_at":"x"})", false, false},
        {R"({"winner_user_id":"u","forfeited_at":"x"})", false, false},
        {R"({"winner_user_id":"u","claimed_at":"x","canceled_at":"x"})", false, false},
        {R"({"winner_user_id":null})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const AdminGiveaway g = giveaway(c.row);
        EXPECT_EQ(g.canClaim(), c.canClaim);
        EXPECT_EQ(g.canShip(), c.canShip);
    }
}

TEST(AdminGiveaway, SideMapsFillTheStaffFields) {
    // Three maps use the giveaway id "g1", but the channel is filed under "u1", the winner's user
    // id in the row.
    const Json counts = row(R"({"g1":12.9})");
    const Json claims = row(R"({"g1":{"attested_18":true}})");
    const Json costs = row(R"({"g1":2500})");
    const Json youtube = row(R"({"u1":{"channel_id":"c"}})");
    const AdminGiveaway full(row(R"({"id":"g1","winner_user_id":"u1"})"), counts, claims, costs, youtube);
    EXPECT_EQ(full.entryCount(), 12) << "cut to an integer";
    EXPECT_EQ(full.costCents(), 2500);
    ASSERT_TRUE(full.claim());
    ASSERT_TRUE(full.winnerChannel());

    // "g2" is in none of the maps and has no winner. The count falls back to 0, while the cost
    // stays none, so that it is not mistaken for a donated prize.
    const AdminGiveaway missing(row(R"({"id":"g2"})"), counts, claims, costs, youtube);
    EXPECT_EQ(missing.entryCount(), 0);
    EXPECT_EQ(missing.costCents(), std::nullopt);
    EXPECT_EQ(missing.claim(), std::nullopt);
    EXPECT_EQ(missing.winnerChannel(), std::nullopt);

    // A count given as text makes the constructor throw, so no half-filled record comes into
    // being.
    EXPECT_THROW(AdminGiveaway(row(R"({"id":"g1"})"), row(R"({"g1":"3"})"), claims, costs, youtube),
                 JsonFormatError);
}

TEST(AdminGiveaway, CardButtonsOnStateCombinations) {
    struct Case {
        const char* row;
        std::vector<B> buttons;
    };
    // The first two rows differ only in their end date: a past end adds Archive but leaves editing
    // possible, because nothing has been drawn. The last two are archived and therefore start with
    // Restore.
    const std::vector<Case> cases{
        {R"({"ends_at":"2027-01-01T00:00:00Z"})",
         {B::ShowEntrants, B::RecordCost, B::Edit, B::TurnOff, B::MailEntry}},
        {R"({"ends_at":"2026-01-01T00:00:00Z"})",
         {B::Archive, B::ShowEntrants, B::RecordCost, B::Edit, B::TurnOff, B::MailEntry}},
        {R"({"canceled_at":"x"})",
         {B::Archive, B::ShowEntrants, B::RecordCost, B::Edit, B::TurnOn, B::Delete}},
        {R"({"winner_drawn_at":"x","winner_user_id":"u"})",
         {B::Archive, B::ShowEntrants, B::RecordCost, B::RecordClaim, B::SendClaimLink}},
        {R"({"winner_drawn_at":"x","winner_user_id":"u","claimed_at":"x"})",
         {B::Archive, B::ShowEntrants, B::RecordCost, B::MarkShipped}},
        {R"({"winner_drawn_at":"x","winner_user_id":"u","claimed_at":"x","shipped_at":"x"})",
         {B::Archive, B::ShowEntrants, B::RecordCost}},
        {R"({"archived_at":"x","winner_user_id":"u","claimed_at":"x"})",
         {B::Restore, B::ShowEntrants, B::RecordCost, B::MarkShipped}},
        {R"({"archived_at":"x","canceled_at":"x"})", {B::Restore, B::ShowEntrants, B::RecordCost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Compares whole lists, so the order is checked along with the choice of buttons.
        EXPECT_EQ(adminGiveawayButtons(giveaway(c.row), kNow), c.buttons);
    }
    EXPECT_EQ(adminGiveawayButtonKey(B::MailEntry), u"recordMailEntry"_s);
}

TEST(AdminGiveaway, CardLines) {
    // The card shows local time, and in UTC the hours in the expected texts equal those in the
    // rows.
    const test::TimeZoneScope zone("UTC");
    // The four empty braces are null maps, which count as empty. The row lacks an end, a total and
    // a winner's name, to bring out the fallbacks.
    const AdminGiveaway bare(row(R"({"id":"g","title":"T","winner_user_id":"u","winner_tickets":3,
                                    "starts_at":"2025-03-07T18:30:00Z","tracking":"UPS 1"})"),
                             {}, {}, {}, {});
    AdminGiveawayCard card = adminGiveawayCard(bare, kNow);
    // A winner without winner_drawn_at does not count as drawn. With the start in the past and no
    // end the status is "Open".
    EXPECT_EQ(card.statusLine, u"Open \u00b7 0 tickets"_s);
    EXPECT_EQ(card.dates, u"Starts Mar 7, 2025 6:30 PM \u00b7 Ends \u2014"_s);
    EXPECT_EQ(card.prizeValue, std::nullopt);
    EXPECT_EQ(card.cost, u"Actual prize cost: Not recorded"_s);
    // Each missing part is replaced on its own: the name by "DADAV member" and the total by a
    // dash, while the known 3 stays.
    EXPECT_EQ(card.winner, u"Winner: DADAV member \u00b7 3/\u2014 tickets"_s);
    EXPECT_EQ(card.channel, u"YouTube: not connected"_s);
    EXPECT_EQ(card.verified, std::nullopt);
    EXPECT_EQ(card.tracking, u"Tracking: UPS 1"_s);

    // The maps follow in the order counts, claims, costs, youtube. The cost is 0 on purpose, to
    // tell it from the missing cost above.
    const AdminGiveaway full(
        row(R"({"id":"g","winner_user_id":"u","winner_name":"Ann","winner_tickets":3,"total_tickets":40,
               "prize_value_usd":49.5})"),
        row(R"({"g":7})"),
        row(R"({"g":{"attested_18":false,"shipping":{"name":"Ann","address1":"1 Main","address2":"","city":"Town",
                  "zip":"12345"}}})"),
        row(R"({"g":0})"), row(R"({"u":{"channel_id":"c9","connected_at":"2026-02-03T04:05:00Z"}})"));
    card = adminGiveawayCard(full, kNow);
    EXPECT_EQ(card.prizeValue, u"Prize value: $49.50"_s);
    EXPECT_EQ(card.cost, u"Actual prize cost: $0.00"_s);
    EXPECT_EQ(card.winner, u"Winner: Ann \u00b7 3/40 tickets"_s);
    EXPECT_EQ(card.channel, u"YouTube: Connected \u00b7 c9"_s);
    EXPECT_EQ(card.verified, u"Verified/connected: 2026-02-03 04:05"_s);
    EXPECT_EQ(card.shippingHeading, u"Shipping \u00b7 no age attestation"_s);
    // Seven possible lines shrink to four: address2 is empty, and state and phone are absent.
    EXPECT_EQ(card.shipping, (QStringList{u"Ann"_s, u"1 Main"_s, u"Town"_s, u"12345"_s}));

    // An empty record for the winner is not the same as no record: it reads as connected with
    // expired details.
    const AdminGiveaway expired(row(R"({"id":"g","winner_user_id":"u"})"), {}, {}, {}, row(R"({"u":{}})"));
    card = adminGiveawayCard(expired, kNow);
    EXPECT_EQ(card.channel, u"YouTube: Connected \u2014 channel details expired (29-day retention)"_s);
    EXPECT_EQ(card.verified, u"Verified/connected: date unavailable"_s);
}

TEST(AdminGiveaway, MoneyRule) {
    struct Case {
        const char* text;
        bool allowZero;
        std::optional<double> amount; // none with `fails` false: no amount
        bool fails;
    };
    // Covers both sides of each limit. Blank text is no amount and no error, even where zero is
    // refused. "100000" passes and "100000.01" fails, and " 1" fails because trimming is the
    // caller's task.
    const Case cases[] = {
        {"", false, std::nullopt, false}, {"0", true, 0.0, false},          {"0", false, {}, true},
        {"0.00", false, {}, true},        {"100000", false, 100000, false}, {"100000.01", true, {}, true},
        {"1.234", true, {}, true},        {".5", true, {}, true},           {"5.", true, {}, true},
        {"1,000", true, {}, true},        {"12.34", false, 12.34, false},   {"-1", true, {}, true},
        {" 1", true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.fails) {
            // Caught by hand because the message matters too: it must be the text shown to staff,
            // the same for every refused input.
            try {
                (void)adminGiveawayMoney(QString::fromUtf8(c.text), c.allowZero);
                // Reached only when nothing was thrown. It records a failure and lets the
                // remaining cases run.
                ADD_FAILURE() << "accepted";
            } catch (const FormatError& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), kAdminGiveawayMoneyError);
            }
        } else {
            EXPECT_EQ(adminGiveawayMoney(QString::fromUtf8(c.text), c.allowZero), c.amount);
        }
    }
}

TEST(AdminGiveaway, DateIsLocalAndForgiving) {
    // New York is five hours behind UTC in early March and four in July, so the two dates below
    // check both offsets: 23:30 gives 6:30 PM and 04:05 gives 12:05 AM.
    const test::TimeZoneScope zone("America/New_York");
    EXPECT_EQ(adminGiveawayDate(Json("2025-03-07T23:30:00Z")), u"Mar 7, 2025 6:30 PM"_s);
    EXPECT_EQ(adminGiveawayDate(Json("2025-07-01T04:05:00+00:00")), u"Jul 1, 2025 12:05 AM"_s);
    EXPECT_EQ(adminGiveawayDate(Json()), u"\u2014"_s);
    EXPECT_EQ(adminGiveawayDate(Json("tomorrow")), u"\u2014"_s);
    // A number is not read as a timestamp and shows the dash like any unreadable value.
    EXPECT_EQ(adminGiveawayDate(Json(5)), u"\u2014"_s);
}

TEST(AdminGiveaway, DialogValues) {
    EXPECT_EQ(adminCostExtra({{u"cost"_s, u""_s}}), row(R"({"cost_cents":null})"));
    EXPECT_EQ(adminCostExtra({{u"cost"_s, u"0"_s}}), row(R"({"cost_cents":0})"));
    // This amount and 19.99 land just below a whole cent when multiplied by 100, so they would
    // come out one cent short without rounding.
    EXPECT_EQ(adminCostExtra({{u"cost"_s, u"0.29"_s}}), row(R"({"cost_cents":29})"));
    EXPECT_EQ(adminCostExtra({{u"cost"_s, u"19.99"_s}}), row(R"({"cost_cents":1999})"));
    EXPECT_THROW((void)adminCostExtra({{u"cost"_s, u"1.999"_s}}), FormatError);

    for (const QString& typed : {u"@ann"_s, u"ann"_s})
        EXPECT_EQ(adminMailEntryExtra({{u"handle"_s, typed}, {u"receipt_id"_s, u"r"_s}}),
                  row(R"({"mail_bonus":true,"receipt_id":"r","handle":"ann"})"));
    EXPECT_EQ(adminMailEntryExtra({{u"handle"_s, u"@@a"_s}})["handle"], "@a") << "one at sign only";

    // Two forms are built to show that each call draws a new receipt ID.
    const AdminFieldsForm first = adminMailEntryForm();
    const AdminFieldsForm second = adminMailEntryForm();
    const QString receipt = first.fields[1].initial;
    EXPECT_EQ(receipt.size(), 36);
    // In the text form the first two groups take eight and four digits with a dash after each,
    // which puts the version digit at index 14.
    EXPECT_EQ(receipt[14], u'4') << "version 4";
    EXPECT_NE(receipt, second.fields[1].initial);

    // Only the name is supplied. The other six keys must still be present as empty texts, and
    // over_18 is true without having been passed in.
    EXPECT_EQ(adminRecordClaimExtra({{u"name"_s, u"Ann"_s}}),
              row(R"({"shipping":{"name":"Ann","address1":"","address2":"","city":"","state":"","zip":"",
                      "phone":""},"over_18":true})"));
    // The cost map is the third of the four. Its 1250 cents must come back as the dollar text that
    // staff would type.
    EXPECT_EQ(adminCostForm(AdminGiveaway(row(R"({"id":"g"})"), {}, {}, row(R"({"g":1250})"), {}))
                  .fields.front()
                  .initial,
              u"12.50"_s);
    EXPECT_EQ(adminRecordClaimForm().fields[2].shownLabel(), u"Apt / unit (optional)"_s);

    const AdminEntrantsView none = adminEntrantsView(u"T"_s, {});
    EXPECT_EQ(none.summary, u"No entrants yet."_s);
    // The fraction in 12.7 shows that the line and the total use the same cut count. The second
    // entrant has no handle, hence the two spaces in its line.
    const AdminEntrantsView some =
        adminEntrantsView(u"T"_s, {row(R"({"name":"Ann","handle":"ann","tickets":12.7})"),
                                   row(R"({"name":"Bo","tickets":2})")});
    EXPECT_EQ(some.title, u"Entrants \u00b7 T"_s);
    EXPECT_EQ(some.summary, u"2 members \u00b7 14 tickets"_s);
    EXPECT_EQ(some.lines, (QStringList{u"Ann @ann \u00b7 12 tickets"_s, u"Bo  \u00b7 2 tickets"_s}));
}

TEST(AdminGiveaway, EditorDraftAndBody) {
    // A zone away from UTC, so that a mix-up of local and UTC time would shift the expected values
    // by hours.
    const test::TimeZoneScope zone("America/Chicago");
    AdminGiveawayDraft fresh = adminGiveawayDraft(std::nullopt, kNow);
    // With no giveaway the draft starts at kNow and ends seven days later.
    EXPECT_EQ(fresh.start.secsTo(fresh.end), 604800);
    fresh.title = u"T"_s;
    fresh.prize = u"P"_s;
    Json body = adminGiveawayBody(fresh);
    // Compared as text, so the order of the keys, the two nulls and the milliseconds are checked
    // as well as the values.
    EXPECT_EQ(
        body.dump(),
        R"({"title":"T","prize":"P","prize_value_usd":null,"image_url":null,"starts_at":"2026-06-15T12:00:00.000Z","ends_at":"2026-06-22T12:00:00.000Z"})");

    // Mixes readable and unreadable parts: a numeric prize value that has to become text, a valid
    // start and an end that is no date.
    const AdminGiveawayDraft edited = adminGiveawayDraft(
        AdminGiveaway(row(
            R"({"title":"A","prize_value_usd":12.5,"starts_at":"2025-03-07T18:30:00Z","ends_at":"bad"})")),
        kNow);
    EXPECT_EQ(edited.prizeValueUsd, u"12.5"_s);
    // Chicago is six hours behind UTC on this day, so 18:30 becomes 12:30.
    EXPECT_EQ(edited.start.toString(u"yyyy-MM-dd HH:mm"_s), u"2025-03-07 12:30"_s) << "local time";
    // Daylight saving starts within this week, yet the distance is exact because it is counted in
    // elapsed seconds.
    EXPECT_EQ(edited.start.secsTo(edited.end), 604800) << "an unreadable end is start plus seven days";

    struct Bad {
        const char* name;
        // Spoils one thing in a draft that is otherwise valid, so the message can come only from
        // the check that the case names.
        std::function<void(AdminGiveawayDraft&)> change;
        QString message;
    };
    const std::vector<Bad> bad{
        {"end equals start", [](AdminGiveawayDraft& d) { d.end = d.start; }, u"End must be after start."_s},
        {"ftp", [](AdminGiveawayDraft& d) { d.imageUrl = u"ftp://x/y.png"_s; },
         u"Enter a valid image URL."_s},
        {"no host", [](AdminGiveawayDraft& d) { d.imageUrl = u"https:///y.png"_s; },
         u"Enter a valid image URL."_s},
        {"zero value", [](AdminGiveawayDraft& d) { d.prizeValueUsd = u"0"_s; }, kAdminGiveawayMoneyError},
        {"three decimals", [](AdminGiveawayDraft& d) { d.prizeValueUsd = u"12.345"_s; },
         kAdminGiveawayMoneyError},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that one change does not carry over into the next.
        AdminGiveawayDraft d = fresh;
        c.change(d);
        try {
            (void)adminGiveawayBody(d);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // The date and address checks throw StateError and the money rule throws FormatError.
            // Both are caught through their common base, and the message tells them apart.
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
    }
    // The accepting side of the same limits: plain http is allowed besides https, and the highest
    // amount is included. The value leaves as a number, not as the typed text.
    AdminGiveawayDraft good = fresh;
    good.imageUrl = u"http://img.example/a.png"_s;
    good.prizeValueUsd = u"100000"_s;
    body = adminGiveawayBody(good);
    EXPECT_EQ(body["image_url"], "http://img.example/a.png");
    EXPECT_EQ(body["prize_value_usd"], 100000.0);
}

} // namespace
} // namespace dadav
