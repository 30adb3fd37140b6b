// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/curator/curator_repository.h"

#include "core/api/api_client.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "features/curator/curator_providers.h"
#include "testing/piece_server.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::PieceServer;
using test::runTask;
using test::ScriptedResponse;

// The curator over a piece server, for a member "m1" with the token "t1".
struct StreamFixture {
    PieceServer server;
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(
        server.url().toString(), [] { return ApiSession{.userId = u"m1"_s, .accessToken = u"t1"_s}; });
    CuratorRepository repository{api, nullptr, nullptr};
};

// Every chunk of the stream, asking the server for its next piece after each one.
QCoro::Task<QList<AskChunk>> collect(QCoro::AsyncGenerator<AskChunk> stream, PieceServer& server,
                                     std::shared_ptr<QList<AskChunk>> seen) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        seen->push_back(*it);
        server.sendNext();
        co_await ++it;
    }
    QList<AskChunk> all = *seen; // a copy: the caller reads `seen` too
    co_return all;
}

CuratorQuestion question() {
    return CuratorQuestion{
        .question = u"What is overdue?"_s,
        .high = true,
        .history = {{u"user"_s, u"Hi"_s}, {u"assistant"_s, u"⚠︎ Request failed (500)."_s}},
        .labelIds = {u"l2"_s, u"l1"_s},
        .subVault = u"sv1"_s};
}

TEST(CuratorAsk, NothingIsSentUntilTheStreamIsReadThenPiecesBecomeChunks) {
    StreamFixture f;
    f.server.script(200, {"Steel: M", "\xC3",
                          "\xB6"
                          "ssbauer ",
                          "__DADAV_META__{\"balance\":17}"});
    auto stream = f.repository.ask(question());
    test::drainEvents();
    EXPECT_EQ(f.server.requestCount(), 0) << "the question goes out when the stream is first read";

    const auto seen = std::make_shared<QList<AskChunk>>();
    const QList<AskChunk> chunks = runTask(collect(std::move(stream), f.server, seen));
    QStringList answers;
    for (const AskChunk& c : chunks)
        answers << c.answer;
    EXPECT_EQ(answers, (QStringList{u"Steel: M"_s, u"Steel: M"_s, u"Steel: Mössbauer "_s,
                                    u"Steel: Mössbauer"_s, u"Steel: Mössbauer"_s}));
    EXPECT_EQ(chunks.last(), (AskChunk{.answer = u"Steel: Mössbauer"_s, .done = true, .balance = 17}));
    EXPECT_EQ(f.server.requestCount(), 1);
    EXPECT_TRUE(f.server.lastHead().startsWith("POST /api/vault/ask "));
    EXPECT_EQ(f.server.lastHeader("Accept"), "text/plain");
    EXPECT_EQ(f.server.lastHeader("Authorization"), "Bearer t1");
    EXPECT_EQ(
        f.server.lastBody(),
        R"({"question":"What is overdue?","history":[{"role":"user","content":"Hi"},)"
        R"({"role":"assistant","content":"⚠︎ Request failed (500)."}],"high":true,"subVault":"sv1",)"
        R"("labelIds":["l2","l1"]})");

    EXPECT_EQ(curatorQuestionBody(CuratorQuestion{.question = u"Q"_s}),
              Json::parse(R"({"question":"Q","history":[],"high":false,"subVault":"all"})"))
        << "no label ids, no key";
}

TEST(CuratorAsk, ARefusalIsNotDecodedAndABrokenBodyEndsWithTheNetworkFailure) {
    StreamFixture f;
    f.server.script(402, {R"({"error":"insufficient_credits","message":"No credits."})"});
    auto seen = std::make_shared<QList<AskChunk>>();
    try {
        (void)runTask(collect(f.repository.ask(question()), f.server, seen));
        ADD_FAILURE() << "a refusal fails";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 402);
        EXPECT_EQ(e.error(), u"request_failed"_s);
        EXPECT_EQ(e.message(), u"Request failed (402)."_s);
    }
    EXPECT_TRUE(seen->isEmpty());

    f.server.script(200, {"Partial ", "answer"}, PieceServer::Ending::Drop);
    seen = std::make_shared<QList<AskChunk>>();
    try {
        (void)runTask(collect(f.repository.ask(question()), f.server, seen));
        ADD_FAILURE() << "a broken body fails";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 0);
        EXPECT_EQ(e.error(), u"network"_s);
        EXPECT_FALSE(e.message().isEmpty());
    }
    ASSERT_EQ(seen->size(), 2) << "the chunks before the failure were handed out";
    EXPECT_EQ(seen->last().answer, u"Partial answer"_s);
}

