// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/auth_client.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/pkce.h"
#include "core/backend/session_store.h"
#include "core/http/http_errors.h"
#include "core/http/http_request.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using dadav::test::processEventsUntil;
using dadav::test::runTask;
using dadav::test::ScriptedResponse;

namespace dadav {
namespace {

// Drives the auth side of a BackendClient against a scripted HTTP server, an in-memory session
// store and a clock that moves only when told, and checks which events are published, what is sent
// and what is stored. Usually a test fills the store and scripts the answers, then calls start(),
// which subscribes and runs initialize(); later calls go through runTask(). Background renewals
// are awaited by watching `events` grow. Two tests depart from this: one builds a separate backend
// for each table row, the other seeds a session instead of initializing.
const QString kSessionKey = QStringLiteral("sb-127-auth-token");
const QString kVerifierKey = QStringLiteral("sb-127-auth-token-code-verifier");

// A client of the scripted server that the test starts itself, after filling the store and
// listening, with automatic renewal on as in the app.
class AuthTest : public ::testing::Test {
protected:
    BackendConfig config() { return backend.config(); }

    // Serves both as a scripted answer and as a stored session. The lifetime counts from the
    // moment of this call, not from the delivery of the answer, so an answer meant for later must
    // add the time the clock will have moved. A negative lifetime gives a session that has already
    // expired.
    QByteArray sessionJson(const char* access, const char* refresh, std::int64_t expiresIn = 3600) {
        return backend.sessionJson({.member = QStringLiteral("u-1"),
                                    .accessToken = QString::fromUtf8(access),
                                    .refreshToken = QString::fromUtf8(refresh),
                                    .expiresIn = std::chrono::seconds(expiresIn),
                                    .user = {{"email", "collector@example.com"},
                                             {"phone", ""},
                                             {"user_metadata", {{"display_name", "Sam"}}},
                                             {"app_metadata", Json::object()}}});
    }

    // Subscribes before initialize(), so `events` holds the history from the initial event on. A
    // stored session has to be in place before this call, because initialize() reads it.
    std::shared_ptr<BackendClient> start() {
        subscription = backend.client->auth().authStateStream().subscribe(
            [this](const AuthStateEvent& e) { events.push_back(e); });
        runTask(backend.client->auth().initialize());
        return backend.client;
    }

    // Drops the sessions, so that one comparison covers both the kinds of the events and their
    // order.
    std::vector<AuthChangeEvent> kinds() const {
        std::vector<AuthChangeEvent> out;
        for (const auto& e : events)
            out.push_back(e.event);
        return out;
    }

    // Reads what was persisted, not what the client holds in memory. A missing session and a
    // missing member both give an empty result.
    QByteArray storedField(const char* member) {
        const auto stored = store.value(kSessionKey);
        return stored ? QByteArray::fromStdString(parseJson(*stored).value(member, std::string()))
                      : QByteArray();
    }

