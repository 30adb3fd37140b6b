// SPDX-License-Identifier: GPL-3.0-or-later
// Exchange rates and the display currency against the running local backend.
#include "features/vault/currency_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Checks CurrencyRepository end to end, with a newly made member signed in for each test, so a
// profile changed in one test does not reach the next.
class CurrencyE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a null client.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signInAs(test::DevstackMembers::newEmail("currency"));
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
};

TEST_F(CurrencyE2eTest, RatesComeAsNumbersWithTheDollarAtOne) {
    CurrencyRepository repository(client);
    const CurrencyRates rates = runTask(repository.currencyRates());
    // Compared exactly because the repository sets this entry to 1.0 itself; the two rates below
    // come from the backend's own rows and must match them.
    EXPECT_EQ(rates.value(QStringLiteral("USD")), 1.0);
    EXPECT_DOUBLE_EQ(rates.value(QStringLiteral("EUR")), 0.92);
    EXPECT_DOUBLE_EQ(rates.value(QStringLiteral("JPY")), 151.2);
}

TEST_F(CurrencyE2eTest, TheDisplayCurrencyIsTheMembersOwnUpperCased) {
    CurrencyRepository repository(client);
    EXPECT_EQ(runTask(repository.displayCurrency()), QStringLiteral("USD")) << "a new profile names none";

    auto update = client->from(QStringLiteral("profiles"));
    // The code is stored in lower case, so the EUR read back shows that the upper-casing happens
    // on reading.
    update.update(Json{{"default_currency", "eur"}}).eq(QStringLiteral("id"), requireSignedInUserId(*client));
    (void)runTask(update.execute());
    EXPECT_EQ(runTask(repository.displayCurrency()), QStringLiteral("EUR"));
}

} // namespace
} // namespace dadav
