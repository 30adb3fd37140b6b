// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/ebay_listing_controller.h"

#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/selling/selling_providers.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;
using Term = EbayListingController::Term;

// Drafting and publishing both post here, so the tests tell them apart by their order and by the
// body sent.
const QString kListRoute = u"/api/ebay/list"_s;

// An ask of 150 USD and a weight of 100 g unless told otherwise. Passing nullopt removes the
// value, which is not the same as passing 0: the two give different ship weight texts.
Knife listed(std::optional<double> askPrice = 150.0, std::optional<double> weightG = 100.0) {
    Knife k;
    k.id = u"k1"_s;
    k.brand = u"Spyderco"_s;
    k.model = u"Para 3"_s;
    k.lockType = u"Compression"_s;
    k.askPrice = askPrice;
    k.askCurrency = u"USD"_s;
    k.weightG = weightG;
    return k;
}

// The sheet's controller with its currency reads held until the test answers them.
struct EbayListingTest : ::testing::Test {
    // The lambdas capture the fixture, so a sheet with a pending load must not outlive the test.
    // Each call makes a fresh controller, but all of them draw on the same codes and rates.
    std::unique_ptr<EbayListingController> open(Knife item = listed()) {
        auto controller = std::make_unique<EbayListingController>(
            *w.container, std::move(item),
            EbayListingController::CurrencySource{
                .displayCurrency = [this]() -> QCoro::Task<QString> { co_return co_await codes.hold(); },
                .rates = [this]() -> QCoro::Task<CurrencyRates> { co_return co_await rates.hold(); },
            });
        return controller;
    }
    // Starts the load and answers both reads.
    void loaded(EbayListingController& c, QString code = u"EUR"_s,
                CurrencyRates r = {{u"USD"_s, 1.0}, {u"EUR"_s, 0.9}}) {
        // Started before anything is answered: a QCoro task runs at once up to its first wait, so
        // the currency read is already pending when the next line completes it.
        auto load = c.loadCurrency();
        codes.complete(std::move(code));
        test::drainEvents(); // the rates are asked for once the currency is known
        rates.complete(std::move(r));
        runTask(std::move(load));
    }

    test::ScriptedWindow w;
    test::HeldAnswers<QString> codes;
    test::HeldAnswers<CurrencyRates> rates;
};

// Walks the ways loadCurrency can end: a suggestion, a failure of either read, an item with
// nothing to convert, and a missing rate. In the first row 150 USD at 0.9 EUR to 1.0 USD gives
// 135.
TEST_F(EbayListingTest, TheCurrencyLoadSuggestsAPriceOrSaysWhyNot) {
    const struct {
        const char* name;
        Knife item;
        bool codeFails;
        bool ratesFail;
        CurrencyRates rates;
        QString price;
        std::optional<QString> currency;
        bool failed;
        std::optional<QString> note;
    } cases[] = {
        {"suggested",
         listed(),
         false,
         false,
         {{u"USD"_s, 1.0}, {u"EUR"_s, 0.9}},
         u"135"_s,
         u"EUR"_s,
         false,
         std::nullopt},
        {"no currency",
         listed(),
         true,
         false,
         {},
         QString(),
         std::nullopt,
         true,
         ebay_listing_text::kCurrencyFailed},
        {"no rates",
         listed(),
         false,
         true,
         {},
         QString(),
         u"EUR"_s,
         true,
         u"Exchange rates could not be loaded, so the price was left blank. Enter the amount in EUR or retry."_s},
        {"nothing stored",
         listed(std::nullopt),
         false,
         false,
         {{u"USD"_s, 1.0}},
         QString(),
         u"EUR"_s,
         false,
         u"No stored ask or valuation is available. Enter a price in EUR."_s},
        {"rate missing",
         listed(),
         false,
         false,
         {{u"USD"_s, 1.0}},
         QString(),
         u"EUR"_s,
         true,
         u"The required exchange rate is unavailable, so the price was left blank. Enter the amount in EUR or retry."_s},
    };
    for (const auto& c : cases) {
        auto sheet = open(c.item);
        // Checked before loadCurrency is called, so this is the loading state set at construction.
        EXPECT_TRUE(sheet->currencyLoading());
        EXPECT_EQ(sheet->priceHelp(), ebay_listing_text::kLoadingCurrency);
        auto load = sheet->loadCurrency();
        if (c.codeFails) {
            // No rates are answered on this path, because loadCurrency stops at this failure and
            // does not ask for them.
            codes.fail(std::make_exception_ptr(StateError("Profile currency is unavailable.")));
        } else {
            codes.complete(u"EUR"_s);
            test::drainEvents();
            if (c.ratesFail)
                rates.fail(std::make_exception_ptr(StateError("Exchange rates are unavailable.")));
            else
                rates.complete(c.rates);
        }
        runTask(std::move(load));
        EXPECT_FALSE(sheet->currencyLoading()) << c.name;
        EXPECT_EQ(sheet->priceText(), c.price) << c.name;
        EXPECT_EQ(sheet->currency(), c.currency) << c.name;
        EXPECT_EQ(sheet->currencyFailed(), c.failed) << c.name;
        EXPECT_EQ(sheet->currencyNote(), c.note) << c.name;
        // Drafting depends on the currency alone: the rows with failed or missing rates still
        // allow it, with a price typed by hand.
        EXPECT_EQ(sheet->canDraft(), c.currency.has_value()) << c.name;
    }
}

