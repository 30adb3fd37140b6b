// SPDX-License-Identifier: GPL-3.0-or-later
// Exchange rates, the display currency, conversion and the outcome of a sale.
#include "features/vault/vault_currency.h"

#include "core/backend/auth_client.h"
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "data/knife.h"
#include "features/vault/vault_providers.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Checks the rate table, the repository that reads it, the providers above that, and the pure
// money and date calculations. Backend tests script an answer for a path, run the repository task
// to its end, then compare the result or the recorded request. The calculation tests walk tables
// of cases and print the case on failure. The two paths below are shared by the scripting calls
// and by the count of rate reads.
const QString kRates = QStringLiteral("/rest/v1/fx_rates");
const QString kProfiles = QStringLiteral("/rest/v1/profiles");
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Returns the text of a StateError so that tests can compare it with the expected message. The
// fixed text at the end stands for a run that threw nothing; an exception of another type is not
// caught here and fails the test.
std::string stateErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const StateError& e) {
        return e.what();
    }
    return "no StateError";
}

// --- the rate table -----------------------------------------------------------------------------

TEST(CurrencyRatesTest, KeepsUsableRowsUpperCasedAndAlwaysHasTheDollarAtOne) {
    // The first and third rows both become EUR once trimmed and upper-cased, and the later 0.92
    // replaces 0.9. The dollar row's 3 gives way to 1. The rows after it each break one rule: a
    // zero or negative rate, a rate that is text, null or absent, a currency that is null, absent
    // or blank, and an element that is no object.
    const Json rows = parseJson(std::string_view(R"([
        {"currency":" eur ","per_usd":0.9},
        {"currency":"jpy","per_usd":150},
        {"currency":"EUR","per_usd":0.92},
        {"currency":"USD","per_usd":3},
        {"currency":"ZAR","per_usd":0},
        {"currency":"MXN","per_usd":-17},
        {"currency":"GBP","per_usd":"0.8"},
        {"currency":"CHF","per_usd":null},
        {"currency":"SEK"},
        {"currency":null,"per_usd":2},
        {"per_usd":2},
        {"currency":"  ","per_usd":2},
        "not a row"])"));
    const CurrencyRates expected{
        {QStringLiteral("EUR"), 0.92}, {QStringLiteral("JPY"), 150.0}, {QStringLiteral("USD"), 1.0}};
    EXPECT_EQ(currencyRatesFromRows(rows), expected);
}

TEST(CurrencyRatesTest, ALoneLowerCaseDollarRowGivesJustTheDollar) {
    // The trailing space and lower case still make this the dollar, whose own rate of 1.1 is
    // replaced by 1. The row counts as usable, so the result is a table of one entry and not the
    // error of the next test.
    const Json rows = parseJson(std::string_view(R"([{"currency":"usd ","per_usd":1.1}])"));
    EXPECT_EQ(currencyRatesFromRows(rows), (CurrencyRates{{QStringLiteral("USD"), 1.0}}));
}

TEST(CurrencyRatesTest, ATableWithoutAUsableRowHasNoRates) {
    // An empty array and an array with nothing but unusable rows must end the same way: the added
    // dollar alone does not make a table.
    for (const char* rows : {"[]", R"([{"currency":"EUR","per_usd":0},{"currency":"","per_usd":1}])"}) {
        EXPECT_EQ(stateErrorOf([&] { (void)currencyRatesFromRows(parseJson(std::string_view(rows))); }),
                  kExchangeRatesUnavailable.toStdString())
            << rows;
    }
    // An object in place of the array is a malformed answer, reported as a different exception
    // type from a table without rates.
    EXPECT_THROW((void)currencyRatesFromRows(parseJson(std::string_view(R"({"currency":"EUR"})"))),
                 JsonFormatError);
}

class CurrencyRepositoryTest : public ::testing::Test {
protected:
    // Declared before the repository, because members are built in this order and the repository
    // takes the backend's client.
    test::ScriptedBackend backend;
    CurrencyRepository repository{backend.client};
};

TEST_F(CurrencyRepositoryTest, ReadsEveryRateRowEachTime) {
    backend.server.on("GET", kRates, ScriptedResponse::json(200, R"([{"currency":"eur","per_usd":0.5}])"));
    const CurrencyRates first = runTask(repository.currencyRates());
    EXPECT_EQ(backend.server.last().decodedQuery(), QStringLiteral("select=currency,per_usd"));
    EXPECT_EQ(first.value(QStringLiteral("EUR")), 0.5);
    // Scripting the same path again changes the answer, so the second read can return 0.6 only if
    // it went to the server and not to a kept copy of 0.5.
    backend.server.on("GET", kRates, ScriptedResponse::json(200, R"([{"currency":"eur","per_usd":0.6}])"));
    EXPECT_EQ(runTask(repository.currencyRates()).value(QStringLiteral("EUR")), 0.6) << "nothing is kept";
}

