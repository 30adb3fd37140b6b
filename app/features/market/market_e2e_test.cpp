// SPDX-License-Identifier: GPL-3.0-or-later
// The market repository against the local backend: every read over the seeded rows, follows and
// watches written through the web API (DELETEs with their bodies), and another member who never
// reads or ends them.
#include "features/market/market_repository.h"

#include "core/api/api_exception.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Gives two signed-in members a repository each over the same backend, so that a test can write as
// one and look as the other. `SetUp` must succeed before any repository is used. `apiStatus` turns
// a refused call into its status number, which lets refusals be compared like ordinary results.
// The expectations lean on the seeded brands, models and stores, so a change to the seed has to be
// matched here.
class MarketE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the local backend the test fails rather than being skipped. The fatal failure
        // leaves `SetUp` at once, and GoogleTest then does not run the test body with its null
        // repositories.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ava = members.signIn("market-a");
        ben = members.signIn("market-b");
        repoA = std::make_unique<MarketRepository>(ava, test::DevstackMembers::api(ava));
        repoB = std::make_unique<MarketRepository>(ben, test::DevstackMembers::api(ben));
    }
    static int apiStatus(QCoro::Task<Json> call) {
        try {
            (void)runTask(std::move(call));
        } catch (const ApiException& refused) {
            return refused.status();
        }
        // Stands for "no refusal" and is not read from the reply. Exceptions other than
        // `ApiException` pass through and fail the test.
        return 200;
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::unique_ptr<MarketRepository> repoA;
    std::unique_ptr<MarketRepository> repoB;
};

TEST_F(MarketE2eTest, ValueReadsOverTheSeededSales) {
    const auto brands = runTask(repoA->brands());
    ASSERT_GE(brands.size(), 5u);
    // With `>` as the order, this asks for falling sale counts and lets equal neighbours pass.
    EXPECT_TRUE(std::is_sorted(brands.begin(), brands.end(),
                               [](const auto& a, const auto& b) { return a.saleCount() > b.saleCount(); }));
    const auto spyderco = runTask(repoA->brand(u"  spyderco "_s));
    ASSERT_TRUE(spyderco);
    EXPECT_EQ(spyderco->brand(), u"Spyderco"_s);
    EXPECT_EQ(spyderco->modelCount(), 3);
    EXPECT_TRUE(spyderco->medianPrice() && spyderco->priceStddev());
    EXPECT_EQ(runTask(repoA->brand(u"Nobody"_s)), std::nullopt);
    EXPECT_EQ(runTask(repoA->brand(u"%"_s)), std::nullopt) << "a wildcard matches only itself";

    EXPECT_EQ(runTask(repoA->models(u"CIVIVI"_s)).size(), 2u);
    EXPECT_GE(runTask(repoA->allModels()).size(), 9u);
    const auto titanium = runTask(repoA->model(u"acme"_s, u" 100% titanium "_s));
    ASSERT_TRUE(titanium);
    EXPECT_EQ(titanium->model(), u"100% Titanium"_s);
    EXPECT_TRUE(titanium->p25() && titanium->p75() && titanium->minPrice() && titanium->maxPrice());
    // As a pattern, "_" would match any one character and so find "100% Titanium"; the empty
    // result shows that it is taken literally.
    EXPECT_EQ(runTask(repoA->model(u"Acme"_s, u"100_ Titanium"_s)), std::nullopt);
    // The backend's protocol reads "*" in a like pattern as "%", as the hosted service does.
    EXPECT_TRUE(runTask(repoA->model(u"Acme"_s, u"1* Titanium"_s)));
}

TEST_F(MarketE2eTest, FinderSearchesAndFacets) {
    const auto civivi = runTask(repoA->finderSearch({.brand = u"Civivi"_s, .sort = FinderSort::Cheap}));
    ASSERT_EQ(civivi.size(), 2u);
    EXPECT_LE(*civivi[0].medianPrice(), *civivi[1].medianPrice());
    // Zero and negative upper bounds mean no limit: if the maximum length of 0 were applied, no
    // row could also reach 3.5 inches.
    const auto long_ = runTask(repoA->finderSearch({.minIn = 3.5, .maxIn = 0, .maxPrice = -1}));
    ASSERT_FALSE(long_.empty());
    // The filter is in inches and the column in millimetres: 3.5 × 25.4 = 88.9.
    for (const FinderRow& row : long_)
        EXPECT_GE(*row.bladeLengthMm(), 88.9) << row.name().toStdString();
    // A minimum above the maximum is answered with an empty list, not with an error.
    EXPECT_TRUE(runTask(repoA->finderSearch({.minIn = 4, .maxIn = 2})).empty());
    const auto kershaw = runTask(repoA->finderSearch({.brand = u"Kershaw"_s}));
    ASSERT_EQ(kershaw.size(), 1u);
    EXPECT_EQ(kershaw[0].medianPrice(), std::nullopt) << "no sales yet";
    EXPECT_EQ(kershaw[0].saleCount(), 0);

    const FinderFacets facets = runTask(repoA->finderFacets());
    EXPECT_TRUE(facets.brands.contains(u"Kershaw"_s));
    EXPECT_TRUE(facets.steels.contains(u"CPM S30V"_s));
    EXPECT_TRUE(facets.locks.contains(u"Liner Lock"_s));
}

