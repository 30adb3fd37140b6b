// SPDX-License-Identifier: GPL-3.0-or-later
// The giveaway record over its row: defaults for absent and null keys, type failures for others.
#include "features/giveaways/giveaway.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Feeds JSON text through row(), builds a Giveaway or GiveawayClaim from the parsed value and
// compares what the accessors answer; no backend is involved. A claim is given its owner's id
// beside the row, so ownerId() never depends on the JSON. The last test leaves the records aside
// and checks how giveawayEntryError turns a refusal's reason into the sentence a member reads. The
// tests share no state and can run in any order.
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

    // An empty object and a row of nulls must read alike: three texts fall back to an empty
    // string, the other fields to nullopt, so that callers can tell an unset value from a given
    // one.
    for (const char* text : {"{}", R"({"id":null,"title":null,"prize":null,"prize_value_usd":null,
                                      "image_url":null,"ends_at":null,"winner_name":null,"winner_drawn_at":null})"}) {
        SCOPED_TRACE(text);
        const Giveaway empty(row(text));
        // QString's == treats null and empty strings as equal, so these checks hold for either
        // kind.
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
    // No accessor is called here, so the list must be refused while the record is being built. The
    // three lines below accept a throw from the constructor or from the accessor.
    EXPECT_THROW(Giveaway(row("[]")), JsonFormatError);
    EXPECT_THROW((void)Giveaway(row(R"({"title":3})")).title(), JsonFormatError);
    // A number inside a string is not converted: "80" is a failure, not 80.0.
    EXPECT_THROW((void)Giveaway(row(R"({"prize_value_usd":"80"})")).prizeValueUsd(), JsonFormatError);
    EXPECT_THROW((void)Giveaway(row(R"({"ends_at":{}})")).endsAt(), JsonFormatError);
}

TEST(Giveaway, ConfirmationModeAndEndsLabel) {
    // Of the values tried, only "creator_presence" means host-confirmed; a row without a mode
    // reads like "app".
    EXPECT_TRUE(Giveaway(row(R"({"winner_confirmation_mode":"creator_presence"})")).hostConfirmed());
    EXPECT_FALSE(Giveaway(row(R"({"winner_confirmation_mode":"app"})")).hostConfirmed());
    EXPECT_FALSE(Giveaway(row("{}")).hostConfirmed());

    // Ends are shown in US Central time with its daylight rule applied. In March the offset is
    // five hours, so 00:00 UTC on the 15th is 7:00 PM on the 14th; in January it is six, so 15:05
    // is 9:05 AM. The two November rows straddle the change back: 06:59 UTC is 1:59 AM, and one
    // minute later the wall clock reads 1:00 AM. An absent, null or unreadable end, or a date
    // without a time, gives an empty label and no exception.
    const struct {
        const char* row;
        QString label;
    } cases[] = {
        {R"({"ends_at":"2026-03-15T00:00:00Z"})", u"March 14, 7:00 PM CT"_s},
        {R"({"ends_at":"2026-01-10T15:05:00+00:00"})", u"January 10, 9:05 AM CT"_s},
        {R"({"ends_at":"2026-11-01T06:59:00Z"})", u"November 1, 1:59 AM CT"_s},
        {R"({"ends_at":"2026-11-01T07:00:00Z"})", u"November 1, 1:00 AM CT"_s},
        {"{}", QString()},
        {R"({"ends_at":null})", QString()},
        {R"({"ends_at":"next Friday"})", QString()},
        {R"({"ends_at":"2026-03-15"})", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Giveaway(row(c.row)).endsLabel(), c.label) << c.row;
}

TEST(GiveawayClaim, StatesFollowTheirStampsAndUnavailableWins) {
    // With no stamps in the row every state is false, and a missing shipping object reads as an
    // empty map.
    const GiveawayClaim plain(row(R"({"id":"g1","token":"t1","title":"Summer"})"), u"m1"_s);
    EXPECT_EQ(plain.id(), u"g1"_s);
    EXPECT_EQ(plain.title(), u"Summer"_s);
    EXPECT_EQ(plain.ownerId(), u"m1"_s);
    EXPECT_EQ(plain.token(), u"t1"_s);
    EXPECT_TRUE(plain.shipping().isEmpty());
    EXPECT_EQ(plain.tracking(), std::nullopt);
    EXPECT_FALSE(plain.claimed() || plain.shipped() || plain.unavailable());

    const GiveawayClaim shipped(row(R"({"id":"g1","token":"t1","claimed_at":"2026-01-01T00:00:00Z",
        "shipped_at":"2026-01-03T00:00:00Z","tracking":"1Z","shipping":{"name":"Ann","city":"Austin"}})"),
                                u"m1"_s);
    EXPECT_TRUE(shipped.claimed());
    EXPECT_TRUE(shipped.shipped());
    EXPECT_FALSE(shipped.unavailable());
    EXPECT_EQ(shipped.tracking(), u"1Z"_s);
    EXPECT_EQ(shipped.shipping().value(u"city"_s), u"Austin"_s);

    // The first row was claimed before it was forfeited: an earlier claimed_at must not keep the
    // claim available. The second shows that a cancellation alone is enough.
    for (const char* gone :
         {R"({"token":"t","claimed_at":"2026-01-01T00:00:00Z","forfeited_at":"2026-01-02T00:00:00Z"})",
          R"({"token":"t","canceled_at":"2026-01-02T00:00:00Z"})"}) {
        const GiveawayClaim claim(row(gone), u"m1"_s);
        EXPECT_TRUE(claim.unavailable()) << gone;
    }
}

TEST(Giveaway, EntryErrorsNameTheirReason) {
    // Shared by two reasons below: a missing registration and a failed one ask the member for the
    // same steps.
    const QString verify =
        u"We could not verify this app. Check your connection and try again. If this continues, "
        "update DADAV and sign in again."_s;
    // An unknown reason and no reason at all both get the sentence of "failed", so a reason the
    // app doesn't know still yields readable text.
    const struct {
        std::optional<QString> reason;
        QString sentence;
    } cases[] = {
        {u"closed"_s, u"This giveaway has closed."_s},
        {u"not_signed_in"_s, u"Please sign in again to enter this giveaway."_s},
        {u"not_eligible"_s, u"This account is not eligible to enter this giveaway."_s},
        {u"no_profile"_s, u"Please finish setting up your DADAV profile, then try again."_s},
        {u"app_only"_s, u"Please enter from the DADAV app."_s},
        {u"app_required"_s, verify},
        {u"app_registration_failed"_s, verify},
        {u"failed"_s, u"Couldn't enter — please try again."_s},
        {u"anything"_s, u"Couldn't enter — please try again."_s},
        {std::nullopt, u"Couldn't enter — please try again."_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(giveawayEntryError(c.reason), c.sentence) << c.reason.value_or(u"(none)"_s).toStdString();
}

} // namespace
} // namespace dadav