    // Initialization is off here because start() does it, once the test has prepared the store and
    // is listening.
    test::ScriptedBackend backend{{.member = {}, .autoRefreshToken = true, .initialize = false}};
    // This reference and the two after it point into `backend`, which must stay declared above
    // them: members are initialized in the order of declaration.
    test::ScriptedHttpServer& server = backend.server;
    InMemorySessionStore& store = *backend.store;
    test::ManualClock& clock = backend.clock;
    std::vector<AuthStateEvent> events;
    // Declared after `events`, so it is destroyed before the vector its callback appends to.
    ValueStream<AuthStateEvent>::Subscription subscription;
};

// An empty store still yields an event, whose session is empty. The late subscriber is given the
// current state during subscribe() itself, without a turn of the event loop, and none of this
// needs a request.
TEST_F(AuthTest, AFirstStartPublishesOneInitialEventWithoutASessionAndALateListenerGetsIt) {
    auto client = start();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].event, AuthChangeEvent::InitialSession);
    EXPECT_FALSE(events[0].session);
    std::vector<AuthStateEvent> late;
    auto sub =
        client->auth().authStateStream().subscribe([&](const AuthStateEvent& e) { late.push_back(e); });
    ASSERT_EQ(late.size(), 1U);
    EXPECT_EQ(late[0].event, AuthChangeEvent::InitialSession);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Follows a sign-in through both steps: the request for a code, which leaves a verifier in the
// store, and the verification, whose answer becomes the session.
TEST_F(AuthTest, EmailCodeUsesPkceAndVerifySignsInAndStoresTheSession) {
    server.on("POST", QStringLiteral("/auth/v1/otp"), ScriptedResponse::json(200, "{}"));
    server.on("POST", QStringLiteral("/auth/v1/verify"),
              ScriptedResponse::json(200, sessionJson("access-1", "refresh-1")));
    auto client = start();

    runTask(client->auth().signInWithEmailOtp(
        QStringLiteral("collector@example.com"),
        {.emailRedirectTo = QUrl(QStringLiteral("dadav://login-callback"))}));
    auto r = server.last();
    EXPECT_EQ(r.query, QStringLiteral("redirect_to=dadav%3A%2F%2Flogin-callback"));
    EXPECT_EQ(r.header("apikey"), "anon-key");
    // With no session the bearer token is the anonymous key. After the verification below only
    // this header changes; `apikey` keeps the anonymous key.
    EXPECT_EQ(r.header("Authorization"), "Bearer anon-key");
    const auto verifier = store.value(kVerifierKey);
    ASSERT_TRUE(verifier);
    // 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 bits a
    // character, rounded up.
    EXPECT_EQ(verifier->size(), 43);
    // Only the challenge computed from the verifier travels here. The verifier itself stays in the
    // store until a sign-in link is exchanged.
    EXPECT_EQ(parseJson(r.body), Json({{"email", "collector@example.com"},
                                       {"data", Json::object()},
                                       {"create_user", true},
                                       {"code_challenge", pkce::challengeOf(*verifier).toStdString()},
                                       {"code_challenge_method", "s256"}}));

    const AuthSession session = runTask(
        client->auth().verifyEmailOtp(QStringLiteral("collector@example.com"), QStringLiteral("123456")));
    EXPECT_EQ(server.last().body, R"({"email":"collector@example.com","token":"123456","type":"email"})");
    EXPECT_EQ(session.user.id, QStringLiteral("u-1"));
    EXPECT_EQ(session.user.userMetadata["display_name"], "Sam");
    EXPECT_EQ(kinds(), (std::vector{AuthChangeEvent::InitialSession, AuthChangeEvent::SignedIn}));
    EXPECT_EQ(storedField("access_token"), "access-1");
    EXPECT_EQ(storedField("refresh_token"), "refresh-1");

    // From now on table requests carry the member's token.
    server.on("GET", QStringLiteral("/rest/v1/knives"), ScriptedResponse::json(200, "[]"));
    runTask(client->from(QStringLiteral("knives")).select().execute());
    EXPECT_EQ(server.last().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(server.last().header("apikey"), "anon-key");
}

// A phone sign-in sends no code challenge, unlike the one by e-mail. The refused verification must
// surface as an AuthException and leave no session behind.
TEST_F(AuthTest, PhoneCodeAndARefusedVerification) {
    server.on("POST", QStringLiteral("/auth/v1/otp"), ScriptedResponse::json(200, "{}"));
    server.on("POST", QStringLiteral("/auth/v1/verify"),
              ScriptedResponse::json(
                  403, R"({"code":403,"error_code":"otp_expired","msg":"Token has expired or is invalid"})"));
    auto client = start();
    runTask(client->auth().signInWithPhoneOtp(QStringLiteral("+15551234567")));
    // Compared as bytes, so the order of the members counts as well as their values.
    EXPECT_EQ(server.last().body, R"({"phone":"+15551234567","data":{},"create_user":true,"channel":"sms"})");
    try {
        runTask(client->auth().verifyPhoneOtp(QStringLiteral("+15551234567"), QStringLiteral("000000")));
        FAIL() << "no exception";
    } catch (const AuthException& e) {
        EXPECT_EQ(e.status(), 403);
        // The answer holds two codes: the numeric `code` repeats the HTTP status, while code()
        // comes from `error_code`. The text comes from `msg`.
        EXPECT_EQ(e.code(), QStringLiteral("otp_expired"));
        EXPECT_EQ(e.message(), QStringLiteral("Token has expired or is invalid"));
    }
    EXPECT_EQ(server.last().body, R"({"phone":"+15551234567","token":"000000","type":"sms"})");
    EXPECT_FALSE(client->auth().currentSession());
}

TEST_F(AuthTest, ASignInLinkCountsOnlyWithThisDevicesVerifierAndNeverReplacesASession) {
    server.on("POST", QStringLiteral("/auth/v1/otp"), ScriptedResponse::json(200, "{}"));
    server.on("POST", QStringLiteral("/auth/v1/token"),
              ScriptedResponse::json(200, sessionJson("access-1", "refresh-1")));
    auto client = start();
    const QUrl link(QStringLiteral("dadav://login-callback?code=abc-123"));

    EXPECT_FALSE(runTask(client->auth().handleSignInLink(link))); // no sign-in was started here
    // Tokens placed directly in a link are ignored. A link can only bring a code, which is worth
    // nothing without the stored verifier.
    EXPECT_FALSE(runTask(client->auth().handleSignInLink(
        QUrl(QStringLiteral("dadav://login-callback#access_token=stolen&refresh_token=stolen")))));
    EXPECT_TRUE(server.requests().isEmpty());

    runTask(client->auth().signInWithEmailOtp(QStringLiteral("collector@example.com")));
    // Copied now, because the successful exchange below removes the verifier from the store.
    const QByteArray verifier = *store.value(kVerifierKey);
    EXPECT_TRUE(runTask(client->auth().handleSignInLink(link)));
    const auto& r = server.last();
    EXPECT_EQ(r.path, QStringLiteral("/auth/v1/token"));
    EXPECT_EQ(r.query, QStringLiteral("grant_type=pkce"));
    EXPECT_EQ(parseJson(r.body), Json({{"auth_code", "abc-123"}, {"code_verifier", verifier.toStdString()}}));
    // A verifier serves one exchange. Were it kept, a later link could be tried against it.
    EXPECT_FALSE(store.value(kVerifierKey));
    EXPECT_EQ(events.back().event, AuthChangeEvent::SignedIn);

    // By now a session exists and the verifier is used up. Another link must return false without
    // any request, which the emptied record makes visible.
    server.clearRequests();
    EXPECT_FALSE(
        runTask(client->auth().handleSignInLink(QUrl(QStringLiteral("dadav://login-callback?code=other")))));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthTest, TheTokenIsRenewedBeforeItExpiresAndARefusedRenewalSignsOut) {
    // Expires at 3600 s on the manual clock, so its renewal is due at 3540 s.
    store.put(kSessionKey, sessionJson("access-1", "refresh-1", 3600));
    // The renewed session lasts an hour from the renewal (at 3540 s), not from now.
    server.onceThen("POST", QStringLiteral("/auth/v1/token"),
                    ScriptedResponse::json(200, sessionJson("access-2", "refresh-2", 3540 + 3600)));
    // Answers given with onceThen() for the same route are used up in order: the first renewal
    // gets access-2, the second gets this refusal.
    server.onceThen("POST", QStringLiteral("/auth/v1/token"),
                    ScriptedResponse::json(
                        400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})"));
    auto client = start();
    EXPECT_EQ(kinds(), (std::vector{AuthChangeEvent::InitialSession}));
    ASSERT_TRUE(events[0].session);

    // At 3539 s the session has 61 s left and nothing is sent. One second more leaves exactly 60
    // s, which already counts as within the margin.
    clock.advance(3539s);
    test::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty()); // not yet within the minute before expiry
    clock.advance(1s);
    // The renewal runs in the background, so the test turns the event loop until its event
    // arrives. The 5 s limit the wait; they do not move the manual clock.
    ASSERT_TRUE(processEventsUntil([&] { return events.size() == 2; }, 5s));
    EXPECT_EQ(server.last().query, QStringLiteral("grant_type=refresh_token"));
    EXPECT_EQ(server.last().body, R"({"refresh_token":"refresh-1"})");
    EXPECT_EQ(events[1].event, AuthChangeEvent::TokenRefreshed);
    EXPECT_EQ(storedField("access_token"), "access-2");

    // The renewed session expires at 3540 + 3600 = 7140 s, so the next renewal is due at 7080 s,
    // which is 3540 s after the first.
    clock.advance(3540s);
    ASSERT_TRUE(processEventsUntil([&] { return events.size() == 3; }, 5s));
    EXPECT_EQ(events[2].event, AuthChangeEvent::SignedOut);
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_FALSE(store.value(kSessionKey));
}

// A backend that no longer takes the session's token (restarted under a new signing secret): the
// first refusal renews the session and sends the request again; what cannot be mended ends the
// session on this device, as a refused renewal does.
TEST_F(AuthTest, ATokenTheTablesRefuseIsRenewedOnceOrTheSessionEnds) {
    struct Case {
        const char* name;
        ScriptedResponse renewal;
        // Whether the table route accepts access-2; access-1 is refused in each case.
        bool renewedTokenAccepted;
        // Whether the session survives the request, both in memory and in the store.
        bool signedIn;
        // How often the table request goes out: once when the renewal brings no new token, twice
        // when the request is repeated with one.
        int tableRequests;
    };
    const ScriptedResponse renewed = ScriptedResponse::json(200, sessionJson("access-2", "refresh-2"));
    // The second and fourth rows differ only in how the renewal fails. A 400 means the refresh
    // token is no good and ends the session; a 503 says nothing about the token, so the session
    // stays and the caller just gets the 401.
    const std::vector<Case> cases = {
        {"renewed, then answered", renewed, true, true, 2},
        {"the renewal is refused",
         ScriptedResponse::json(400, R"({"error":"refresh_token_not_found","msg":"Invalid Refresh Token"})"),
         true, false, 1},
        {"the renewed token is refused too", renewed, false, false, 2},
        {"the renewal meets a passing fault", ScriptedResponse::json(503, R"({"msg":"unavailable"})"), true,
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend for each row, so that no request, event or stored session carries over
        // from the one before.
        test::ScriptedBackend scripted{{.member = {}, .initialize = false}};
        scripted.store->put(kSessionKey, scripted.sessionJson({.accessToken = QStringLiteral("access-1"),
                                                               .refreshToken = QStringLiteral("refresh-1")}));
        scripted.server.on("POST", QStringLiteral("/auth/v1/token"), c.renewal);
        // The handler holds a reference to `c`, which stays valid because `cases` outlives the
        // backend of this round.
        scripted.server.on("GET", QStringLiteral("/rest/v1/knives"), [&c](const test::RecordedRequest& r) {
            if (r.header("Authorization") == "Bearer access-2" && c.renewedTokenAccepted)
                return ScriptedResponse::json(200, R"([{"id":"k1"}])");
            return ScriptedResponse::json(
                401, R"({"code":"PGRST301","details":null,"hint":null,"message":"JWT expired or invalid"})");
        });
        std::vector<AuthChangeEvent> seen;
        const auto listening = scripted.client->auth().authStateStream().subscribe(
            [&seen](const AuthStateEvent& e) { seen.push_back(e.event); });
        runTask(scripted.client->auth().initialize());

        bool answered = false;
        try {
            answered =
                runTask(scripted.client->from(QStringLiteral("knives")).select().execute()).data.size() == 1;
        } catch (const PostgrestException& e) {
            EXPECT_EQ(e.status(), 401);
        }
        // Only the first row is answered. The request count is needed in the condition because the
        // 503 row also stays signed in with `renewedTokenAccepted` true, yet sends its table
        // request only once.
        EXPECT_EQ(answered, c.signedIn && c.renewedTokenAccepted && c.tableRequests == 2);
        EXPECT_EQ(scripted.client->auth().currentSession().has_value(), c.signedIn);
        EXPECT_EQ(scripted.store->value(kSessionKey).has_value(), c.signedIn);
        // A session that ends is announced exactly once, and one that survives is never reported
        // as signed out.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), AuthChangeEvent::SignedOut), c.signedIn ? 0 : 1);
        EXPECT_EQ(scripted.server.requestsTo(QStringLiteral("/rest/v1/knives")).size(), c.tableRequests);
        // One renewal in each row: neither a second 401 from the table nor a failed renewal leads
        // to another attempt.
        EXPECT_EQ(scripted.server.requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
    }
}

TEST_F(AuthTest, ARefusedSessionThatCannotBeRenewedEndsAndACallersOwnTokenIsLeftAlone) {
    server.on("GET", QStringLiteral("/rest/v1/knives"),
              ScriptedResponse::json(401, R"({"code":"PGRST301","message":"JWT expired or invalid"})"));
    // Taken without start(), as seedSession() supplies the session here in place of initialize().
    auto client = backend.client;
    subscription =
        client->auth().authStateStream().subscribe([this](const AuthStateEvent& e) { events.push_back(e); });
    // A client acting for a member from a session without a refresh token.
    Json seeded = parseJson(sessionJson("access-1", "refresh-1"));
    // AuthSession::toJson() also writes null for an empty refresh token, and fromJson() accepts it
    // when `refreshable` is false.
    seeded["refresh_token"] = nullptr;
    runTask(client->auth().seedSession(seeded));

    auto own = client->from(QStringLiteral("knives")).select();
    HttpRequest request;
    request.url = QUrl(QStringLiteral("/rest/v1/knives"));
    // A header set by the caller replaces the one sendAuthorized() would add. The 401 then
    // concerns the caller's token, so it is returned as it is and the session stays.
    request.headers.set("Authorization", "Bearer someone-elses");
    // Accepting every status lets the 401 come back as a response that can be checked.
    request.acceptStatus = [](int) { return true; };
    EXPECT_EQ(runTask(client->sendAuthorized(std::move(request))).status, 401);
    EXPECT_TRUE(client->auth().currentSession());

    // This time the session's own token is refused. Without a refresh token there is nothing to
    // renew with, so the session ends and the token route is never called.
    EXPECT_THROW((void)runTask(own.execute()), PostgrestException);
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_EQ(kinds().back(), AuthChangeEvent::SignedOut);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/auth/v1/token")).isEmpty());
}

TEST_F(AuthTest, AnExpiredStoredSessionIsSignedInAtOnceAndRenewedInTheBackground) {
    // The negative lifetime puts the expiry a minute in the past.
    store.put(kSessionKey, sessionJson("old", "refresh-1", -60));
    server.on("POST", QStringLiteral("/auth/v1/token"),
              ScriptedResponse::json(200, sessionJson("fresh", "refresh-2")));
    auto client = start();
    // At least one, not exactly one, since the background renewal may have finished before start()
    // returns.
    ASSERT_GE(events.size(), 1U);
    EXPECT_EQ(events[0].event, AuthChangeEvent::InitialSession);
    EXPECT_EQ(events[0].session->accessToken, QStringLiteral("old"));
    ASSERT_TRUE(processEventsUntil([&] { return events.size() >= 2; }, 5s));
    EXPECT_EQ(events[1].event, AuthChangeEvent::TokenRefreshed);
    EXPECT_EQ(client->auth().currentSession()->accessToken, QStringLiteral("fresh"));
    // Gives a second renewal the chance to show up before the requests are counted.
    test::drainEvents();
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/token")).size(), 1); // one renewal, shared
}

// The e-mail code is asked for only once the store holds the verifier: a secret store held up by its
// own prompt holds the sign-in, and the client says so.
TEST_F(AuthTest, AnEmailCodeWaitsForTheStoreWhichSaysThatItWaits) {
    server.on("POST", QStringLiteral("/auth/v1/otp"), ScriptedResponse::json(200, "{}"));
    auto client = start();
    std::vector<bool> waiting;
    auto watch = client->auth().storeWaitingStream().subscribe([&](bool w) { waiting.push_back(w); });

    // Held only after start(), so that reading the session at the beginning is not held up.
    store.holdOperations();
    // The task starts running here and stops at the store. It is kept without being awaited, so
    // the test can look at the state in between.
    auto send = client->auth().signInWithEmailOtp(QStringLiteral("collector@example.com"));
    clock.advance(SessionStore::kWaitingAfter);
    // The first false is the current value, delivered on subscribing; true follows once the store
    // has been busy for `kWaitingAfter`.
    EXPECT_EQ(waiting, (std::vector<bool>{false, true}));
    test::drainEvents();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/auth/v1/otp")).isEmpty());

    store.releaseOperations();
    // A task can be moved but not copied. Finishing it sends the request and takes the waiting
    // flag back to false.
    runTask(std::move(send));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/auth/v1/otp")).size(), 1);
    EXPECT_EQ(waiting, (std::vector<bool>{false, true, false}));
}

// Text that cannot be parsed must not make initialize() fail: the client starts as if nothing had
// been stored, with the usual single event.
TEST_F(AuthTest, AnUnreadableStoredSessionStartsSignedOut) {
    store.put(kSessionKey, "{not json");
    auto client = start();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_FALSE(events[0].session);
}

TEST_F(AuthTest, MetadataUpdateAndSignOut) {
    store.put(kSessionKey, sessionJson("access-1", "refresh-1"));
    // The answer is a bare user object without tokens. The session takes over the new user and
    // stays signed in.
    server.on("PUT", QStringLiteral("/auth/v1/user"),
              ScriptedResponse::json(
                  200, R"({"id":"u-1","is_anonymous":false,"user_metadata":{"display_name":"Kim"}})"));
    // Once: a sign-out is never sent again by the network layer.
    server.onceThen("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse{.dropConnection = true});
    // A repeated global sign-out would get this answer instead of the dropped connection. The
    // local sign-out at the end gets it too, and there a 401 is no error.
    server.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::json(401, R"({"msg":"expired"})"));
    auto client = start();

    const AuthUser user = runTask(client->auth().updateUserMetadata(Json{{"display_name", "Kim"}}));
    EXPECT_EQ(user.userMetadata["display_name"], "Kim");
    EXPECT_EQ(server.last().body, R"({"data":{"display_name":"Kim"}})");
    EXPECT_EQ(server.last().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(events.back().event, AuthChangeEvent::UserUpdated);
    EXPECT_EQ(events.back().session->user.userMetadata["display_name"], "Kim");

    // A global sign-out that cannot reach the service still ends this device's session, and says so.
    EXPECT_THROW(runTask(client->auth().signOut(SignOutScope::Global)), HttpException);
    EXPECT_EQ(server.last().query, QStringLiteral("scope=global"));
    // The request still carries the member's token, so the token has to be read before the session
    // is dropped.
    EXPECT_EQ(server.last().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(events.back().event, AuthChangeEvent::SignedOut);
    EXPECT_FALSE(store.value(kSessionKey));

    // An expired session signs out locally without complaint.
    store.put(kSessionKey, sessionJson("access-9", "refresh-9"));
    // A second client over the same store picks up the session just put there; the first one has
    // already signed out and does not read it again.
    auto second = std::make_unique<BackendClient>(config(), store, clock);
    runTask(second->auth().initialize());
    // Without an argument the scope is local, as the query below shows.
    runTask(second->auth().signOut());
    EXPECT_EQ(server.last().query, QStringLiteral("scope=local"));
    EXPECT_FALSE(second->auth().currentSession());
}

TEST_F(AuthTest, NoLogLineCarriesATokenAnAddressOrANumber) {
    // Static because a message handler is a plain function pointer, so the lambda cannot capture
    // anything. It is cleared for the case that the test runs more than once in a process.
    static QStringList lines;
    lines.clear();
    // Turns on every level of the `dadav` categories, so that lines which are normally silent are
    // checked too.
    QLoggingCategory::setFilterRules(QStringLiteral("dadav.*=true"));
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { lines << message; });

    server.on("POST", QStringLiteral("/auth/v1/otp"), ScriptedResponse::json(200, "{}"));
    server.on("POST", QStringLiteral("/auth/v1/verify"),
              ScriptedResponse::json(200, sessionJson("eyJhbGc.eyJzdWI.sig1", "refresh-secret")));
    server.on("POST", QStringLiteral("/auth/v1/token"),
              ScriptedResponse::json(400, R"({"error":"invalid_grant"})"));
    server.on("GET", QStringLiteral("/rest/v1/profiles"), ScriptedResponse::json(200, "[]"));
    {
        auto client = start();
        runTask(client->auth().signInWithEmailOtp(
            QStringLiteral("collector@example.com"),
            {.emailRedirectTo = QUrl(QStringLiteral("dadav://login-callback"))}));
        runTask(client->auth().signInWithPhoneOtp(QStringLiteral("+15551234567")));
        runTask(
            client->auth().verifyEmailOtp(QStringLiteral("collector@example.com"), QStringLiteral("654321")));
        // Filtering by address puts it into the request's query, where a logged URL would reveal
        // it.
        runTask(client->from(QStringLiteral("profiles"))
                    .select()
                    .eq(QStringLiteral("email"), QStringLiteral("collector@example.com"))
                    .execute());
        // The refused renewal brings the lines written on failure into the check.
        EXPECT_THROW(runTask(client->auth().refreshSession()), AuthException);
    }
    // Put back before the assertions, since a failing ASSERT leaves the test at once and would
    // keep the handler installed.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // With no lines at all, the checks below would pass without showing anything.
    ASSERT_FALSE(lines.isEmpty());
    const QString all = lines.join(u'\n');
    // Parts are searched for where a part would already give the value away: the number without
    // its country code, and only the first piece of the access token.
    for (const char* secret :
         {"collector@example.com", "5551234567", "eyJhbGc", "refresh-secret", "654321", "anon-key"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(secret))) << secret << "\n" << all.toStdString();
}

} // namespace
} // namespace dadav
