// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/session_providers.h"

#include "core/backend/session_store.h"
#include "core/backend/supabase_init.h"
#include "core/errors/errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

using dadav::test::drainEvents;
using dadav::test::processEventsUntil;
using dadav::test::runTask;
using dadav::test::ScriptedResponse;

namespace dadav {
namespace {

const QString kStoredSessionKey = QStringLiteral("sb-127-auth-token");

// A window's start: the client initSupabase made over the scripted server's configuration and
// store, put in the window's container.
class SessionStateTest : public ::testing::Test {
protected:
    BackendConfig config() { return backend.config(); } // renewal off: initSupabase turns it on

    QByteArray sessionJson(const char* access, const char* refresh, std::int64_t expiresIn) {
        return backend.sessionJson({.member = QStringLiteral("u-1"),
                                    .accessToken = QString::fromUtf8(access),
                                    .refreshToken = QString::fromUtf8(refresh),
                                    .expiresIn = std::chrono::seconds(expiresIn)});
    }

    void start() {
        events = {};
        users = {};
        client = runTask(initSupabase(config(), store, clock));
        container = std::make_unique<ProviderContainer>(
            std::vector<Override>{overrideWithValue(supabaseProvider, client)});
        // Listeners hear each change once, at the end of the turn it happened in.
        events =
            container->listen(authStateProvider, [this](const auto&, const AsyncValue<AuthStateEvent>& next) {
                if (const auto* e = next.valueOrNull())
                    seen.push_back(*e);
            });
        users = container->listen(currentUserProvider,
                                  [this](const auto&, const std::optional<AuthUser>&) { ++userRuns; });
    }

    [[nodiscard]] std::optional<QString> userId() {
        const auto user = container->read(currentUserProvider);
        return user ? std::optional(user->id) : std::nullopt;
    }

    // Its own client stays unstarted: the one under test is initSupabase's.
    test::ScriptedBackend backend{{.member = {}, .initialize = false}};
    test::ScriptedHttpServer& server = backend.server;
    test::ManualClock& clock = backend.clock;
    std::shared_ptr<InMemorySessionStore> store = backend.store;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<ProviderContainer> container;
    std::vector<AuthStateEvent> seen;
    int userRuns = 0;
    ProviderListener events;
    ProviderListener users;
};

TEST_F(SessionStateTest, AFirstStartYieldsOneInitialEventWithoutASessionAndNoUser) {
    start();
    drainEvents();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].event, AuthChangeEvent::InitialSession);
    EXPECT_FALSE(seen[0].session);
    EXPECT_EQ(userId(), std::nullopt);
    EXPECT_FALSE(container->read(isSignedInProvider));
    EXPECT_TRUE(server.requests().isEmpty());

    // The client is initialised once: a second call publishes nothing.
    runTask(initSupabase(*client));
    drainEvents();
    EXPECT_EQ(seen.size(), 1U);
}

TEST_F(SessionStateTest, AnExpiredStoredSessionSignsInAtOnceAndIsRenewedInTheBackground) {
    store->put(kStoredSessionKey, sessionJson("old-access", "refresh-1", -600));
    server.on("POST", QStringLiteral("/auth/v1/token"),
              ScriptedResponse::json(200, sessionJson("new-access", "refresh-2", 3600)));
    start();

    // Signed in before any answer came back.
    EXPECT_EQ(userId(), QStringLiteral("u-1"));
    drainEvents(1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].event, AuthChangeEvent::InitialSession);
    ASSERT_TRUE(seen[0].session);
    EXPECT_EQ(seen[0].session->accessToken, QStringLiteral("old-access"));
    EXPECT_EQ(userId(), QStringLiteral("u-1"));
    EXPECT_TRUE(container->read(isSignedInProvider));
    const int runsAtStart = userRuns;

    ASSERT_TRUE(processEventsUntil([this] { return seen.size() == 2U; }, std::chrono::seconds(5)));
    drainEvents();
    EXPECT_EQ(seen[1].event, AuthChangeEvent::TokenRefreshed);
    EXPECT_EQ(client->auth().currentSession()->accessToken, QStringLiteral("new-access"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
    EXPECT_EQ(server.last().query, QStringLiteral("grant_type=refresh_token"));
    // A renewal re-runs the current user; the member stays signed in.
    EXPECT_GT(userRuns, runsAtStart);
    EXPECT_EQ(userId(), QStringLiteral("u-1"));
    ASSERT_TRUE(store->value(kStoredSessionKey));
    EXPECT_TRUE(store->value(kStoredSessionKey)->contains("new-access"));
}

TEST_F(SessionStateTest, AStoredSessionWhoseRenewalIsRefusedEndsSignedOut) {
    store->put(kStoredSessionKey, sessionJson("old-access", "refresh-1", -600));
    server.on("POST", QStringLiteral("/auth/v1/token"),
              ScriptedResponse::json(
                  400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})"));
    start();
    EXPECT_TRUE(container->read(isSignedInProvider));

    // Changes within one turn reach listeners as the latest one only.
    ASSERT_TRUE(processEventsUntil(
        [this] { return !seen.empty() && seen.back().event == AuthChangeEvent::SignedOut; },
        std::chrono::seconds(5)));
    drainEvents();
    EXPECT_FALSE(container->read(isSignedInProvider));
    EXPECT_EQ(userId(), std::nullopt);
    EXPECT_FALSE(store->value(kStoredSessionKey));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
}

TEST_F(SessionStateTest, AStoredSessionThatCannotBeReadStartsSignedOut) {
    // Broken text, and a session without a refresh token, are not put in place.
    for (const QByteArray& stored : {QByteArray("{not json"), sessionJson("old-access", "", -600)}) {
        seen.clear();
        store = std::make_shared<InMemorySessionStore>();
        store->put(kStoredSessionKey, stored);
        start();
        drainEvents();
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(seen[0].event, AuthChangeEvent::InitialSession);
        EXPECT_FALSE(seen[0].session);
        EXPECT_FALSE(container->read(isSignedInProvider));
        EXPECT_TRUE(server.requests().isEmpty());
    }
}
TEST_F(SessionStateTest, ReturningToTheForegroundRenewsATokenThatFellDueMeanwhile) {
    store->put(kStoredSessionKey, sessionJson("old-access", "refresh-1", 3600));
    server.on("POST", QStringLiteral("/auth/v1/token"),
              ScriptedResponse::json(200, sessionJson("new-access", "refresh-2", 7200)));
    start();
    drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());

    // The machine slept: the wall clock moved on, the client's timers did not.
    clock.setNow(clock.nowUtc() + std::chrono::seconds(3590));
    onAppResumed(*client);
    ASSERT_TRUE(
        processEventsUntil([this] { return client->auth().currentSession()->accessToken == u"new-access"; },
                           std::chrono::seconds(5)));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
    EXPECT_TRUE(container->read(isSignedInProvider));
}

TEST_F(SessionStateTest, ReadingTheClientWithoutStartUpsOverrideIsAClearError) {
    ProviderContainer bare;
    EXPECT_THROW((void)bare.read(supabaseProvider), StateError);
}

TEST_F(SessionStateTest, AMissingBackendConfigurationIsRefused) {
    BackendConfig noKey = config();
    noKey.anonKey.clear();
    BackendConfig noHost = config();
    noHost.url = QUrl(QStringLiteral("file:///tmp/x"));
    for (const auto& c : {noKey, noHost, BackendConfig{}})
        EXPECT_THROW((void)runTask(initSupabase(c, store, clock)), BackendNotConfiguredError);
}

} // namespace
} // namespace dadav
