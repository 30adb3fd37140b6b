// SPDX-License-Identifier: GPL-3.0-or-later
// The live watch's rules: addresses, labels, the stored bar and its seeding, renames, and the
// result sheet's run.
#include "features/vazez/vazez_watch.h"

#include "core/api/api_exception.h"
#include "core/prefs/preferences.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Checks the watch's address, label, storage and price-line rules as plain functions, using
// in-memory preferences where the bar is stored. The live check is driven through a fixture whose
// fake services hold their answers back. A test can therefore start a run, look at the state while
// a request is pending, then complete or fail it and drain the event loop before checking again.
// Counters in the fixture record the haptics and credit refreshes that each step caused.
TEST(VazezWatchRules, NormalizedWebAddresses) {
    struct Case {
        const char* typed;
        const char* expected; // "" for none
    };
    const Case cases[] = {
        {"  knifeshop.example/live/1 ", "https://knifeshop.example/live/1"},
        {"http://a.example", "http://a.example"},
        {"HTTPS://A.example/x", "https://a.example/x"},
        {"ftp://a.example", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"https://", ""},
        {"   ", ""},
        {"intent://x#Intent;end", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<QUrl> url = vazezNormalizedWebUrl(QString::fromUtf8(c.typed));
        // A null QString compares equal to an empty one, so "" in the table matches a result of
        // none.
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(vazezWatchStart(std::nullopt), QUrl(u"https://www.whatnot.com/"_s));
    // An address that is refused falls back to the first default just as a missing one does.
    EXPECT_EQ(vazezWatchStart(u"javascript:alert(1)"_s), QUrl(u"https://www.whatnot.com/"_s));
    EXPECT_EQ(vazezWatchStart(u"https://www.ebay.com/live"_s), QUrl(u"https://www.ebay.com/live"_s));
}

TEST(VazezWatchRules, BookmarkLabels) {
    struct Case {
        const char* address;
        const char* label;
    };
    const Case cases[] = {
        {"https://www.ebay.com/itm/1", "eBay"},          {"https://m.ebay.com/", "eBay"},
        {"https://www.whatnot.com/live/x", "Whatnot"},   {"https://smile.amazon.com/", "Amazon"},
        {"https://www.knifeshop.example/", "Knifeshop"}, {"https://notebay.com/", "Notebay"},
        {"https://shop.www.example/", "Shop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(vazezBookmarkLabel(QUrl(QString::fromUtf8(c.address))), QString::fromUtf8(c.label));
    }
}

TEST(VazezWatchRules, LoadSeedsOnceAndSkipsBrokenEntries) {
    {
        InMemoryPreferences first;
        EXPECT_EQ(loadVazezBookmarks(first), vazezDefaultBookmarks());
        EXPECT_EQ(first.getBool(kVazezAmazonSeededKey), true);
        EXPECT_FALSE(first.contains(kVazezBookmarksKey)); // nothing written until the bar changes
    }
    {
        InMemoryPreferences stored;
        stored.setStringList(kVazezBookmarksKey,
                             {u"|https://x.example"_s, u"nobar"_s, u"A|b|https://a.example"_s,
                              u"Shop|https://one.example"_s, u"Shop|https://two.example"_s});
        const VazezBookmarks loaded = loadVazezBookmarks(stored);
        const VazezBookmarks expected{{u"A"_s, u"b|https://a.example"_s},
                                      {u"Shop"_s, u"https://two.example"_s},
                                      {u"Amazon"_s, u"https://www.amazon.com/"_s}};
        EXPECT_EQ(loaded, expected);
        // Five entries went in and three were written back, so seeding also stores the list
        // without its broken and repeated entries.
        EXPECT_EQ(stored.getStringList(kVazezBookmarksKey)->size(), 3);
        EXPECT_EQ(stored.getBool(kVazezAmazonSeededKey), true);
    }
    {
        InMemoryPreferences seeded;
        seeded.setStringList(kVazezBookmarksKey, {u"Shop|https://one.example"_s});
        // With the flag already set, a bar without Amazon is left alone, as after the user has
        // deleted it.
        seeded.setBool(kVazezAmazonSeededKey, true);
        EXPECT_EQ(loadVazezBookmarks(seeded).size(), 1u);
    }
    {
        InMemoryPreferences hasAmazon;
        // The flag is unset here, yet nothing is added, since a subdomain of Amazon under another
        // label is enough.
        hasAmazon.setStringList(kVazezBookmarksKey, {u"Deals|https://smile.amazon.com/x"_s});
        EXPECT_EQ(loadVazezBookmarks(hasAmazon).size(), 1u);
    }
}

TEST(VazezWatchRules, AddRenameMergeAndDelete) {
    // This is a copy, so the edits below leave the shared static defaults untouched.
    VazezBookmarks bar = vazezDefaultBookmarks();
    putVazezBookmark(bar, u"eBay"_s, u"https://www.ebay.com/b/knives"_s);
    // Still three, because the existing label took the new address in place.
    EXPECT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[1].second, u"https://www.ebay.com/b/knives"_s);
    putVazezBookmark(bar, u"Knifeshop"_s, u"https://knifeshop.example/"_s);
    EXPECT_EQ(bar.back().first, u"Knifeshop"_s);

    EXPECT_FALSE(renameVazezBookmark(bar, u"eBay"_s, u""_s));
    EXPECT_FALSE(renameVazezBookmark(bar, u"eBay"_s, u"eBay"_s));
    EXPECT_TRUE(renameVazezBookmark(bar, u"Amazon"_s, u"Shops"_s));
    EXPECT_EQ(bar[2].first, u"Shops"_s);
    // Onto another label: one entry at the earlier place, with the later one's address.
    EXPECT_TRUE(renameVazezBookmark(bar, u"Knifeshop"_s, u"Whatnot"_s));
    const VazezBookmarks merged{{u"Whatnot"_s, u"https://knifeshop.example/"_s},
                                {u"eBay"_s, u"https://www.ebay.com/b/knives"_s},
                                {u"Shops"_s, u"https://www.amazon.com/"_s}};
    EXPECT_EQ(bar, merged);
    removeVazezBookmark(bar, u"eBay"_s);
    EXPECT_EQ(bar.size(), 2u);
    InMemoryPreferences preferences;
    saveVazezBookmarks(preferences, bar);
    // Each bookmark is stored as label, bar, address, in the order of the bar, which is the form
    // loadVazezBookmarks splits again.
    EXPECT_EQ(preferences.getStringList(kVazezBookmarksKey),
              (QStringList{u"Whatnot|https://knifeshop.example/"_s, u"Shops|https://www.amazon.com/"_s}));
}

TEST(VazezWatchRules, PriceLinesOfAQuote) {
    VazezQuote sold;
    // The values start with median, low and high. Since low and high are both set, the headline
    // shows the range and 1234.5 appears nowhere; the retail band below has just a median and
    // shows that.
    sold.market = PriceBand{1234.5, 1000, 1500, 9};
    sold.retail = PriceBand{1999, std::nullopt, std::nullopt, 0};
    sold.marketSource = u"member_ebay"_s;
    const auto soldLines = vazezLiveLines(sold, u"site/extension/install"_s);
    ASSERT_EQ(soldLines.size(), 3u);
    EXPECT_EQ(soldLines[0].text, u"Market $1,000\u2013$1,500"_s);
    EXPECT_EQ(soldLines[1].text, vazez_watch_text::kMemberEbay);
    EXPECT_EQ(soldLines[2].text, u"Retail $1,999"_s);

    VazezQuote asking;
    asking.asking = PriceBand{44.5, std::nullopt, std::nullopt, 3};
    asking.message = u"Few sales."_s;
    const auto askingLines = vazezLiveLines(asking, u"site/extension/install"_s);
    // Asking price, message, no-sold note and extension link make four; there is no retail line
    // because that band was never set.
    ASSERT_EQ(askingLines.size(), 4u);
    EXPECT_EQ(askingLines[0].text, u"Asking $45 on eBay"_s); // halves away from zero
    EXPECT_EQ(askingLines[1].text, u"Few sales."_s);
    EXPECT_EQ(askingLines[2].text, vazez_watch_text::kNoSold);
    EXPECT_EQ(askingLines[3].kind, VazezLiveLine::Kind::ExtensionLink);
}

// The held answers keep a run suspended at its identify or price step until the test completes
// them. The counters belong to the fixture and not to a check, so they add up over all checks made
// in one test.
class VazezLiveCheckTest : public ::testing::Test {
protected:
    test::HeldAnswers<VazezIdentity> identifies;
    test::HeldAnswers<VazezQuote> prices;
    QStringList calls;
    int refreshes = 0;
    int errors = 0;
    int heavies = 0;

    std::unique_ptr<VazezLiveCheck> make() {
        VazezLiveCheck::Services s;
        s.identify = [this](QByteArray, std::optional<QString> hint) {
            calls << u"identify "_s + hint.value_or(u"-"_s);
            return test::answerOf(identifies.hold());
        };
        s.price = [this](QString title) {
            calls << u"price "_s + title;
            return test::answerOf(prices.hold());
        };
        s.refreshCredits = [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        s.errorHaptic = [this] { ++errors; };
        s.heavyHaptic = [this] { ++heavies; };
        return std::make_unique<VazezLiveCheck>(std::move(s));
    }
};

TEST_F(VazezLiveCheckTest, IdentifiesThenPrices) {
    auto check = make();
    auto run = check->run(QByteArray("JPEG"), u"Live: lot 12"_s);
    test::drainEvents();
    // Nothing has been answered yet, so the state still carries its initial status.
    EXPECT_EQ(check->state().status, vazez_watch_text::kReading);
    VazezIdentity named;
    named.identified = true;
    named.brand = u"Benchmade"_s;
    named.model = u"Bugout"_s;
    identifies.complete(named);
    test::drainEvents();
    EXPECT_EQ(check->state().status, u"Pricing Benchmade Bugout\u2026"_s);
    VazezQuote quote;
    quote.market = PriceBand{150, std::nullopt, std::nullopt, 4};
    prices.complete(quote);
    test::drainEvents();
    EXPECT_TRUE(check->state().quote);
    EXPECT_EQ(calls, (QStringList{u"identify Live: lot 12"_s, u"price Benchmade Bugout"_s}));
    // One refresh follows the identification and one the price.
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(heavies, 1);
    EXPECT_EQ(check->state().nameToConfirm(), u"Benchmade Bugout"_s);
}

TEST_F(VazezLiveCheckTest, UnidentifiedFailedAndLateRuns) {
    {
        auto check = make();
        auto run = check->run(QByteArray("JPEG"), std::nullopt);
        // With no reason set, isEdc selects the message, and the candidate supplies the name to
        // confirm although the item was not identified.
        VazezIdentity unknown;
        unknown.isEdc = true;
        unknown.candidate = u"Spyderco Para 3"_s;
        identifies.complete(unknown);
        test::drainEvents();
        EXPECT_EQ(check->state().message, vazez_watch_text::kEdcUnpinned);
        EXPECT_EQ(check->state().nameToConfirm(), u"Spyderco Para 3"_s);
        EXPECT_EQ(errors, 1);
        // Just one, because the run ends before pricing.
        EXPECT_EQ(refreshes, 1);
    }
    {
        auto check = make();
        auto run = check->run(QByteArray("JPEG"), std::nullopt);
        identifies.fail(std::make_exception_ptr(ApiException(402, u"insufficient_credits"_s, u"Out."_s)));
        test::drainEvents();
        // The sheet gets the general text and not the exception's own "Out.".
        EXPECT_EQ(check->state().message, vazez_watch_text::kCheckFailed);
    }
    {
        auto check = make();
        auto run = check->run(QByteArray("JPEG"), std::nullopt);
        check.reset(); // the sheet closed
        VazezIdentity unknown;
        // The run is still waiting when its check is destroyed, so this answer resumes a coroutine
        // whose guard pointer is now null; it must leave without touching the state.
        identifies.complete(unknown);
        test::drainEvents();
        // The total is one from the first block, none from the second, where the exception skipped
        // the refresh, and one from this late answer.
        EXPECT_EQ(refreshes, 2); // the refresh still runs
    }
}

} // namespace
} // namespace dadav