TEST_F(CurrencyRepositoryTest, BackendFailuresPassThrough) {
    // Both reads must let the backend's own exception through, rather than turn it into the
    // StateError used for missing rates or a missing profile.
    backend.server.on("GET", kRates, ScriptedResponse::json(500, R"({"message":"down","code":"XX000"})"));
    EXPECT_THROW((void)runTask(repository.currencyRates()), PostgrestException);
    backend.server.on("GET", kProfiles, ScriptedResponse::json(500, R"({"message":"down","code":"XX000"})"));
    EXPECT_THROW((void)runTask(repository.displayCurrency()), PostgrestException);
}

TEST_F(CurrencyRepositoryTest, DisplayCurrencyIsTheProfilesCodeOrTheDollar) {
    struct Case {
        const char* row;
        const char* code;
    };
    // The code is trimmed and upper-cased like those of the rate table. A null, blank or absent
    // column falls back to the dollar, because here the profile row itself exists.
    const Case cases[] = {
        {R"([{"default_currency":"eur"}])", "EUR"},
        {R"([{"default_currency":" GBP "}])", "GBP"},
        {R"([{"default_currency":null}])", "USD"},
        {R"([{"default_currency":"   "}])", "USD"},
        {R"([{}])", "USD"},
    };
    for (const Case& each : cases) {
        backend.server.on("GET", kProfiles, ScriptedResponse::json(200, each.row));
        EXPECT_EQ(runTask(repository.displayCurrency()), QString::fromLatin1(each.code)) << each.row;
    }
    // Checks the request of the last case: one column is asked for, and the filter limits the
    // answer to the signed-in member's row.
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("select=default_currency&id=eq.") + test::kScriptedMember);
}

