// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/backend_reachability.h"

#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/platform/connectivity_providers.h"
#include "testing/fake_connectivity.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::drainEvents;
using test::ManualClock;
using test::runTask;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

// A reachability on a manual clock whose probes the test answers: each probe reports what the
// backend does at that moment.
struct ProbedReachability {
    ProbedReachability() {
        reachability->setProbe([this]() -> QCoro::Task<void> {
            probesAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic()));
            if (backendBack)
                reachability->reportAnswer();
            else
                reachability->reportNoAnswer();
            co_return;
        });
    }
    // Moves the clock a second at a time, so that each probe fires at its own second.
    void advance(std::chrono::seconds by) {
        for (std::chrono::seconds s{0}; s < by; ++s) {
            clock.advance(1s);
            drainEvents();
        }
    }

    ManualClock clock;
    std::shared_ptr<BackendReachability> reachability = std::make_shared<BackendReachability>(clock);
    bool backendBack = false;
    std::vector<std::chrono::seconds> probesAt;
};

TEST(BackendReachabilityTest, SilenceIsProbedWithADoublingGapUpToThirtySecondsUntilAnAnswer) {
    ProbedReachability world;
    std::vector<bool> heard;
    QObject::connect(world.reachability.get(), &BackendReachability::answeringChanged,
                     [&](bool answering) { heard.push_back(answering); });
    EXPECT_TRUE(world.reachability->answering());

    world.reachability->reportNoAnswer();
    world.reachability->reportNoAnswer(); // already silent: no second round of probes
    EXPECT_FALSE(world.reachability->answering());
    world.advance(100s);
    EXPECT_EQ(world.probesAt, (std::vector<std::chrono::seconds>{2s, 6s, 14s, 30s, 60s, 90s}));

    world.backendBack = true;
    world.advance(30s);
    EXPECT_TRUE(world.reachability->answering());
    EXPECT_EQ(world.probesAt.back(), 120s);
    const std::size_t probes = world.probesAt.size();
    world.advance(120s);
    EXPECT_EQ(world.probesAt.size(), probes) << "an answering backend is not probed";
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

TEST(BackendReachabilityTest, AFreshCheckProbesAtOnceAndStartsTheBackOffOver) {
    ProbedReachability world;
    world.reachability->checkNow();
    world.advance(10s);
    EXPECT_TRUE(world.probesAt.empty()) << "an answering backend needs no check";

    world.reachability->reportNoAnswer();
    world.advance(8s); // probes at 12 and 16 seconds, the next one due at 24
    world.reachability->checkNow();
    world.advance(8s);
    EXPECT_EQ(world.probesAt, (std::vector<std::chrono::seconds>{12s, 16s, 18s, 20s, 24s}));

    // An answer from any other exchange ends the probing as well.
    world.reachability->reportAnswer();
    world.advance(60s);
    EXPECT_EQ(world.probesAt.size(), 5U);
}

TEST(BackendReachabilityTest, AQuietBackendIsCheckedOnItsOwnAndFoundSilentWithoutAnyOtherRequest) {
    ProbedReachability world;
    world.backendBack = true;
    world.reachability->setQuietCheck(15s);
    world.advance(14s);
    EXPECT_TRUE(world.probesAt.empty());
    // Traffic that answers moves the check later.
    world.reachability->reportAnswer();
    world.advance(20s);
    EXPECT_EQ(world.probesAt, (std::vector<std::chrono::seconds>{29s}));

    // The backend stops while nothing else is sent: the next check finds it silent, and the back-off
    // takes over from there, with the quiet check out of the way.
    world.backendBack = false;
    world.advance(16s);
    EXPECT_FALSE(world.reachability->answering());
    EXPECT_EQ(world.probesAt, (std::vector<std::chrono::seconds>{29s, 44s, 46s, 50s}));
    EXPECT_EQ(world.clock.pendingSleeps(), 1U);

    // Back again: answering, and checked every 15 seconds of quiet once more.
    world.backendBack = true;
    world.advance(8s);
    ASSERT_TRUE(world.reachability->answering());
    world.advance(31s);
    EXPECT_EQ(world.probesAt, (std::vector<std::chrono::seconds>{29s, 44s, 46s, 50s, 58s, 73s, 88s}));
    EXPECT_EQ(world.clock.pendingSleeps(), 1U);
}

class WatchedTrafficTest : public ::testing::Test {
protected:
    WatchedTrafficTest() {
        HttpClientOptions options;
        options.baseUrl = server.url();
        http = std::make_shared<HttpClient>(options);
        reachability = watchBackendTraffic(http, http->resolve(QUrl(u"/auth/v1/health"_s)), clock);
    }
    void send(const QString& path) {
        try {
            (void)runTask(http->send(HttpRequest::get(QUrl(path))));
        } catch (const HttpException&) {
        }
    }

    ScriptedHttpServer server;
    ManualClock clock;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<BackendReachability> reachability;
};

TEST_F(WatchedTrafficTest, NoAnswerSilencesTheBackendAndAnyAnswerOrProbeAnswerBringsItBack) {
    server.on("GET", u"/rest/v1/knives"_s, ScriptedResponse{.dropConnection = true});
    server.on("GET", u"/rest/v1/busy"_s, ScriptedResponse::json(503, R"({"message":"busy"})"));
    server.on("GET", u"/rest/v1/slow"_s, ScriptedResponse{200, {}, "late", 3s});

    // Another origin's failure says nothing about the backend.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl elsewhere = server.url();
    elsewhere.setPort(closed.serverPort());
    closed.close();
    send(elsewhere.toString());
    EXPECT_TRUE(reachability->answering());

    send(u"/rest/v1/knives"_s);
    EXPECT_FALSE(reachability->answering());
    // A refusal is an answer.
    send(u"/rest/v1/busy"_s);
    EXPECT_TRUE(reachability->answering());
    // A time-out is no answer.
    HttpRequest slow = HttpRequest::get(QUrl(u"/rest/v1/slow"_s));
    slow.receiveTimeout = 100ms;
    EXPECT_THROW((void)runTask(http->send(std::move(slow))), HttpTimeoutException);
    EXPECT_FALSE(reachability->answering());
    send(u"/rest/v1/busy"_s);
    EXPECT_TRUE(reachability->answering());

    // Silent again; the probe's answer (an unscripted 404) brings it back.
    send(u"/rest/v1/knives"_s);
    EXPECT_FALSE(reachability->answering());
    server.setAnswering(false);
    clock.advance(2s);
    // The probe went out, got no answer, and the next one waits on the clock.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return !server.requestsTo(u"/auth/v1/health"_s).isEmpty() && clock.pendingSleeps() == 1; },
        5s));
    EXPECT_FALSE(reachability->answering()) << "a probe without an answer keeps it silent";
    server.setAnswering(true);
    const auto probes = server.requestsTo(u"/auth/v1/health"_s).size();
    clock.advance(4s);
    EXPECT_TRUE(test::processEventsUntil([&] { return reachability->answering(); }, 5s));
    EXPECT_GT(server.requestsTo(u"/auth/v1/health"_s).size(), probes);
}

