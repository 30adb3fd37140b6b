// SPDX-License-Identifier: GPL-3.0-or-later
// The curator, the credit balance and the hardness lookup against the running local backend.
#include "core/api/api_exception.h"
#include "features/credits/credit_state.h"
#include "features/curator/curator_providers.h"
#include "features/curator/curator_repository.h"
#include "features/hardness/hardness_card_content.h"
#include "features/hardness/hardness_repository.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::runTask;

QCoro::Task<QList<AskChunk>> allChunks(QCoro::AsyncGenerator<AskChunk> stream) {
    QList<AskChunk> chunks;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        chunks.push_back(*it);
        co_await ++it;
    }
    co_return chunks;
}

class CuratorE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("curator");
        container = window(client);
    }
    std::unique_ptr<ProviderContainer> window(std::shared_ptr<BackendClient> backend) {
        return test::devstackWindow(std::move(backend), dir).container();
    }
    [[nodiscard]] CuratorRepository& curator() { return *container->read(curatorRepositoryProvider); }
    [[nodiscard]] std::optional<int> balance() {
        runTask(container->notifier(creditBalanceProvider).refresh());
        return container->read(creditBalanceProvider);
    }

    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(CuratorE2eTest, TheTrailerBalanceIsTheStoredOneAfterTheChargeAndNoCreditsGive402) {
    test::DevstackMembers::setCredits(*client, 12.7, 30);
    EXPECT_EQ(balance(), 42) << "both columns, whole credits";

    const QList<AskChunk> chunks = runTask(allChunks(curator().ask({.question = u"What do I own?"_s})));
    ASSERT_GE(chunks.size(), 2);
    const AskChunk& last = chunks.last();
    EXPECT_TRUE(last.done);
    EXPECT_EQ(last.answer, u"There is nothing in this scope yet — add an item and ask again."_s)
        << "the character split across two pieces arrives whole";
    EXPECT_FALSE(last.answer.contains(QChar(QChar::ReplacementCharacter)));
    ASSERT_TRUE(last.balance);
    EXPECT_EQ(last.balance, balance()) << "the trailer reports what is stored after the charge";
    EXPECT_EQ(*last.balance, 41);

    test::DevstackMembers::setCredits(*client, 0, std::nullopt);
    try {
        (void)runTask(allChunks(curator().ask({.question = u"Again?"_s})));
        ADD_FAILURE() << "no credits left";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 402);
        EXPECT_EQ(e.error(), u"request_failed"_s) << "the streamed refusal is not decoded";
    }
    try {
        (void)runTask(curator().assess());
        ADD_FAILURE() << "no credits left";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 402);
        EXPECT_EQ(e.error(), u"insufficient_credits"_s);
    }
    EXPECT_EQ(balance(), 0);
}

TEST_F(CuratorE2eTest, AnAssessmentIsStoredForItsOwnerAloneAndAnItemIsValuedOnlyForItsOwner) {
    test::DevstackMembers::setCredits(*client, 20, std::nullopt);
    EXPECT_EQ(runTask(test::awaited(container->future(latestAssessmentProvider))), std::nullopt);
    const Json answer = runTask(curator().assess());
    EXPECT_EQ(answer.value("ok", false), true);
    container->invalidate(latestAssessmentProvider);
    const std::optional<Json> row = runTask(test::awaited(container->future(latestAssessmentProvider)));
    ASSERT_TRUE(row);
    EXPECT_TRUE((*row)["scores"].is_object());
    EXPECT_TRUE((*row)["scores"].contains("overall"));
    EXPECT_EQ(balance(), 15);

    auto other = members.signIn("curator-other");
    auto otherWindow = window(other);
    EXPECT_EQ(runTask(test::awaited(otherWindow->future(latestAssessmentProvider))), std::nullopt)
        << "another member reads no one else's assessment";

    auto insert = client->from(u"knives"_s);
    insert.insert(Json{{"brand", "Spyderco"}, {"model", "Para 3"}, {"retail_price", 200}}).select(u"id"_s);
    const Json inserted = runTask(insert.execute()).data;
    const QString id = toQString(inserted.front()["id"].get<std::string>());
    const Json valued = runTask(curator().valueKnife(id));
    EXPECT_EQ(valued["value"], Json(180));
    EXPECT_EQ(balance(), 14);

    test::DevstackMembers::setCredits(*other, 5, std::nullopt);
    try {
        (void)runTask(otherWindow->read(curatorRepositoryProvider)->valueKnife(id));
        ADD_FAILURE() << "another member's item";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 404);
    }
}

TEST_F(CuratorE2eTest, TheHardnessLookupAnswersMeasuredSteelsWithTheirCredit) {
    const auto repository = container->read(hardnessRepositoryProvider);
    const std::optional<Json> measured = runTask(repository->lookup({.steel = u"CPM S30V"_s}));
    ASSERT_TRUE(measured);
    EXPECT_TRUE((*measured)["credit"].is_object());
    EXPECT_EQ((*measured)["stats"]["n"], Json(24));
    const std::optional<Json> unknown = runTask(repository->lookup({.steel = u"Unobtainium"_s}));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE((*unknown)["matches"].empty());
}

// What the member reads names the steel as the rest of the app does, never by its stored key.
TEST_F(CuratorE2eTest, AnswersAndTestedHardnessNameTheSteelNotItsKey) {
    test::DevstackMembers::setCredits(*client, 5, std::nullopt);
    auto insert = client->from(u"knives"_s);
    insert.insert(Json{{"brand", "Buck"}, {"model", "110"}, {"blade_steel", "420hc"}}).select(u"id"_s);
    (void)runTask(insert.execute());
    const QList<AskChunk> chunks = runTask(allChunks(curator().ask({.question = u"Which steel?"_s})));
    ASSERT_FALSE(chunks.isEmpty());
    EXPECT_TRUE(chunks.last().answer.endsWith(u"the steel seen most is 420HC."_s))
        << chunks.last().answer.toStdString();

    // The steel matrix asks by the table's key.
    const auto repository = container->read(hardnessRepositoryProvider);
    const HardnessCardContent card =
        hardnessCardContent(runTask(repository->lookup({.steel = u"magnacut"_s})), false);
    ASSERT_EQ(card.matches.size(), 1);
    EXPECT_TRUE(card.matches[0].line.endsWith(u" \u00B7 CPM MagnaCut"_s))
        << card.matches[0].line.toStdString();
}

} // namespace
} // namespace dadav