TEST_F(CurrencyRepositoryTest, DisplayCurrencyNeedsAMemberWithAProfile) {
    // No row at all is an error, unlike a row without a currency, which means the dollar.
    backend.server.on("GET", kProfiles, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(stateErrorOf([&] { (void)runTask(repository.displayCurrency()); }),
              kProfileCurrencyUnavailable.toStdString());

    // An empty member makes a backend with nobody signed in. The request count below shows that
    // this is noticed before the network is used.
    test::ScriptedBackend signedOut({.member = QString()});
    CurrencyRepository nobody(signedOut.client);
    EXPECT_EQ(stateErrorOf([&] { (void)runTask(nobody.displayCurrency()); }), kNoSignedInUser.toStdString());
    EXPECT_EQ(signedOut.server.requests().size(), 0U) << "nothing is asked for nobody";
}

TEST(CurrencyProvidersTest, FollowTheSignedInMember) {
    // Both providers are listened to for the whole test, so the sign-out has live providers to act
    // on. The currency must then turn into an error, while the rates, which belong to no member,
    // are only read again.
    test::ScriptedWindow w;
    w.backend.server.on("GET", kProfiles, ScriptedResponse::json(200, R"([{"default_currency":"eur"}])"));
    w.backend.server.on("GET", kRates, ScriptedResponse::json(200, R"([{"currency":"EUR","per_usd":0.5}])"));
    const ProviderListener currency =
        w.container->listen(displayCurrencyProvider, [](const auto&, const auto&) {});
    const ProviderListener rates =
        w.container->listen(currencyRatesProvider, [](const auto&, const auto&) {});
    EXPECT_EQ(runTask(test::awaited(w.container->future(displayCurrencyProvider))), QStringLiteral("EUR"));
    // Two entries from one scripted row: EUR and the dollar that the table adds itself.
    EXPECT_EQ(runTask(test::awaited(w.container->future(currencyRatesProvider))).size(), 2);
    // Counts afresh from the recorded requests at each call, so the same lambda serves before the
    // sign-out and inside the wait after it.
    const auto rateReads = [&] {
        return std::count_if(w.backend.server.requests().begin(), w.backend.server.requests().end(),
                             [](const auto& request) { return request.path == kRates; });
    };
    // One read so far, for the listener and the awaited future together; the later wait for 2
    // depends on this starting point.
    EXPECT_EQ(rateReads(), 1);

    runTask(w.backend.client->auth().signOut());
    // The new state arrives through the event loop, so the test keeps processing events, for up to
    // five seconds. Asking for an error that is not refreshing keeps the wait from ending on a
    // state still being replaced. ASSERT stops the test here, as the error text below means
    // nothing without that state.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const AsyncValue<QString> value = w.container->read(displayCurrencyProvider);
            return value.isError() && !value.isRefreshing();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(stateErrorOf([&] { (void)w.container->read(displayCurrencyProvider).value(); }),
              kNoSignedInUser.toStdString());
    EXPECT_TRUE(test::processEventsUntil([&] { return rateReads() == 2; }, std::chrono::seconds(5)))
        << "the rates are read again too";
}

// --- conversion ---------------------------------------------------------------------------------

TEST(ConvertCurrencyTest, GoesThroughTheDollarWhenBothRatesAreUsable) {
    // Holds one entry for each kind of unusable rate: zero, negative, NaN and infinite. CHF is
    // left out on purpose to stand for a missing rate.
    const CurrencyRates rates{{QStringLiteral("EUR"), 0.5},   {QStringLiteral("JPY"), 150.0},
                              {QStringLiteral("USD"), 1.0},   {QStringLiteral("ZAR"), 0.0},
                              {QStringLiteral("MXN"), -17.0}, {QStringLiteral("XAU"), kNaN},
                              {QStringLiteral("XAG"), kInf}};
    struct Case {
        const char* from;
        const char* to;
        double amount;
        std::optional<double> result;
    };
    // Worked through the dollar: 100 EUR / 0.5 * 150 is 30000 JPY, and 300 JPY / 150 * 1 is 2 USD.
    // An unusable rate is tried on the source side and on the target side, since either must give
    // none. These values are exact in a double, so plain equality is enough.
    const Case cases[] = {
        {"EUR", "JPY", 100, 30000.0},    {"USD", "EUR", 10, 5.0},         {"JPY", "USD", 300, 2.0},
        {"EUR", "EUR", 7.25, 7.25},      {"CHF", "CHF", 3, 3.0}, // equal codes need no rate
        {"EUR", "CHF", 1, std::nullopt}, {"CHF", "USD", 1, std::nullopt}, {"ZAR", "USD", 1, std::nullopt},
        {"USD", "MXN", 1, std::nullopt}, {"XAU", "USD", 1, std::nullopt}, {"USD", "XAG", 1, std::nullopt},
        {"eur", "EUR", 1, std::nullopt}, // codes are compared as passed
    };
    for (const Case& each : cases) {
        EXPECT_EQ(
            convertCurrency(QString::fromLatin1(each.from), QString::fromLatin1(each.to), rates, each.amount),
            each.result)
            << each.from << "->" << each.to;
    }
    // The dollar needs no entry of its own.
    EXPECT_EQ(
        convertCurrency(QStringLiteral("USD"), QStringLiteral("EUR"), {{QStringLiteral("EUR"), 0.5}}, 4),
        2.0);
}

TEST(EbayPriceSeedTest, StartsFromTheAskingPriceElseTheCurrentValueInDollars) {
    const CurrencyRates rates{{QStringLiteral("EUR"), 0.5}, {QStringLiteral("USD"), 1.0}};
    const QString usd = QStringLiteral("USD");
    const QString eur = QStringLiteral("EUR");
    struct Case {
        const char* what;
        std::optional<QString> askCurrency;
        std::optional<double> askPrice;
        std::optional<double> currentValue;
        QString listing;
        QString purchase;
        std::optional<std::int64_t> seed;
    };
    // The second case tells dollars from the purchase currency: 99.5 USD * 0.5 is 49.75 EUR,
    // rounded to 50, while 99.5 taken as EUR would give 100. An asking price of 40 EUR / 0.5 gives
    // 80 USD and beats the current value of 500. The CHF case has that same current value and
    // still gives none, because a failed conversion does not fall back to it.
    const Case cases[] = {
        {"current value rounds half up", std::nullopt, std::nullopt, 99.5, usd, usd, 100},
        {"current value counts as dollars", std::nullopt, std::nullopt, 99.5, eur, eur, 50},
        {"asking price in its currency", eur, 40.0, 500.0, usd, usd, 80},
        {"asking price in the purchase currency", std::nullopt, 40.0, std::nullopt, usd, eur, 80},
        {"a negative half rounds away from zero", std::nullopt, -2.5, std::nullopt, usd, usd, -3},
        {"no price at all", std::nullopt, std::nullopt, std::nullopt, usd, usd, std::nullopt},
        {"no rate", QStringLiteral("CHF"), 40.0, 500.0, usd, usd, std::nullopt},
        {"an amount no whole number holds", std::nullopt, 1e300, std::nullopt, usd, usd, std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(ebayPriceSeed(each.askCurrency, each.askPrice, each.currentValue, each.listing,
                                each.purchase, rates),
                  each.seed)
            << each.what;
    }
}

// --- the outcome of a sale ----------------------------------------------------------------------

Knife soldItem() {
    // The base sale: proceeds of 120 - 10 = 110 less a cost of 100 + 5 = 105 leave 5. Tax, sale
    // shipping and the sale currency stay unset, so each case changes only what it is about.
    Knife item;
    item.purchasePrice = 100;
    item.shippingCost = 5;
    item.soldPrice = 120;
    item.soldFees = 10;
    return item;
}

TEST(RealizedPnlTest, NetsProceedsAgainstCostInOneCurrencyOnly) {
    struct Case {
        const char* what;
        std::function<void(Knife&)> change;
        std::optional<double> result;
    };
    // With every cost, proceeds are 120 - 10 - 12 = 98 and the cost is 100 + 5 + 8 = 113, hence
    // -15. The loss is 50 - 10 - 105 = -65. The case sold in USD relies on the purchase currency
    // of a new Knife being USD.
    const Case cases[] = {
        {"sold for 120 less 10 fees, bought for 100 plus 5 shipping", [](Knife&) {}, 5.0},
        {"every cost and fee",
         [](Knife& k) {
             k.taxPaid = 8;
             k.soldShipping = 12;
         },
         -15.0},
        {"a loss", [](Knife& k) { k.soldPrice = 50; }, -65.0},
        {"no sale currency counts as the purchase currency",
         [](Knife& k) { k.purchaseCurrency = QStringLiteral("EUR"); }, 5.0},
        {"sold in the purchase currency", [](Knife& k) { k.soldCurrency = QStringLiteral("USD"); }, 5.0},
        {"sold in another currency", [](Knife& k) { k.soldCurrency = QStringLiteral("EUR"); }, std::nullopt},
        {"no purchase price", [](Knife& k) { k.purchasePrice.reset(); }, std::nullopt},
        {"no sale price", [](Knife& k) { k.soldPrice.reset(); }, std::nullopt},
    };
    for (const Case& each : cases) {
        // Each case starts from a fresh item, so a change made by one cannot reach the next.
        Knife item = soldItem();
        each.change(item);
        EXPECT_EQ(realizedPnl(item), each.result) << each.what;
    }
}

TEST(HoldingPeriodDaysTest, CountsWholeDaysFromAcquisitionToSale) {
    // Dates without an offset are read as local time, so the zone is fixed for the whole test.
    // Chicago is six hours behind UTC in January, which makes local midnight 06:00Z; another zone
    // would shift the day counts below.
    const test::TimeZoneScope zone("America/Chicago");
    struct Case {
        std::optional<QString> acquired;
        std::optional<QString> sold;
        std::optional<std::int64_t> days;
    };
    // From 1 to 10 March 2026 the local calendar counts nine days, but the clock change on 8 March
    // takes an hour away: 215 hours hold only 8 whole days. The case that gives 0 runs from 06:00Z
    // on 2 January back to 12:00Z on 1 January, which is -18 hours. The unreadable date must give
    // none, just like a missing one.
    const Case cases[] = {
        {QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31T06:00:00Z"),
         30}, // local midnight to midnight
        {QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31T05:59:59.999999Z"), 29}, // a moment short
        {QStringLiteral("2026-03-01"), QStringLiteral("2026-03-10T00:00:00"),
         8}, // a spring-forward hour short
        {QStringLiteral("2026-01-31"), QStringLiteral("2026-01-01T06:00:00Z"), -30},
        {QStringLiteral("2026-01-02"), QStringLiteral("2026-01-01T12:00:00Z"), 0}, // cut toward zero
        {std::nullopt, QStringLiteral("2026-01-31T06:00:00Z"), std::nullopt},
        {QStringLiteral("2026-01-01"), std::nullopt, std::nullopt},
        {QStringLiteral("someday"), QStringLiteral("2026-01-31T06:00:00Z"), std::nullopt},
    };
    for (const Case& each : cases) {
        Knife item;
        item.acquiredDate = each.acquired;
        item.soldAt = each.sold;
        EXPECT_EQ(holdingPeriodDays(item), each.days) << each.acquired.value_or(QString()).toStdString()
                                                      << " " << each.sold.value_or(QString()).toStdString();
    }
}

} // namespace
} // namespace dadav
