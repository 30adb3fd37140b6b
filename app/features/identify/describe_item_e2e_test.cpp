// SPDX-License-Identifier: GPL-3.0-or-later
// Describe it against the running local backend: a description naming a known model becomes its
// draft for one credit; one naming nothing known is refused with its reason and costs nothing.
#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "desktop/dictation/desktop_dictation.h"
#include "features/identify/describe_item_controller.h"
#include "testing/devstack_members.h"
#include "testing/fake_speech_recognizer.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives one DescribeItemController through three submits against a real backend, while speech,
// time, navigation and the credit refresh are replaced by local fakes and recorders. SetUp signs a
// member in, binds the repository and has each navigation stored in wentTo and each refresh
// counted in balanceReads. The test compares those records with the balance kept in the member's
// own profile row. Neither recorder is reset between submits, so every expected count runs from
// the start of the test.
class DescribeItemE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_FAIL also returns from SetUp, and GoogleTest skips the test body after a fatal
        // failure here, so the null client is not used.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("describe");
        member = signedInUserId(*client).value_or(QString());
        hub = std::make_unique<SpeechHub>(std::make_unique<test::FakeSpeechRecognizer>(), clock);
        DescribeItemController::Services s;
        useDescribeItemRepository(
            s, std::make_shared<DescribeItemRepository>(test::DevstackMembers::api(client)));
        s.currentUserId = [this] { return signedInUserId(*client); };
        // Only counts the call; the real balance is read separately by credits().
        s.refreshCredits = [this]() -> QCoro::Task<void> {
            ++balanceReads;
            co_return;
        };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        flow = std::make_unique<DescribeItemController>(std::move(s), hub.get());
    }

    // Asks the profile row directly, past the controller, so the check does not depend on what the
    // flow believes. A null balance counts as 0.
    double credits() {
        auto query = client->from(u"profiles"_s).select(u"credit_balance"_s).eq(u"id"_s, member);
        query.single();
        const Json row = test::runTask(query.execute()).data;
        return row.at("credit_balance").is_null() ? 0 : row.at("credit_balance").get<double>();
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    QString member;
    test::ManualClock clock;
    std::unique_ptr<SpeechHub> hub;
    // Holds a raw pointer to hub. Members are destroyed in reverse order, so this one must stay
    // declared below it.
    std::unique_ptr<DescribeItemController> flow;
    std::vector<std::pair<QString, QVariant>> wentTo;
    int balanceReads = 0;
};

TEST_F(DescribeItemE2eTest, AKnownModelIsDraftedAndARefusalGivesTheCreditBack) {
    // Starting from 2 tells the outcomes apart: the draft leaves 1, and a refusal that charged as
    // well would leave 0.
    test::DevstackMembers::setCredits(*client, 2, std::nullopt);
    flow->edit(u"benchmade bugout in s30v, like new, paid 180"_s);
    test::runTask(flow->submit(), std::chrono::seconds(30));
    EXPECT_EQ(flow->errorText(), std::nullopt);
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    EXPECT_EQ(wentTo[0].second.toMap().value(u"model"_s), u"Bugout"_s);
    EXPECT_EQ(credits(), 1);
    EXPECT_EQ(balanceReads, 1);

    flow->edit(u"a shiny folder from a gun show"_s);
    test::runTask(flow->submit(), std::chrono::seconds(30));
    // Still the single entry of the first submit: a refusal must not open the editor.
    EXPECT_EQ(wentTo.size(), 1u);
    ASSERT_TRUE(flow->errorText().has_value());
    EXPECT_FALSE(flow->errorText()->isEmpty());
    EXPECT_EQ(credits(), 1) << "the refused description costs nothing";
    EXPECT_EQ(balanceReads, 1);

    // None left: the web API's refusal, and the balance read again.
    test::DevstackMembers::setCredits(*client, 0, std::nullopt);
    test::runTask(flow->submit(), std::chrono::seconds(30));
    EXPECT_EQ(flow->errorText(), u"You're out of AI credits."_s);
    EXPECT_EQ(balanceReads, 2);
}

} // namespace
} // namespace dadav
