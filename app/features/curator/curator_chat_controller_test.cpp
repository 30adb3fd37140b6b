// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/curator/curator_chat_controller.h"

#include "core/api/api_client.h"
#include "core/platform/haptics.h"
#include "features/credits/credit_state.h"
#include "features/curator/curator_assessment.h"
#include "features/curator/curator_providers.h"
#include "testing/piece_server.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dadav {
namespace {

using test::ScriptedResponse;

const QString kAsk = u"/api/vault/ask"_s;
const QString kProfiles = u"/rest/v1/profiles"_s;

struct ChatFixture {
    ChatFixture() {
        w.backend.server.on("GET", kProfiles, ScriptedResponse::json(200, R"([{"credit_balance":5}])"));
    }
    // Sends and waits until the answer has ended.
    void ask(const QString& text) {
        ASSERT_TRUE(chat.send(text));
        ASSERT_TRUE(test::processEventsUntil([&] { return !chat.busy(); }, 5s));
    }
    [[nodiscard]] Json lastBody() const { return w.site.requestsTo(kAsk).last().jsonBody(); }

    test::ScriptedWindow w;
    CuratorChatController chat{*w.container};
};

TEST(CuratorChat, EachQuestionSendsTheWholeTranscriptBeforeItFailedExchangesIncluded) {
    ChatFixture f;
    f.w.site.onceThen("POST", kAsk, ScriptedResponse::text(200, "Mostly S30V."));
    f.w.site.onceThen("POST", kAsk, ScriptedResponse::json(500, R"({"message":"down"})"));
    f.w.site.on("POST", kAsk, ScriptedResponse::text(200, "Fine."));

    f.ask(u"  Which steel?  "_s);
    EXPECT_EQ(f.lastBody()["history"], Json::array());
    EXPECT_EQ(f.lastBody()["question"], "Which steel?");
    f.ask(u"Why?"_s);
    EXPECT_EQ(
        f.lastBody()["history"],
        Json::parse(
            R"([{"role":"user","content":"Which steel?"},{"role":"assistant","content":"Mostly S30V."}])"));
    EXPECT_EQ(f.chat.transcript().last().content, u"⚠︎ Request failed (500)."_s);
    f.ask(u"Again"_s);
    EXPECT_EQ(f.lastBody()["history"].size(), 4u);
    EXPECT_EQ(f.lastBody()["history"][3]["content"], "⚠︎ Request failed (500).")
        << "the error text goes along";
    EXPECT_EQ(f.chat.transcript().size(), 6);
}

TEST(CuratorChat, RefusalsReadInTheBubbleAndOnlyNoCreditsRaisesTheNotice) {
    ChatFixture f;
    QSignalSpy outOfCredits(&f.chat, &CuratorChatController::outOfCredits);
    const struct {
        int status;
        QString text;
        int notices;
    } cases[] = {
        {429, kCuratorBusyAnswer, 0},
        {402, u"⚠︎ Request failed (402)."_s, 1},
    };
    for (const auto& c : cases) {
        f.w.site.onceThen("POST", kAsk, ScriptedResponse::json(c.status, R"({"message":"not this"})"));
        const qsizetype reads = f.w.backend.server.requestsTo(kProfiles).size();
        f.ask(u"Q"_s);
        EXPECT_EQ(f.chat.transcript().last().content, c.text);
        EXPECT_EQ(outOfCredits.size(), c.notices);
        EXPECT_TRUE(test::processEventsUntil(
            [&] { return f.w.backend.server.requestsTo(kProfiles).size() > reads; }, 5s))
            << "the balance is read again";
    }
}

TEST(CuratorChat, TheTrailerSetsTheBalanceOnlyForTheHolderThatAsked) {
    ChatFixture f;
    (void)f.w.container->read(creditBalanceProvider);
    ASSERT_TRUE(
        test::processEventsUntil([&] { return f.w.container->read(creditBalanceProvider) == 5; }, 5s));
    const qsizetype reads = f.w.backend.server.requestsTo(kProfiles).size();
    f.w.site.onceThen("POST", kAsk, ScriptedResponse::text(200, "Yes\n__DADAV_META__{\"balance\":17}"));
    f.ask(u"Q"_s);
    EXPECT_EQ(f.w.container->read(creditBalanceProvider), 17);
    EXPECT_EQ(f.w.backend.server.requestsTo(kProfiles).size(), reads) << "no read after a normal answer";
    EXPECT_EQ(f.chat.transcript().last().content, u"Yes"_s);

    f.w.site.onceThen("POST", kAsk, ScriptedResponse::text(200, "No meta"));
    f.ask(u"Q2"_s);
    EXPECT_EQ(f.w.container->read(creditBalanceProvider), 17);

    // The member changes while an answer is on its way: the old holder is dead by the time it ends.
    ScriptedResponse late = ScriptedResponse::text(200, "Late\n__DADAV_META__{\"balance\":99}");
    late.delay = 300ms;
    f.w.site.onceThen("POST", kAsk, late);
    ASSERT_TRUE(f.chat.send(u"Q3"_s));
    f.w.backend.server.on(
        "POST", u"/auth/v1/verify"_s,
        ScriptedResponse::json(
            200, f.w.backend.sessionJson({.member = u"22222222-2222-4222-8222-222222222222"_s})));
    (void)test::runTask(f.w.backend.client->auth().verifyEmailOtp(u"b@example.com"_s, u"1"_s));
    (void)f.w.container->read(creditBalanceProvider);
    ASSERT_TRUE(test::processEventsUntil([&] { return !f.chat.busy(); }, 5s));
    EXPECT_NE(f.w.container->read(creditBalanceProvider), 99);
}

TEST(CuratorChat, BlankInputSendsNothingAndTheScopeChipCountsLabels) {
    ChatFixture f;
    EXPECT_FALSE(f.chat.send(u"   "_s));
    EXPECT_TRUE(f.w.site.requestsTo(kAsk).isEmpty());
    EXPECT_FALSE(f.chat.canStartNewChat());
    EXPECT_EQ(f.chat.scopeChipText(), u"All items"_s);
    EXPECT_FALSE(f.chat.scopeHighlighted());
    f.chat.setScope(u"sv1"_s, u"Safe queens"_s);
    f.chat.toggleLabel(u"l1"_s);
    EXPECT_EQ(f.chat.scopeChipText(), u"Safe queens · 1 label"_s);
    f.chat.toggleLabel(u"l2"_s);
    EXPECT_EQ(f.chat.scopeChipText(), u"Safe queens · 2 labels"_s);
    f.w.site.on("POST", kAsk, ScriptedResponse::text(200, "Ok"));
    f.ask(u"Q"_s);
    EXPECT_EQ(f.lastBody()["subVault"], "sv1");
    EXPECT_EQ(f.lastBody()["labelIds"], Json::parse(R"(["l1","l2"])"));
    EXPECT_TRUE(f.chat.canStartNewChat());
    f.chat.newChat();
    EXPECT_TRUE(f.chat.transcript().isEmpty());
    EXPECT_EQ(f.chat.scopeChipText(), u"Safe queens · 2 labels"_s) << "the choices stay";
}

TEST(CuratorChat, ClosingTheChatWhileAnAnswerStreamsEndsTheExchange) {
    test::PieceServer server;
    server.script(200, {"First ", "second ", "third"});
    test::ScriptedBackend backend;
    TempDir dir;
    auto api = std::make_shared<ApiClient>(server.url().toString(), [] { return ApiSession{}; });
    auto container =
        test::windowContainer(backend, dir)
            .with(overrideWithValue(curatorRepositoryProvider,
                                    std::make_shared<CuratorRepository>(api, backend.client, nullptr)))
            .container();
    auto chat = std::make_unique<CuratorChatController>(*container);
    ASSERT_TRUE(chat->send(u"Tell me"_s));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return chat->transcript().last().content == u"First "_s; }, 5s));
    chat.reset();
    server.sendNext(); // the next piece finds nobody listening
    EXPECT_TRUE(test::processEventsUntil([&] { return server.clientGone(); }, 5s));
}

