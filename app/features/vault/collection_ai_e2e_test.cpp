// SPDX-License-Identifier: GPL-3.0-or-later
// A value job against the running local backend: 13 pieces in chunks of 6, 6 and 1, charged 2
// credits a piece, and the stop when the credits run out.
#include "features/vault/collection_ai.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "data/knife.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

class CollectionAiE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signInAs(test::DevstackMembers::newEmail("aijob"));
        member = signedInUserId(*client).value_or(QString());
        harness = std::make_unique<test::VaultHarness>(client);
    }

    // `count` new pieces of the member, as the collection list gives them.
    std::vector<Knife> pieces(int count) {
        Json rows = Json::array();
        for (int i = 0; i < count; ++i) {
            Knife k;
            k.brand = u"Batch"_s;
            k.model = QString::number(i);
            Json row = k.toWrite();
            row["user_id"] = member.toStdString();
            rows.push_back(row);
        }
        auto query = client->from(u"knives"_s);
        query.insert(std::move(rows)).select(u"*"_s);
        std::vector<Knife> items;
        for (const Json& row : runTask(query.execute()).data)
            items.push_back(Knife::fromJson(row));
        return items;
    }

    double credits() {
        auto query = client->from(u"profiles"_s).select(u"credit_balance"_s).eq(u"id"_s, member);
        query.single();
        const Json row = runTask(query.execute()).data;
        return row.at("credit_balance").is_null() ? 0 : row.at("credit_balance").get<double>();
    }

    CollectionAiRunner runner() {
        std::shared_ptr<BackendClient> c = client;
        return CollectionAiRunner(
            test::DevstackMembers::api(client), [c] { return signedInUserId(*c); }, harness->sharedOutbox());
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    QString member;
    std::unique_ptr<test::VaultHarness> harness;
};

TEST_F(CollectionAiE2eTest, AValueJobOfThirteenPiecesIsChargedPerPiece) {
    test::DevstackMembers::setCredits(*client, 30, 0);
    const std::vector<Knife> items = pieces(13);
    const CollectionAiPlan plan(CollectionAiAction::valueMissing, false, items, member);
    ASSERT_EQ(plan.knifeIds().size(), 13);
    EXPECT_EQ(plan.maximumCredits(), 26);
    std::vector<CollectionAiProgress> seen;
    CollectionAiRunner job = runner();
    const CollectionAiProgress last = runTask(
        job.run(plan, [&](const CollectionAiProgress& p) { seen.push_back(p); }), std::chrono::seconds(30));
    EXPECT_EQ(last, (CollectionAiProgress{13, 13, 13}));
    EXPECT_EQ(seen, (std::vector<CollectionAiProgress>{{6, 6, 13}, {12, 12, 13}, {13, 13, 13}}));
    EXPECT_EQ(credits(), 4);

    // Valued now: nothing is left for the "missing" action, and a second run values none.
    auto query = client->from(u"knives"_s).select(u"*"_s).eq(u"user_id"_s, member);
    std::vector<Knife> again;
    for (const Json& row : runTask(query.execute()).data)
        again.push_back(Knife::fromJson(row));
    EXPECT_TRUE(
        CollectionAiPlan(CollectionAiAction::valueMissing, false, again, member).knifeIds().isEmpty());
    EXPECT_EQ(CollectionAiPlan(CollectionAiAction::refreshValues, false, again, member).knifeIds().size(),
              13);
}

TEST_F(CollectionAiE2eTest, RunningOutOfCreditsStopsWithPartialResults) {
    test::DevstackMembers::setCredits(*client, 9, 0);
    const std::vector<Knife> items = pieces(13);
    CollectionAiRunner job = runner();
    std::vector<CollectionAiProgress> seen;
    try {
        (void)runTask(job.run(CollectionAiPlan(CollectionAiAction::refreshValues, false, items, member),
                              [&](const CollectionAiProgress& p) { seen.push_back(p); }),
                      std::chrono::seconds(30));
        ADD_FAILURE() << "the job finished";
    } catch (const CollectionAiInterrupted& e) {
        EXPECT_EQ(e.message(), collection_ai_text::kPartialCredits);
    }
    EXPECT_TRUE(seen.empty()) << "the first chunk already ran out";
    EXPECT_EQ(credits(), 1);
    EXPECT_FALSE(job.running());
}

} // namespace
} // namespace dadav
