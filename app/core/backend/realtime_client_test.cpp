// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/realtime_client.h"

#include "core/backend/backend_errors.h"
#include "testing/run_task.h"
#include "testing/scripted_websocket_server.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using dadav::test::processEventsUntil;
using dadav::test::runTask;

namespace dadav {
namespace {

class RealtimeTest : public ::testing::Test {
protected:
    std::unique_ptr<RealtimeClient> makeClient() {
        BackendConfig config;
        config.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(ws.url().port()));
        config.anonKey = QStringLiteral("anon-key");
        RealtimeOptions options;
        options.heartbeatInterval = 100ms;
        options.reconnectDelays = {50ms};
        options.joinTimeout = 2s;
        return std::make_unique<RealtimeClient>(config, options);
    }
    test::ScriptedWebSocketServer ws;
    QObject context;
};

TEST_F(RealtimeTest, JoinSpeaksTheChannelProtocol) {
    auto client = makeClient();
    auto room = client->channel(QStringLiteral("room-1"));
    runTask(room->subscribe());
    EXPECT_EQ(room->state(), RealtimeChannel::State::Joined);
    ASSERT_EQ(ws.requestUrls().size(), 1);
    EXPECT_EQ(ws.requestUrls()[0].path(), QStringLiteral("/realtime/v1/websocket"));
    EXPECT_EQ(ws.requestUrls()[0].query(), QStringLiteral("apikey=anon-key&vsn=1.0.0"));
    const auto joins = ws.receivedEvents(QStringLiteral("phx_join"));
    ASSERT_EQ(joins.size(), 1);
    const Json& join = joins[0];
    EXPECT_EQ(join["topic"], "realtime:room-1");
    EXPECT_EQ(join["ref"], join["join_ref"]);
    EXPECT_EQ(join["payload"],
              Json::parse(R"({"config":{"broadcast":{"ack":false,"self":false},"presence":{"key":""},)"
                          R"("postgres_changes":[],"private":false},"access_token":"anon-key"})"));
}

TEST_F(RealtimeTest, ARefusedJoinFailsTheSubscription) {
    ws.setJoinReply([](const Json&) {
        return Json{{"status", "error"}, {"response", {{"reason", "unauthorized"}}}};
    });
    auto client = makeClient();
    try {
        runTask(client->channel(QStringLiteral("room"))->subscribe());
        FAIL() << "no exception";
    } catch (const RealtimeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("unauthorized"));
    }
}

TEST_F(RealtimeTest, TwoClientsExchangeBroadcastsByEventName) {
    ws.setRelayBroadcasts(true);
    auto a = makeClient();
    auto b = makeClient();
    auto roomA = a->channel(QStringLiteral("studio"));
    auto roomB = b->channel(QStringLiteral("studio"));
    std::vector<Json> atA, atB;
    roomA->onBroadcast(QStringLiteral("pick"), &context, [&](const Json& p) { atA.push_back(p); });
    roomB->onBroadcast(QStringLiteral("pick"), &context, [&](const Json& p) { atB.push_back(p); });
    roomB->onBroadcast(QStringLiteral("other"), &context, [&](const Json& p) { atB.push_back(p); });
    roomA->sendBroadcast(QStringLiteral("pick"), Json{{"n", 1}}); // waits for the join
    runTask(roomA->subscribe());
    runTask(roomB->subscribe());
    roomA->sendBroadcast(QStringLiteral("pick"), Json{{"n", 2}});
    ASSERT_TRUE(processEventsUntil([&] { return !atB.empty(); }, 3s));
    EXPECT_EQ(atB, (std::vector<Json>{Json{{"n", 2}}}));
    EXPECT_TRUE(atA.empty());
    const auto sent = ws.receivedEvents(QStringLiteral("broadcast"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["payload"], Json::parse(R"({"type":"broadcast","event":"pick","payload":{"n":1}})"));
}

TEST_F(RealtimeTest, ReconnectsRejoinsAndFollowsTheAccessToken) {
    auto client = makeClient();
    auto room = client->channel(QStringLiteral("room"));
    runTask(room->subscribe());
    client->setAccessToken(QStringLiteral("member-token"));
    ASSERT_TRUE(
        processEventsUntil([&] { return !ws.receivedEvents(QStringLiteral("access_token")).isEmpty(); }, 3s));
    const Json update = ws.receivedEvents(QStringLiteral("access_token"))[0];
    EXPECT_EQ(update["topic"], "realtime:room");
    EXPECT_EQ(update["payload"], Json({{"access_token", "member-token"}}));

    ASSERT_TRUE(
        processEventsUntil([&] { return !ws.receivedEvents(QStringLiteral("heartbeat")).isEmpty(); }, 3s));
    EXPECT_EQ(ws.receivedEvents(QStringLiteral("heartbeat"))[0]["topic"], "phoenix");

    ws.dropAll();
    ASSERT_TRUE(
        processEventsUntil([&] { return ws.receivedEvents(QStringLiteral("phx_join")).size() == 2; }, 3s));
    EXPECT_EQ(ws.requestUrls().size(), 2);
    EXPECT_EQ(ws.receivedEvents(QStringLiteral("phx_join"))[1]["payload"]["access_token"], "member-token");
    ASSERT_TRUE(processEventsUntil([&] { return room->state() == RealtimeChannel::State::Joined; }, 3s));

    // A heartbeat left unanswered means a dead connection.
    ws.setAnswerHeartbeats(false);
    ASSERT_TRUE(processEventsUntil([&] { return ws.requestUrls().size() == 3; }, 3s));

    room->unsubscribe();
    ASSERT_TRUE(
        processEventsUntil([&] { return !ws.receivedEvents(QStringLiteral("phx_leave")).isEmpty(); }, 3s));
}

} // namespace
} // namespace dadav
