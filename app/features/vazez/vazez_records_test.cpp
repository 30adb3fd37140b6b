// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the price check's answers: lenient quotes and bands, strict identities and resolves.
#include "features/vazez/vazez_records.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Feeds small JSON answers to the record readers and checks how each treats missing, mistyped and
// contradictory values. Quotes and bands must survive anything and fall back to defaults, while
// identities and links must throw on a wrong type. Most tests walk a table of cases, with the
// input as the trace so that a failure names its row. The last one covers the outgoing side, the
// hint and the image frame, including the units in which the hint is counted.
TEST(VazezRecordsTest, QuoteReadsLenientlyWithItsDefaults) {
    const VazezQuote bare = VazezQuote::fromJson(Json::parse(R"({})"));
    EXPECT_EQ(bare.source, u"live"_s);
    EXPECT_FALSE(bare.fromCache());
    EXPECT_FALSE(bare.estimate);
    EXPECT_FALSE(bare.market);
    EXPECT_EQ(bare.title(), QString());

    // Good and mistyped values are mixed on purpose, to show that one bad field does not spoil its
    // neighbours. The integer confidence reads as 1.0, the counts 3.9 and 12.7 lose their
    // fractions, and the unknown "retailSource" is ignored.
    const VazezQuote full = VazezQuote::fromJson(Json::parse(R"({
        "parsed": {"brand": "Benchmade", "model": " Bugout ", "confidence": 1},
        "market": {"median": 120, "low": 100.5, "high": 150, "n": 3.9},
        "retail": {"median": "160"}, "asking": [1],
        "estimate": "yes", "estimateBasis": 3, "watchers": 12.7, "storeUrl": "https://x.test/a",
        "source": "cache", "marketSource": "member_ebay", "message": "Hi", "retailSource": "msrp"})"));
    EXPECT_EQ(full.title(), u"Benchmade  Bugout"_s); // parts kept as sent, the whole trimmed
    EXPECT_EQ(full.confidence, 1.0);
    ASSERT_TRUE(full.market);
    EXPECT_EQ(full.market->n, 3);
    EXPECT_TRUE(full.market->isRange());
    EXPECT_TRUE(hasBandData(full.market));
    ASSERT_TRUE(full.retail); // an object whose median is text: a band without data
    EXPECT_FALSE(hasBandData(full.retail));
    // An array is no object, so there is no band at all, unlike the retail band above, which
    // exists but is empty.
    EXPECT_FALSE(full.asking);
    EXPECT_FALSE(full.estimate);
    EXPECT_FALSE(full.estimateBasis);
    EXPECT_EQ(full.watchers, 12);
    EXPECT_TRUE(full.fromCache());
    EXPECT_TRUE(full.soldFromMemberEbay());
    EXPECT_EQ(full.message, u"Hi"_s);

    // The market band is well formed, yet it must not show up: the error ends the reading before
    // any price is looked at.
    const VazezQuote unavailable = VazezQuote::fromJson(
        Json::parse(R"({"error":"service_unavailable","message":"Busy","market":{"median":5}})"));
    EXPECT_EQ(unavailable.source, u"unavailable"_s);
    EXPECT_EQ(unavailable.message, u"Busy"_s);
    EXPECT_FALSE(unavailable.market);
}