TEST(CuratorAsk, DroppingTheStreamEndsTheExchange) {
    StreamFixture f;
    f.server.script(200, {"One ", "two ", "three"});
    {
        auto stream = f.repository.ask(question());
        const auto first = [](QCoro::AsyncGenerator<AskChunk>& s) -> QCoro::Task<QString> {
            auto it = co_await s.begin();
            co_return it == s.end() ? QString() : (*it).answer;
        };
        EXPECT_EQ(runTask(first(stream)), u"One "_s);
    }
    EXPECT_TRUE(test::processEventsUntil([&] { return f.server.clientGone(); }, 5s));
}

TEST(CuratorCalls, AssessSendsHighFalseAndValuingMarksTheMembersCopiesStale) {
    test::ScriptedWindow w;
    const auto repository = w.container->read(curatorRepositoryProvider);
    w.site.on("POST", u"/api/vault/assess"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    EXPECT_EQ(runTask(repository->assess()), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"high":false})"));
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");

    const QString member = test::kScriptedMember;
    w.container->read(preferencesProvider)->setBool(offlineAccessPreferenceKeyFor(member), true);
    auto cache = w.container->read(offlineCacheStoreProvider);
    const QStringList keys{u"vault:knife:a/b"_s, u"vault:list:archived=0:sold=0"_s,
                           u"vault:portfolio-summary"_s, u"vault:knife:other"_s};
    for (const QString& key : keys)
        (void)runTask(cache->writeJson(member, key, Json::object()));
    const auto stale = [&](const QString& key) {
        const auto entry = runTask(cache->readJson(member, key));
        return entry && entry->fetchedAt == Timestamp::unixEpoch();
    };

    w.site.on("POST", u"/api/knives/a/b/value"_s, ScriptedResponse::json(500, R"({"message":"down"})"));
    EXPECT_THROW((void)runTask(repository->valueKnife(u"a/b"_s)), ApiException);
    EXPECT_FALSE(stale(keys[0])) << "a failed valuation marks nothing";

    w.site.on("POST", u"/api/knives/a/b/value"_s, ScriptedResponse::json(200, R"({"value":120})"));
    EXPECT_EQ(runTask(repository->valueKnife(u"a/b"_s)), Json::parse(R"({"value":120})"));
    EXPECT_EQ(w.site.last().path, u"/api/knives/a/b/value"_s);
    // The id stays one path segment: a "?" in it starts no query.
    w.site.on("POST", u"/api/knives/x?y/value"_s, ScriptedResponse::json(200, R"({})"));
    (void)runTask(repository->valueKnife(u"x?y"_s));
    EXPECT_TRUE(w.site.last().query.isEmpty());
    EXPECT_EQ(w.site.last().body, QByteArray());
    EXPECT_TRUE(stale(keys[0]) && stale(keys[1]) && stale(keys[2]));
    EXPECT_FALSE(stale(keys[3]));

    w.site.on("POST", u"/api/vault/assess"_s, ScriptedResponse::json(200, R"([1])"));
    EXPECT_THROW((void)runTask(repository->assess()), JsonFormatError) << "an answer that is no object";
}

TEST(CuratorCalls, AValuationThatEndsAfterSignOutAnswersAndMarksNothing) {
    test::ScriptedWindow w;
    const QString member = test::kScriptedMember;
    w.container->read(preferencesProvider)->setBool(offlineAccessPreferenceKeyFor(member), true);
    auto cache = w.container->read(offlineCacheStoreProvider);
    (void)runTask(cache->writeJson(member, u"vault:portfolio-summary"_s, Json::object()));
    ScriptedResponse late = ScriptedResponse::json(200, R"({"value":1})");
    late.delay = 200ms;
    w.site.on("POST", u"/api/knives/k1/value"_s, late);
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));

    std::optional<Json> answer;
    const auto value = [&]() -> QCoro::Task<void> {
        answer = co_await w.container->read(curatorRepositoryProvider)->valueKnife(u"k1"_s);
    };
    auto running = value();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return !w.site.requestsTo(u"/api/knives/k1/value"_s).isEmpty(); }, 5s));
    runTask(w.backend.client->auth().signOut());
    ASSERT_TRUE(test::processEventsUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_EQ(*answer, Json::parse(R"({"value":1})"));
    const auto entry = runTask(cache->readJson(member, u"vault:portfolio-summary"_s));
    EXPECT_TRUE(!entry || entry->fetchedAt != Timestamp::unixEpoch()) << "nothing is marked for nobody";
}

} // namespace
} // namespace dadav
