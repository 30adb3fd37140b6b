// SPDX-License-Identifier: GPL-3.0-or-later
// The price check against the local backend: each live path in each mode, the credits they charge,
// and the history of 51 checks paged and searched, which no other member reads.
#include "features/vazez/vazez_history.h"
#include "features/vazez/vazez_repository.h"

#include "core/api/api_exception.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Any bytes: the local backend only checks that the frame is a base64 JPEG data URL.
const QByteArray kFrame("\xFF\xD8\xFF\xE0 frame \xFF\xD9", 14);

// Two signed-in members share one backend: ava makes the checks through repo, while ben exists to
// show that another member sees none of them. The exact row counts in the tests hold only if ava
// starts without any checks.
class VazezE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend fails the test instead of skipping it. A fatal failure in SetUp also
        // keeps the test body from running with null members.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ava = members.signIn("vazez-a");
        ben = members.signIn("vazez-b");
        repo = std::make_unique<VazezRepository>(test::DevstackMembers::api(ava));
        // Sets a known balance, so a 402 comes only from a test that asks for it.
        test::DevstackMembers::setCredits(*ava, 50, 0);
    }
    // Turns a refused call into its status. The 200 only means that no ApiException was thrown and
    // is not read from a response; other exceptions pass through and fail the test.
    int status(const std::function<void()>& call) {
        try {
            call();
        } catch (const ApiException& refused) {
            return refused.status();
        }
        return 200;
    }
    // Reads through the given member's own client and id, so the session must exist. The result
    // may hold one row more than a page.
    Json history(const std::shared_ptr<BackendClient>& member, VazezHistoryQuery query = {}) {
        return runTask(fetchVazezHistory(member, member->auth().currentSession()->user.id, std::move(query)));
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> ava;
    std::shared_ptr<BackendClient> ben;
    std::unique_ptr<VazezRepository> repo;
};

TEST_F(VazezE2eTest, IdentifyInEachMode) {
    // The hint steers the local backend's answer: a name is identified, while "blur", "edc" and
    // "#429" select the other modes.
    const VazezIdentity named = runTask(repo->identify(kFrame, u"Spyderco Para 3"_s));
    EXPECT_TRUE(named.identified);
    EXPECT_EQ(named.title(), u"Spyderco Para 3"_s);
    const VazezIdentity blurry = runTask(repo->identify(kFrame, u"blur"_s));
    EXPECT_FALSE(blurry.identified);
    EXPECT_EQ(blurry.reason, u"The frame is too blurry to read."_s);
    EXPECT_TRUE(blurry.refunded);
    const VazezIdentity guess = runTask(repo->identify(kFrame, u"edc"_s, u"mobile-live"_s));
    EXPECT_TRUE(guess.isEdc);
    EXPECT_FALSE(guess.refunded);
    EXPECT_EQ(guess.suggestedTitle(), u"Spyderco Para 3"_s);
    EXPECT_EQ(status([&] { (void)runTask(repo->identify(kFrame, u"#429"_s)); }), 429);
    EXPECT_EQ(status([&] { (void)runTask(repo->identify(QByteArray(), u"x"_s)); }), 400);

    const Json rows = history(ava);
    ASSERT_EQ(rows.size(), 3u); // the refused calls wrote nothing
    // Rows come newest first, so row 0 is the last successful call, the one that passed its own
    // platform.
    EXPECT_EQ(rows.at(0).at("platform"), "mobile-live");
    // The balance is emptied only after the history has been read, because the calls above need
    // credits.
    test::DevstackMembers::setCredits(*ava, 0, 0);
    EXPECT_EQ(status([&] { (void)runTask(repo->identify(kFrame)); }), 402);
}

TEST_F(VazezE2eTest, PricesInEachMode) {
    const VazezQuote quote = runTask(repo->price(u"Benchmade Bugout"_s));
    EXPECT_EQ(quote.title(), u"Benchmade Bugout"_s);
    EXPECT_TRUE(hasBandData(quote.market));
    EXPECT_TRUE(hasBandData(quote.retail));
    EXPECT_EQ(runTask(repo->price(u"Benchmade Bugout"_s)).market, quote.market); // fixed rules
    const VazezQuote rare = runTask(repo->price(u"Rare Prototype"_s));
    EXPECT_FALSE(rare.market);
    EXPECT_TRUE(hasBandData(rare.asking));
    const VazezQuote resting = runTask(repo->price(u"Bugout #503"_s));
    EXPECT_EQ(resting.source, u"unavailable"_s);
    EXPECT_EQ(resting.message, u"Pricing is resting. Try again soon."_s);
    EXPECT_EQ(status([&] { (void)runTask(repo->price(u"Bugout #402"_s)); }), 402);
    EXPECT_EQ(status([&] { (void)runTask(repo->price(u"Bugout #429"_s)); }), 429);

    const Json rows = history(ava);
    // Three rows from four answered calls: the two equal Bugout prices and the rare one. The
    // "unavailable" answer is not stored, so row 0 is the rare check and row 1 the second Bugout.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(0).at("parsed_brand"), "Rare");
    EXPECT_TRUE(rows.at(0).at("market_median").is_null());
    EXPECT_FALSE(rows.at(1).at("market_median").is_null());

    // A dropped answer is a failure the caller sees; nothing is charged for it.
    members.failNext(*ava, "POST", u"/api/live/prices"_s, 500);
    EXPECT_EQ(status([&] { (void)runTask(repo->price(u"Benchmade Bugout"_s)); }), 500);
    EXPECT_EQ(history(ava).size(), 3u);
}

