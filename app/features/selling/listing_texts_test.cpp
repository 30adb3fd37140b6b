// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/listing_texts.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the listing texts word for word, the price formats, the cut of the case paragraph and the
// patch for the case listing. One fully filled knife and one set of options feed the first test,
// whose expected bodies share the spec and condition constants; the other tests start from an
// empty knife and set just the fields they need. The private helpers are reached only through
// buildListing, so a change in their wording shows up as a changed title or body. Most tests loop
// over a local table of cases, where a new venue or value is one more row.
Knife fullKnife() {
    Knife k;
    k.brand = u"Spyderco"_s;
    k.model = u"Para 3"_s;
    k.variant = u"  "_s; // blank: left out of the name
    k.condition = u"very_good"_s;
    k.bladeSteel = u"S30V"_s;
    k.bladeLengthMm = 88.9;
    k.bladeThicknessMm = 3.81;
    k.bladeGrind = u"full_flat"_s;
    k.bladeShape = u"drop_point"_s;
    k.bladeFinish = u"stonewash"_s;
    k.handleMaterial = u"g10"_s;
    k.scaleColor = u"black"_s;
    k.lockType = u"compression_lock"_s;
    k.opener = u"flipper_tab"_s;
    k.bearings = u"ceramic_ball"_s;
    k.weightG = 99.2;
    return k;
}

ListingOptions fullOptions() {
    // Shipping and notes carry outer spaces on purpose: the expected texts have none, which proves
    // the trimming.
    return {.price = 120.5,
            .currency = u"USD"_s,
            .trades = true,
            .shipping = u" Shipped CONUS "_s,
            .payment = u"PayPal G&S"_s,
            .notes = u" Includes original pouch. "_s};
}

// Lines stand in the order of the rows in specLines. The numbers come from the metric fields of
// fullKnife: 88.9 mm / 25.4 is 3.5 in, 3.81 mm / 25.4 is 0.150 in, and 99.2 g is about 3.5 oz.
// "S30V" and "g10" appear here under their vocabulary names.
const QString kSpecs =
    u"Steel: CPM S30V\nBlade length: 3.5\"\nBlade stock: 0.150\"\nGrind: Full Flat\n"
    "Blade shape: Drop Point\nFinish: Stonewash\nHandle: G-10\nScales: Black\n"
    "Lock: Compression Lock\nOpener: Flipper Tab\nBearings: Ceramic Ball\nWeight: 3.5 oz"_s;
// The line for "very_good", which the table of conditions further down doesn't repeat.
const QString kCondition = u"Very good \u2014 light signs of use, faint marks at most"_s;

TEST(BuildListingTest, EveryTemplateWithEverySpecRowAndNotes) {
    struct Case {
        const char* platform;
        QString title;
        QString body;
    };
    // The Reddit row turns each line break of the specs into a break plus "- ", and the first
    // bullet comes from the text before it. Whatnot shows the raw "S30V / g10", not the names used
    // in the spec lines. "generic" is no known key, so it exercises the plain template.
    const std::vector<Case> cases{
        {"bladeforums", u"[FS/FT] Spyderco Para 3 \u2014 $120.50"_s,
         u"Up for sale: Spyderco Para 3.\n\nCondition: "_s + kCondition + u"\n\n"_s + kSpecs +
             u"\n\nAsking $120.50.\n\nShipping: Shipped CONUS\nPayment: PayPal G&S\nTrades: open to "
             u"offers.\n\n"
             "Includes original pouch.\n\nPhotos are of the actual knife. Happy to take more on request."_s},
        {"reddit_knife_swap", u"[WTS/WTT] Spyderco Para 3 \u2014 $120.50"_s,
         u"**Spyderco Para 3**\n\n**Condition:** "_s + kCondition + u"\n\n- "_s +
             QString(kSpecs).replace(u"\n"_s, u"\n- "_s) +
             u"\n\n**Price:** $120.50\n\n- Shipping: Shipped CONUS\n- Payment: PayPal G&S\n- Trades: open to "
             u"offers."
             "\n\nIncludes original pouch.\n\n_Timestamp photo included per sub rules._"_s},
        {"whatnot", u"Spyderco Para 3 \u2014 $120.50"_s,
         u"Spyderco Para 3\n\nS30V / g10\n\n"_s + kCondition +
             u"\n\n$120.50. Shipped CONUS.\n\nIncludes original pouch."_s},
        {"facebook", u"Spyderco Para 3 \u2014 $120.50"_s,
         u"Spyderco Para 3 for sale.\n\nCondition: "_s + kCondition + u"\n\n"_s + kSpecs +
             u"\n\nAsking $120.50. Shipped CONUS\n\nIncludes original pouch.\n\n"
             "Message me if you'd like more photos."_s},
        {"case", u"Spyderco Para 3"_s,
         kCondition + u" Open to trades. Shipped CONUS. Includes original pouch."_s},
        {"generic", u"Spyderco Para 3 \u2014 $120.50"_s,
         u"Spyderco Para 3\n\nCondition: "_s + kCondition + u"\n\n"_s + kSpecs +
             u"\n\nAsking $120.50.\n\nShipping: Shipped CONUS\nPayment: PayPal G&S\nTrades: open to "
             u"offers.\n\n"
             "Includes original pouch."_s},
    };
    for (const Case& c : cases) {
        // Adds the platform to a failure message; the EXPECT checks don't stop the loop, so one
        // run reports each venue that differs.
        SCOPED_TRACE(c.platform);
        const GeneratedListing listing =
            buildListing(fullKnife(), QString::fromLatin1(c.platform), fullOptions());
        EXPECT_EQ(listing.title, c.title);
        EXPECT_EQ(listing.body, c.body);
    }
}