TEST_F(EbayListingTest, ASuggestionArrivingAfterTheMemberTypedLeavesTheTypedPrice) {
    auto sheet = open();
    auto load = sheet->loadCurrency();
    // Typed while the currency read is pending, so the field is no longer blank when the
    // suggestion of 150 is ready, and 99 stays.
    sheet->setPriceText(u"99"_s);
    codes.complete(u"USD"_s);
    test::drainEvents();
    rates.complete({{u"USD"_s, 1.0}});
    runTask(std::move(load));
    EXPECT_EQ(sheet->priceText(), u"99"_s);
    EXPECT_EQ(sheet->priceLabel(), u"Price (USD)"_s);
    // The plain help text shows that a suggestion which was not used leaves no note behind.
    EXPECT_EQ(sheet->priceHelp(), ebay_listing_text::kPublishCurrency);
    EXPECT_FALSE(sheet->currencyFailed());
}

TEST_F(EbayListingTest, TheTermsArePreselectedOnceFromListsOfExactlyOne) {
    auto sheet = open();
    EbayConnectionState unconnected = EbayConnectionState::unconnected();
    sheet->receiveState(unconnected);
    EbayConnectionState state = EbayConnectionState::unconnected();
    state.connected = true;
    // Two fulfillment choices, one payment choice and no locations: only the list of one may lead
    // to a preselection.
    state.fulfillment = {{u"f1"_s, u"A"_s}, {u"f2"_s, u"B"_s}};
    state.payment = {{u"p1"_s, u"Pay"_s}};
    sheet->receiveState(state);
    EXPECT_EQ(sheet->term(Term::Payment), std::nullopt); // the first state, unconnected, chose nothing

    auto fresh = open();
    fresh->receiveState(state);
    EXPECT_EQ(fresh->term(Term::Fulfillment), std::nullopt);
    EXPECT_EQ(fresh->term(Term::Payment), u"p1"_s);
    EXPECT_EQ(fresh->term(Term::Location), std::nullopt);
    w.site.on("POST", kListRoute, ScriptedResponse::json(200, R"({"offerId":"o1"})"));
    loaded(*fresh);
    runTask(fresh->draftListing());
    const Json body = w.site.last().jsonBody();
    // A term without a choice is missing from the body altogether and is not sent as an empty
    // value.
    EXPECT_FALSE(body.contains("fulfillmentPolicyId"));
    EXPECT_EQ(body["paymentPolicyId"], "p1");
    EXPECT_EQ(body["price"], 135.0);
    // No weight was typed, and the item's own 100 g is not sent in its place.
    EXPECT_FALSE(body.contains("weightOz"));
}

TEST_F(EbayListingTest, ThePriceMustBeAbove0AndAtMostAMillion) {
    // 1000000 is allowed, with the spaces around it trimmed, while 1000000.01 is just over the
    // limit. "inf" parses as a number but is refused as not finite.
    const struct {
        const char* typed;
        // Whether drafting reaches the server; a refused price must cause no request at all.
        bool sent;
    } prices[] = {{"0", false},  {"", false},    {"1000000.01", false}, {"abc", false},
                  {"-5", false}, {"inf", false}, {" 1000000 ", true},   {"0.01", true}};
    w.site.on("POST", kListRoute, ScriptedResponse::json(200, R"({"offerId":"o1"})"));
    for (const auto& p : prices) {
        auto sheet = open();
        loaded(*sheet);
        // Replaces the 135 suggested by the load, which would otherwise make each row a valid
        // price.
        sheet->setPriceText(QString::fromLatin1(p.typed));
        w.site.clearRequests();
        runTask(sheet->draftListing());
        EXPECT_EQ(w.site.requests().size(), p.sent ? 1 : 0) << p.typed;
        EXPECT_EQ(sheet->error(),
                  p.sent ? std::nullopt : std::optional<QString>(u"Enter a valid price in EUR."_s))
            << p.typed;
    }
    // No load is started for this sheet, so the currency still counts as loading and its message
    // comes first, although 10 is a valid price.
    auto loading = open();
    loading->setPriceText(u"10"_s);
    runTask(loading->draftListing());
    EXPECT_EQ(loading->error(), ebay_listing_text::kLoadCurrencyFirst);
}