TEST_F(VazezE2eTest, ResolveReadsTheLinkAndOffersOnlyLoopbackPictures) {
    // The title comes from the last path segment with its dashes turned into spaces.
    const auto resolved =
        runTask(repo->resolveUrl(u"https://shop.example/p/benchmade-bugout?img=http://127.0.0.1:9/a.jpg"_s));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->title, u"benchmade bugout"_s);
    EXPECT_EQ(resolved->imageUrl, u"http://127.0.0.1:9/a.jpg"_s);
    const auto outside =
        runTask(repo->resolveUrl(u"https://shop.example/p/x-y?img=http://example.com/a.jpg"_s));
    ASSERT_TRUE(outside);
    // The refused picture is dropped on its own; the link still counts as resolved.
    EXPECT_FALSE(outside->imageUrl);
    // A page that cannot be read is an empty answer, while a scheme other than the web's is
    // refused with a 400.
    EXPECT_FALSE(runTask(repo->resolveUrl(u"https://elsewhere.example/p/x"_s)));
    EXPECT_EQ(status([&] { (void)runTask(repo->resolveUrl(u"file:///etc/passwd"_s)); }), 400);
}

TEST_F(VazezE2eTest, FiftyOneChecksArePagedSearchedAndOwnerOnly) {
    const QString member = ava->auth().currentSession()->user.id;
    // Two checks share a time stamp across the page boundary: the id breaks the tie.
    test::DevstackMembers::runAsSuperuser(
        "insert into public.live_checks (id, user_id, platform, raw_title, parsed_brand, parsed_model, "
        "created_at) "
        "select gen_random_uuid(), $1::uuid, "
        "case when g % 3 = 0 then 'mobile' when g % 3 = 1 then 'mobile-live' else 'ebay' end, "
        "'lot ' || g, case when g % 10 = 0 then 'Böker' else 'Spyderco' end, 'Para (' || g || ')', "
        "timestamptz '2026-03-01 12:00:00.000001+00' + make_interval(secs => case when g <= 2 then 0 else g "
        "end) "
        "from generate_series(1, 51) g",
        {member.toUtf8()});

    const Json first = history(ava);
    // 51 is a page of 50 plus the extra row that shows there is more.
    ASSERT_EQ(first.size(), 51u);
    const VazezHistoryQuery older = vazezOlderPage({}, first);
    EXPECT_EQ(older.before, toQString(first.at(49).at("created_at").get<std::string>()));
    const Json second = history(ava, older);
    ASSERT_EQ(second.size(), 1u);
    // Neither lost nor repeated: every id comes once over the two pages.
    std::set<std::string> ids;
    // Only the first 50 belong to the page; the extra row must come back as the single row of the
    // second one.
    for (std::size_t i = 0; i < 50; ++i)
        ids.insert(first.at(i).at("id").get<std::string>());
    ids.insert(second.at(0).at("id").get<std::string>());
    EXPECT_EQ(ids.size(), 51u);

    // g = 10, 20, 30, 40 and 50 carry this brand; the match ignores case and the outer spaces.
    EXPECT_EQ(history(ava, {.query = u"  böker "_s}).size(), 5u);
    // The parentheses are matched literally, so "Para (10)" does not count.
    EXPECT_EQ(history(ava, {.query = u"para (1)"_s}).size(), 1u);
    // Quotes, a plus and a backslash must travel through the filter as plain text: no match, but
    // no error either.
    EXPECT_EQ(history(ava, {.query = u"a+b \"q\" \\"_s}).size(), 0u);
    // 17 rows of "mobile" and 17 of "mobile-live", since the mobile filter covers both.
    EXPECT_EQ(history(ava, {.platform = u"mobile"_s}).size(), 34u);
    EXPECT_EQ(history(ava, {.platform = u"ebay"_s}).size(), 17u);
    EXPECT_TRUE(history(ben).empty());
}

} // namespace
} // namespace dadav