TEST(BuildListingTest, AnEmptyItemWithoutPriceOrTermsStillPlacesEveryPiece) {
    const Knife empty;
    // Trades, shipping, payment and notes keep their defaults, so the trades line says no and the
    // other terms vanish.
    const ListingOptions none{.price = std::nullopt, .currency = u"USD"_s};
    struct Case {
        const char* platform;
        QString title;
        QString body;
    };
    const std::vector<Case> cases{
        {"bladeforums", u"[FS]  \u2014 PM me"_s,
         u"Up for sale: .\n\nAsking PM me.\n\nTrades: no thanks, sale only.\n\n"
         "Photos are of the actual knife. Happy to take more on request."_s},
        {"reddit_knife_swap", u"[WTS]  \u2014 PM me"_s,
         u"****\n\n**Price:** PM me\n\n- Trades: no thanks, sale only.\n\n_Timestamp photo included per sub rules._"_s},
        {"whatnot", u" \u2014 PM me"_s, u"PM me. Ships fast."_s},
        {"facebook", u" \u2014 PM me"_s,
         u"for sale.\n\nAsking PM me.\n\nMessage me if you'd like more photos."_s},
        {"case", u""_s, u""_s},
        {"whatever", u" \u2014 PM me"_s, u"Asking PM me.\n\nTrades: no thanks, sale only."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        const GeneratedListing listing = buildListing(empty, QString::fromLatin1(c.platform), none);
        EXPECT_EQ(listing.title, c.title);
        EXPECT_EQ(listing.body, c.body);
    }
}

TEST(BuildListingTest, PricesInTheirCurrencysOwnDigits) {
    struct Case {
        double amount;
        const char* code;
        QString shown;
    };
    // Digits follow the currency: none for JPY and KRW, so 99.5 won rounds to 100, and three for
    // KWD. A whole dollar amount drops its decimals, 120 giving $120, while 120.5 gives $120.50.
    const std::vector<Case> cases{
        {120, "USD", u"$120"_s},       {120.5, "USD", u"$120.50"_s},  {1500, "JPY", u"\u00a51,500"_s},
        {99.5, "KRW", u"\u20a9100"_s}, {2.125, "KWD", u"din2.125"_s}, {1234.5, "EUR", u"\u20ac1,234.50"_s},
    };
    Knife knife;
    // A short brand keeps the expected title to a name, the dash and the amount under test.
    knife.brand = u"A"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto listing =
            buildListing(knife, u"generic"_s, {.price = c.amount, .currency = QString::fromLatin1(c.code)});
        EXPECT_EQ(listing.title, u"A \u2014 "_s + c.shown);
    }
}