TEST_F(EbayListingTest, ADraftWithBlockersCannotPublishAndPublishingKeepsTheDraftOnFailure) {
    auto sheet = open();
    loaded(*sheet);
    w.site.onceThen("POST", kListRoute,
                    ScriptedResponse::json(200, R"({"offerId":"o1","blockers":["a shipping policy"]})"));
    runTask(sheet->draftListing());
    ASSERT_TRUE(sheet->draft().has_value());
    EXPECT_FALSE(sheet->canPublish());
    // Returns before sending anything because of the blocker, so the request count stays at the 1
    // made by the draft.
    runTask(sheet->publish());
    EXPECT_EQ(w.site.requests().size(), 1);

    auto second = open();
    loaded(*second);
    w.site.onceThen("POST", kListRoute,
                    ScriptedResponse::json(200, R"({"offerId":"o2","warnings":["w"],"policyErrors":["p"]})"));
    runTask(second->draftListing());
    // Warnings and policy errors do not stop publishing, unlike the blocker above.
    EXPECT_TRUE(second->canPublish());
    w.site.onceThen("POST", kListRoute,
                    ScriptedResponse::json(409, R"({"error":"x","message":"eBay refused the offer."})"));
    runTask(second->publish());
    // The 409 arrives as an ApiException, so the server's message is shown as it is instead of one
    // of the sheet's own sentences.
    EXPECT_EQ(second->error(), u"eBay refused the offer."_s);
    EXPECT_TRUE(second->draft().has_value());
    EXPECT_FALSE(second->published().has_value());
    EXPECT_FALSE(second->busy());
    w.site.onceThen("POST", kListRoute,
                    ScriptedResponse::json(200, R"({"listingId":"l","url":"https://e.example/l"})"));
    runTask(second->publish());
    ASSERT_TRUE(second->published().has_value());
    EXPECT_EQ(second->published()->url, u"https://e.example/l"_s);
    // The earlier refusal is gone because publish() clears the error before it sends.
    EXPECT_FALSE(second->error().has_value());
    // The retry used the offer id of the kept draft; no new draft was made in between.
    EXPECT_EQ(w.site.last().jsonBody()["offerId"], "o2");
}

TEST_F(EbayListingTest, FailuresOtherThanTheWebApisHaveTheSheetsOwnSentences) {
    auto sheet = open();
    loaded(*sheet);
    // The status is 200 but the body is an array where the other draft answers are objects. The
    // resulting failure is no ApiException, so the catch-all branch of draftListing picks the
    // text.
    w.site.onceThen("POST", kListRoute, ScriptedResponse::json(200, "[]"));
    runTask(sheet->draftListing());
    EXPECT_EQ(sheet->error(), ebay_listing_text::kDraftInterrupted);
    EXPECT_FALSE(sheet->busy());
}

TEST_F(EbayListingTest, ThePreviewAndTheSignInsEnd) {
    auto sheet = open(listed(150.0, 100.0));
    EXPECT_EQ(sheet->shipWeightText(), u"6 oz including packaging"_s);
    EXPECT_EQ(sheet->categoryText(), u"48818"_s);
    EXPECT_EQ(sheet->condition(), u"USED_GOOD"_s);
    EXPECT_FALSE(sheet->typeWanted());
    // Zero grams counts as a known weight and still gives 2 oz; a missing weight leads to the
    // entry prompt.
    EXPECT_EQ(open(listed(150.0, 0.0))->shipWeightText(), u"2 oz including packaging"_s);
    EXPECT_EQ(open(listed(150.0, std::nullopt))->shipWeightText(), ebay_listing_text::kEnterBelow);
    Knife wallet = listed();
    wallet.category = u"wallet"_s;
    EXPECT_EQ(open(wallet)->categoryText(), ebay_listing_text::kNoCategory);

    // Without a status connectEnded returns at once, so there is no error and the connection is
    // not invalidated either.
    sheet->connectEnded(std::nullopt);
    EXPECT_FALSE(sheet->error().has_value());
    sheet->connectEnded(u"declined"_s);
    EXPECT_EQ(sheet->error(), u"eBay sign-in did not finish: declined."_s);
}

TEST_F(EbayListingTest, ADraftAnsweredAfterTheSheetClosedChangesNothing) {
    auto sheet = open();
    loaded(*sheet);
    w.site.on("POST", kListRoute, ScriptedResponse::json(200, R"({"offerId":"o1"})"));
    // Runs up to the wait for the server, so busy is already true when close() is called.
    auto drafting = sheet->draftListing();
    sheet->close();
    // The request is still run to its end; the answer arrives, but current() is false by then and
    // the draft is dropped.
    runTask(std::move(drafting));
    EXPECT_FALSE(sheet->draft().has_value());
    EXPECT_TRUE(sheet->busy()); // a closed sheet is not touched again
}

} // namespace
} // namespace dadav