TEST(VazezRecordsTest, BandsTellRangesAndCounts) {
    struct Case {
        const char* json;
        bool present;
        bool hasData;
        bool range;
        int n;
    };
    // Equal ends are no range, and neither is a low without a high. The third row has ends but no
    // median, so it is a range and still counts as having no data. Its -2.5 becomes -2, which
    // tells cutting toward zero from rounding down.
    const Case cases[] = {
        {R"({"median":10,"low":5,"high":5,"n":1})", true, true, false, 1},
        {R"({"median":10,"low":5,"high":6})", true, true, true, 0},
        {R"({"low":5,"high":6,"n":-2.5})", true, false, true, -2},
        {R"({"median":10,"low":5})", true, true, false, 0},
        {R"("10")", false, false, false, 0},
        {R"(null)", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<PriceBand> band = PriceBand::fromJson(Json::parse(c.json));
        // This has to stop the test on a mismatch, since the checks below depend on whether a band
        // is there.
        ASSERT_EQ(band.has_value(), c.present);
        EXPECT_EQ(hasBandData(band), c.hasData);
        if (band) {
            EXPECT_EQ(band->isRange(), c.range);
            EXPECT_EQ(band->n, c.n);
        }
    }
}

TEST(VazezRecordsTest, IdentityReadsStrictly) {
    const VazezIdentity bare = VazezIdentity::fromJson(Json::parse(R"({"identified":false})"));
    EXPECT_FALSE(bare.identified);
    // With nothing said about it, a failed identification counts as refunded.
    EXPECT_TRUE(bare.refunded);
    EXPECT_FALSE(bare.isEdc);
    EXPECT_FALSE(bare.reason);
    EXPECT_FALSE(bare.candidate);
    EXPECT_EQ(bare.suggestedTitle(), QString());

    const VazezIdentity named = VazezIdentity::fromJson(Json::parse(
        R"({"identified":true,"parsed":{"brand":"Spyderco","model":"Para 3","variant":null,"confidence":0.9}})"));
    EXPECT_TRUE(named.identified);
    EXPECT_EQ(named.title(), u"Spyderco Para 3"_s);
    EXPECT_TRUE(named.refunded);
    // An identified answer without "parsed" is accepted and simply has no title.
    EXPECT_EQ(VazezIdentity::fromJson(Json::parse(R"({"identified":true})")).title(), QString());

    // The candidate's numeric brand is skipped instead of throwing, the one lenient spot in an
    // otherwise strict answer. The candidate also takes precedence over the reason "Blurry".
    const VazezIdentity guess = VazezIdentity::fromJson(Json::parse(
        R"({"identified":false,"is_edc":true,"refunded":false,"reason":"Blurry","candidate":{"brand":7,"model":"Mini Grip"}})"));
    EXPECT_TRUE(guess.isEdc);
    EXPECT_FALSE(guess.refunded);
    EXPECT_EQ(guess.candidate, u"Mini Grip"_s);
    EXPECT_EQ(guess.suggestedTitle(), u"Mini Grip"_s);
    // A candidate that is text, or whose parts are blank or mistyped, comes out as none and not as
    // an empty name.
    EXPECT_FALSE(VazezIdentity::fromJson(Json::parse(R"({"candidate":"Mini Grip"})")).candidate);
    EXPECT_FALSE(VazezIdentity::fromJson(Json::parse(R"({"candidate":{"brand":" ","model":1}})")).candidate);

    // The rows without "identified" are read as unidentified answers, which is why their
    // "refunded" and "reason" are checked at all. The rows with it set to true reach the parsed
    // part, where variant and confidence throw although neither is stored.
    for (const char* bad :
         {R"({"identified":"true"})", R"({"identified":false,"is_edc":1})", R"({"refunded":"no"})",
          R"({"reason":5})", R"({"identified":true,"parsed":[]})",
          R"({"identified":true,"parsed":{"brand":1}})", R"({"identified":true,"parsed":{"variant":2}})",
          R"({"identified":true,"parsed":{"confidence":"high"}})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)VazezIdentity::fromJson(Json::parse(bad)), JsonFormatError);
    }
}

TEST(VazezRecordsTest, SuggestedTitleFromTheWholeSentenceOnly) {
    struct Case {
        const char* reason;
        const char* expected;
    };
    // Only the first row is the complete sentence; its extra blanks around the name are trimmed.
    // The others each break one thing: text before it, text after it, the capital letter, the
    // final full stop.
    const Case cases[] = {
        {"Possible  Benchmade Bugout , but the exact model could not be verified.", "Benchmade Bugout"},
        {"Note: Possible Bugout, but the exact model could not be verified.", ""},
        {"Possible Bugout, but the exact model could not be verified. Sorry.", ""},
        {"possible Bugout, but the exact model could not be verified.", ""},
        {"Possible Bugout, but the exact model could not be verified", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        VazezIdentity identity;
        identity.reason = QString::fromUtf8(c.reason);
        EXPECT_EQ(identity.suggestedTitle(), QString::fromUtf8(c.expected));
        // The same object now has both sources, so in the first row the candidate has to beat a
        // reason that matches.
        identity.candidate = u"Para 3"_s;
        EXPECT_EQ(identity.suggestedTitle(), u"Para 3"_s);
    }
}

TEST(VazezRecordsTest, ResolveNeedsOkAndSomethingToShow) {
    struct Case {
        const char* json;
        bool some;
        std::optional<QString> title;
        std::optional<QString> image;
    };
    // An empty title with a null image is nothing to show. In the third row the empty image must
    // come back as an empty string and not as none, because one usable value keeps the other as it
    // was sent. The last two rows have a title but no true "ok".
    const Case cases[] = {
        {R"({"ok":true,"title":"","image_url":null})", false, {}, {}},
        {R"({"ok":true,"image_url":"https://x.test/a.jpg"})", true, {}, u"https://x.test/a.jpg"_s},
        {R"({"ok":true,"title":"Bugout","image_url":""})", true, u"Bugout"_s, u""_s},
        {R"({"ok":1,"title":"Bugout"})", false, {}, {}},
        {R"({"title":"Bugout"})", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto resolved = VazezResolved::fromJson(Json::parse(c.json));
        ASSERT_EQ(resolved.has_value(), c.some);
        if (resolved) {
            EXPECT_EQ(resolved->title, c.title);
            EXPECT_EQ(resolved->imageUrl, c.image);
        }
    }
    // "ok" has to be true here, otherwise the answer would be turned down before the title's type
    // was looked at.
    EXPECT_THROW((void)VazezResolved::fromJson(Json::parse(R"({"ok":true,"title":3})")), JsonFormatError);
}

TEST(VazezRecordsTest, HintsAreTrimmedAndCutInUtf16Units) {
    EXPECT_FALSE(vazezHint(u"   "_s));
    EXPECT_FALSE(vazezHint(std::nullopt));
    EXPECT_EQ(vazezHint(u"  Bugout "_s), u"Bugout"_s);
    EXPECT_EQ(vazezHint(QString(200, u'a'))->size(), 160);
    // A character outside the basic plane counts as two units.
    const QString wide = QString(159, u'a') + QString::fromUtf8("\U0001F52A") + u"b"_s;
    // The text measures 159 + 2 + 1 = 162 units, so the limit applies although it has only 161
    // characters.
    EXPECT_EQ(vazezHint(wide)->size(), 160);
    // Two bytes fill three of the four Base64 places, so the expected text ends in one padding
    // sign.
    EXPECT_EQ(vazezFrameDataUrl(QByteArray("ab")), u"data:image/jpeg;base64,YWI="_s);
}

} // namespace
} // namespace dadav
