// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_report_currency.h"

#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// The provider's settled state in `w`, listened to so that it stays while awaited.
AsyncValue<CollectionReportCurrency> settled(test::ScriptedWindow& w) {
    // The provider disposes itself when nobody listens, so this listener keeps its state alive
    // between the polls. It is held until the function returns, after the last read.
    const ProviderListener keep =
        w.container->listen(collectionReportCurrencyProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            // A refresh can still carry an older value, so the state counts as settled only when
            // it is neither loading nor refreshing.
            const auto value = w.container->read(collectionReportCurrencyProvider);
            return !value.isLoading() && !value.isRefreshing();
        },
        std::chrono::seconds(5)));
    return w.container->read(collectionReportCurrencyProvider);
}

std::string failureOf(const AsyncValue<CollectionReportCurrency>& value) {
    // Relies on value() throwing when the provider failed. The message of that exception is the
    // result, and "no failure" marks a state that did hold a value.
    try {
        (void)value.value();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST(CollectionReportCurrencyProvider, TheDisplayCurrencyWithItsRatesOrAClearRefusal) {
    struct Case {
        const char* profile;
        const char* rates;
        QString code; // empty: a failure
        std::string failure;
    };
    // A lower-case code comes back in upper case, a null default falls back to USD, and GBP is
    // refused because the served rates list only EUR.
    const Case cases[] = {
        {R"([{"default_currency":"eur"}])", R"([{"currency":"EUR","per_usd":0.5}])", u"EUR"_s, {}},
        {R"([{"default_currency":null}])", R"([{"currency":"EUR","per_usd":0.5}])", u"USD"_s, {}},
        {R"([{"default_currency":"GBP"}])",
         R"([{"currency":"EUR","per_usd":0.5}])",
         {},
         "Exchange rate for GBP is unavailable. Try again before creating the report."},
    };
    for (const Case& each : cases) {
        // A new window for each case keeps provider state and scripted responses from carrying
        // over.
        test::ScriptedWindow w;
        w.backend.server.on("GET", u"/rest/v1/profiles"_s, ScriptedResponse::json(200, each.profile));
        w.backend.server.on("GET", u"/rest/v1/fx_rates"_s, ScriptedResponse::json(200, each.rates));
        const AsyncValue<CollectionReportCurrency> value = settled(w);
        if (each.code.isEmpty()) {
            EXPECT_EQ(failureOf(value), each.failure) << each.profile;
            continue;
        }
        ASSERT_TRUE(value.hasValue()) << failureOf(value);
        EXPECT_EQ(value.value().code, each.code);
        EXPECT_EQ(value.value().rates.value(u"EUR"_s), 0.5);
        // The served rates have no USD entry, yet the loaded table must hold it at 1.0, the base
        // that per_usd counts from.
        EXPECT_EQ(value.value().rates.value(u"USD"_s), 1.0);
    }
}

TEST(CollectionReportCurrencyProvider, SignedOutAsksToSignIn) {
    // An empty member id opens the window signed out. The provider throws before it reaches the
    // repository, which is why no request may be recorded.
    test::ScriptedWindow w{QString()};
    EXPECT_EQ(failureOf(settled(w)), "Sign in to create a collection report.");
    EXPECT_TRUE(w.backend.server.requests().empty()) << "nothing is asked for nobody";
}

} // namespace
} // namespace dadav