TEST_F(MarketE2eTest, DropsAndStoreLabels) {
    const auto drops = runTask(repoA->drops());
    ASSERT_GE(drops.size(), 4u);
    // Newest first; drops with the same time may stand in either order.
    EXPECT_TRUE(std::is_sorted(drops.begin(), drops.end(),
                               [](const auto& a, const auto& b) { return *a.createdAt() > *b.createdAt(); }));
    const StoreLabels labels = runTask(repoA->storeLabels());
    EXPECT_EQ(labels.value(u"a1000000-0000-4000-8000-000000000001"_s), u"Blade HQ"_s);
    EXPECT_FALSE(labels.contains(u"a1000000-0000-4000-8000-000000000003"_s)) << "a store without label";
}

TEST_F(MarketE2eTest, FollowAndUnfollowAreTheMembersOwn) {
    EXPECT_TRUE(runTask(repoA->followBrand(u"civivi"_s)));
    EXPECT_TRUE(runTask(repoA->followBrand(u"Civivi "_s))) << "once per brand key";
    EXPECT_TRUE(runTask(repoA->followBrand(u"Spyderco"_s)));
    // Three follows leave two entries, and the first reads "Civivi" although "civivi" was sent
    // first.
    EXPECT_EQ(runTask(repoA->followedBrands()), (QStringList{u"Civivi"_s, u"Spyderco"_s}));
    EXPECT_TRUE(runTask(repoA->isFollowingBrand(u"CIVIVI"_s)));
    EXPECT_TRUE(runTask(repoB->followedBrands()).isEmpty()) << "another member's follows are never read";
    EXPECT_FALSE(runTask(repoB->isFollowingBrand(u"Civivi"_s)));

    // The result is the follow state after the call, so false here means "not following", not that
    // the call failed.
    EXPECT_FALSE(runTask(repoB->unfollowBrand(u"Civivi"_s)));
    EXPECT_EQ(runTask(repoA->followedBrands()).size(), 2)
        << "another member's unfollow ends nothing of ava's";
    EXPECT_FALSE(runTask(repoA->unfollowBrand(u"CIVIVI"_s)));
    EXPECT_EQ(runTask(repoA->followedBrands()), QStringList{u"Spyderco"_s});
}

TEST_F(MarketE2eTest, WatchesAreChargedListedAndEndedByTheirOwner) {
    test::DevstackMembers::setCredits(*ava, 40, 0);
    const Json reply = runTask(repoA->addWatch(u"https://www.shop.example/p/para-3"_s, true, 3));
    // The reply states the charge: 10 of the 40 credits set above, for 3 checks a day over 14
    // days.
    EXPECT_EQ(reply, (Json{{"spent", 10}, {"checksPerDay", 3}, {"windowDays", 14}}));
    const auto watches = runTask(repoA->watches());
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0].host(), u"shop.example"_s);
    EXPECT_EQ(watches[0].newsOptin(), true);
    EXPECT_TRUE(runTask(repoB->watches()).empty()) << "another member's watches are never read";

    EXPECT_EQ(apiStatus(repoB->removeWatch(watches[0].id())), 404);
    // The refused removal must leave the row in place, or the owner's own removal below would have
    // nothing to end.
    EXPECT_EQ(runTask(repoA->watches()).size(), 1u);
    EXPECT_EQ(apiStatus(repoA->removeWatch(watches[0].id())), 200);
    EXPECT_TRUE(runTask(repoA->watches()).empty());

    test::DevstackMembers::setCredits(*ben, 0, 0);
    EXPECT_EQ(apiStatus(repoB->addWatch(u"https://shop.example/p"_s, false, 1)), 402);
    // Ava still has 30 of her 40 credits, so these two refusals come from the input, an ftp
    // address and a frequency of 2, and not from her balance.
    EXPECT_EQ(apiStatus(repoA->addWatch(u"ftp://shop.example/p"_s, false, 1)), 400);
    EXPECT_EQ(apiStatus(repoA->addWatch(u"https://shop.example/p"_s, false, 2)), 400);
}

} // namespace
} // namespace dadav