TEST(CuratorAssessmentView, ScoresClampForTheBarAndTextsComeAsStored) {
    const AssessmentView empty = assessmentView(Json::parse(R"({"summary":null})"));
    EXPECT_EQ(empty.overall, 0);
    ASSERT_EQ(empty.bars.size(), 7);
    EXPECT_EQ(empty.bars[4], (AssessmentBar{u"Value density"_s, 0, 0}));
    EXPECT_EQ(empty.summary, std::nullopt);
    EXPECT_EQ(empty.weaknesses, std::nullopt);

    const AssessmentView view = assessmentView(Json::parse(R"({
        "scores":{"overall":7.46,"steel_quality":12,"rarity":null},
        "summary":"Solid.","highlights":[{"label":"Range","why":null}],
        "weaknesses":"Few customs",
        "recommendations":[{"action":"Add a fixed blade","dimension":"value_density","rationale":"Balance."},
                           {"action":"Oil pivots","rationale":"Care."}]})"));
    EXPECT_EQ(assessmentScore(view.overall), u"7.5"_s);
    EXPECT_EQ(view.bars[0], (AssessmentBar{u"Steel quality"_s, 12, 1.0}));
    EXPECT_EQ(assessmentScore(view.bars[0].score), u"12.0"_s);
    EXPECT_EQ(view.highlights, (QList<AssessmentCard>{{u"Range"_s, QString()}}));
    EXPECT_EQ(view.weaknesses, u"Few customs"_s) << "a single text, without a bullet";
    EXPECT_EQ(view.recommendations[0].title, u"Add a fixed blade  ·  Value Density"_s);
    EXPECT_EQ(view.recommendations[1].title, u"Oil pivots  ·  —"_s);
    EXPECT_EQ(assessmentView(Json::parse(R"({"weaknesses":["a",2]})")).weaknesses, u"• a\n• 2"_s);
}

} // namespace
} // namespace dadav