TEST_F(WatchedTrafficTest, IsOnlineNeedsANetworkInterfaceAndAnAnsweringBackend) {
    auto connectivity = std::make_shared<test::FakeConnectivity>();
    ProviderContainer container(
        {overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(connectivity)),
         overrideWithValue(backendReachabilityProvider, reachability)});
    std::vector<bool> heard;
    auto keep = container.listen(isOnlineProvider, [&](const auto&, bool online) { heard.push_back(online); },
                                 {.fireImmediately = true});
    drainEvents();
    EXPECT_TRUE(container.read(isOnlineProvider));

    server.on("GET", u"/rest/v1/knives"_s, ScriptedResponse{.dropConnection = true});
    // Each change is heard on a turn of its own, so each step waits until it is heard: two changes
    // within one turn would be heard as their last.
    const auto heardAll = [&](std::size_t count) {
        return test::processEventsUntil([&] { return heard.size() >= count; }, 5s);
    };
    send(u"/rest/v1/knives"_s);
    ASSERT_TRUE(heardAll(2));
    EXPECT_FALSE(container.read(isOnlineProvider));

    // Invalidating the connectivity (the shell's Retry, a return to the foreground) probes at once.
    container.invalidate(connectivityResultsProvider);
    ASSERT_TRUE(test::processEventsUntil([&] { return container.read(isOnlineProvider); }, 5s));
    ASSERT_TRUE(heardAll(3));
    EXPECT_EQ(server.requestsTo(u"/auth/v1/health"_s).size(), 1);

    connectivity->report({u"none"_s});
    ASSERT_TRUE(heardAll(4));
    EXPECT_FALSE(container.read(isOnlineProvider));
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
}

TEST_F(WatchedTrafficTest, ABackendThatStopsWhileTheAppIsIdleMakesTheDeviceOfflineOnItsOwn) {
    auto connectivity = std::make_shared<test::FakeConnectivity>();
    ProviderContainer container(
        {overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(connectivity)),
         overrideWithValue(backendReachabilityProvider, reachability)});
    auto keep = container.listen(isOnlineProvider, [](const auto&, bool) {}, {.fireImmediately = true});
    drainEvents();
    ASSERT_TRUE(container.read(isOnlineProvider));

    // A quiet backend that still answers is asked once per quiet spell and stays online; the next
    // check waits on the clock once the answer is in.
    clock.advance(BackendReachability::kQuietCheck);
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return server.requestsTo(u"/auth/v1/health"_s).size() == 1 && clock.pendingSleeps() == 1; },
        5s));
    EXPECT_TRUE(container.read(isOnlineProvider));

    // The backend goes away; the member sends nothing, yet the next check takes the device offline.
    server.setAnswering(false);
    clock.advance(BackendReachability::kQuietCheck);
    ASSERT_TRUE(test::processEventsUntil([&] { return !container.read(isOnlineProvider); }, 5s));
    EXPECT_EQ(server.requests().size(), server.requestsTo(u"/auth/v1/health"_s).size())
        << "only the checks went out";
}

TEST(IsNoAnswerTest, OnlySocketErrorsAndTimeOutsCount) {
    const auto of = [](auto error) { return isNoAnswer(std::make_exception_ptr(error)); };
    EXPECT_TRUE(of(HttpSocketException(1, u"refused"_s)));
    EXPECT_TRUE(of(HttpTimeoutException(HttpTimeoutException::Phase::Connect)));
    EXPECT_FALSE(of(HttpStatusException(503, {}, QUrl())));
    EXPECT_FALSE(of(HttpCancelledException(u"left"_s)));
    EXPECT_FALSE(of(std::runtime_error("other")));
    EXPECT_FALSE(isNoAnswer(nullptr));
}

} // namespace
} // namespace dadav