TEST(BuildListingTest, ConditionLinesAndSpecValues) {
    struct Case {
        std::optional<QString> condition;
        QString line;
    };
    // The last three rows cover the other paths of conditionLine: an unknown word made into a
    // label, an empty string and none.
    const std::vector<Case> cases{
        {u"mint"_s, u"Mint \u2014 unused, as new"_s},
        {u"like_new"_s, u"Like new \u2014 carried lightly, no wear"_s},
        {u"excellent"_s, u"Excellent \u2014 no signs of use, factory edge"_s},
        {u"user"_s, u"User \u2014 normal carry wear"_s},
        {u"beater"_s, u"Beater \u2014 heavy use, works fine"_s},
        {u"damaged"_s, u"Damaged \u2014 see photos, priced accordingly"_s},
        {u"project"_s, u"Project \u2014 needs work"_s},
        {u"shelf_queen"_s, u"Shelf Queen"_s},
        {u""_s, u""_s},
        {std::nullopt, u""_s},
    };
    for (const Case& c : cases) {
        Knife knife;
        knife.condition = c.condition;
        // Whatnot suits this check because it prints the condition without a label, and an empty
        // knife adds just the price line after it.
        EXPECT_EQ(buildListing(knife, u"whatnot"_s, {}).body,
                  c.line.isEmpty() ? u"PM me. Ships fast."_s : c.line + u"\n\nPM me. Ships fast."_s);
    }
    // A quote mark of either kind keeps a value as written, so "wharn\"cliffe" stays in lower case
    // while "button_lock" becomes "Button Lock". The blank handle must leave no line.
    Knife quoted;
    quoted.bladeSteel = u"Damasteel's"_s;
    quoted.handleMaterial = u"   "_s;
    quoted.bladeShape = u"wharn\"cliffe"_s;
    quoted.lockType = u"button_lock"_s;
    EXPECT_EQ(buildListing(quoted, u"generic"_s, {}).body,
              u"Steel: Damasteel's\nBlade shape: wharn\"cliffe\nLock: Button Lock\n\nAsking PM me.\n\n"
              "Trades: no thanks, sale only."_s);
}

TEST(BuildListingTest, TheCaseParagraphIsCutAt280OnACodePoint) {
    Knife knife;
    ListingOptions options;
    // With no condition, trades or shipping, the paragraph is the notes alone, so the count of
    // letters is the length of the body.
    options.notes = QString(300, u'x');
    EXPECT_EQ(buildListing(knife, u"case"_s, options).body, QString(280, u'x'));
    // A four-byte character across the cut is left out whole.
    options.notes = QString(279, u'x') + u"\U0001F52A tail"_s;
    // The character takes two UTF-16 units, at indexes 279 and 280. A plain cut at 280 would keep
    // its first half, so the result steps back to 279.
    EXPECT_EQ(buildListing(knife, u"case"_s, options).body, QString(279, u'x'));
    // Text shorter than the limit comes back unchanged.
    EXPECT_EQ(cutAtCodePoint(u"ab"_s, 280), u"ab"_s);
}

TEST(CaseListingPatchTest, FiveKeysNoneWrittenAsNull) {
    // Each key must be present even when its value is none; a patch that left keys out would fail
    // this comparison.
    EXPECT_EQ(caseListingPatch({}), Json({{"for_sale_at", nullptr},
                                          {"ask_price", nullptr},
                                          {"ask_currency", nullptr},
                                          {"ask_kind", nullptr},
                                          {"ask_note", nullptr}}));
    // Values are given in the struct's order: currency, kind, note, price, time. They all differ,
    // so a mix-up between two fields would show.
    const CaseListingValues values{u"EUR"_s, u"both"_s, u"Pouch"_s, 95.5, u"2026-01-02T03:04:05Z"_s};
    EXPECT_EQ(caseListingPatch(values), Json({{"for_sale_at", "2026-01-02T03:04:05Z"},
                                              {"ask_price", 95.5},
                                              {"ask_currency", "EUR"},
                                              {"ask_kind", "both"},
                                              {"ask_note", "Pouch"}}));
    // Fields are set by name here and compared with the list filled by position above, which
    // checks the order used in CaseListingValues::of.
    Knife knife;
    knife.forSaleAt = values.forSaleAt;
    knife.askPrice = values.askPrice;
    knife.askCurrency = values.askCurrency;
    knife.askKind = values.askKind;
    knife.askNote = values.askNote;
    EXPECT_EQ(CaseListingValues::of(knife), values);
}

} // namespace
} // namespace dadav
