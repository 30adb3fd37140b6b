// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/presence/app_presence.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/async/future.h"
#include "main/window_overrides.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::awaited;
using test::processEventsUntil;
using test::runTask;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

// Runs AppPresence through a real ApiClient against a scripted web server, with a hand-driven
// clock so that retry pauses pass without waiting. Tests script the answers for the presence path,
// start registrations, then check both the returned bool and how many posts the server got. To
// step through a pause, a test first runs the event loop until the sleep is pending and only then
// advances the clock. The last test reaches the same object through its provider, with a scripted
// backend supplying the session.
const QString kAva = QStringLiteral("ava");
const QString kBen = QStringLiteral("ben");

ScriptedResponse ok() {
    return ScriptedResponse::json(200, R"({"ok":true})");
}

// A refused post (the HTTP client's failures all reach the presence as ApiException). A dropped
// connection is not used: the network layer resends a request whose reused connection closed.
ScriptedResponse refused() {
    return ScriptedResponse::json(502, R"({"error":"bad_gateway"})");
}

// A presence over a scripted web API, with a signed-in member the test sets.
struct PresenceFixture {
    // Declaration order matters: `api` reads the server's address, and `presence` takes `api` and
    // `clock`, so these must be built first. Destruction runs the other way, the presence before
    // what it uses.
    ScriptedHttpServer site;
    test::ManualClock clock;
    // Both lambdas below capture `this` and read this field when they are called, so a test signs
    // a member in or out by assigning it. The fixture must therefore stay where it was built.
    std::optional<QString> member = kAva;
    std::shared_ptr<ApiClient> api =
        std::make_shared<ApiClient>(site.url().toString(), [this]() -> ApiSession {
            if (!member)
                return {};
            return {.userId = member, .accessToken = QStringLiteral("token-") + *member};
        });
    AppPresence presence{api, [this] { return member; }, appPresencePlatform(), clock};

    [[nodiscard]] int posts() const { return static_cast<int>(site.requestsTo(kAppSeenPath).size()); }
    // Runs the event loop until the registration waits before its next try.
    void waitForRetryPause() {
        ASSERT_TRUE(processEventsUntil([this] { return clock.pendingSleeps() == 1; }, 5s));
    }
};

TEST(AppPresence, RegistersOncePerMemberWithThePlatformAndTheMembersToken) {
    PresenceFixture f;
    f.site.on("POST", kAppSeenPath, ok());

    // Two calls at once share one post and its answer.
    const SharedFuture<bool> first = share(f.presence.ensureRegistered());
    // Started before the event loop is run for the first call, so that registration is still open
    // and can be joined.
    const SharedFuture<bool> second = share(f.presence.ensureRegistered());
    EXPECT_TRUE(runTask(awaited(first)));
    EXPECT_TRUE(runTask(awaited(second)));
    ASSERT_EQ(f.posts(), 1);
    const test::RecordedRequest& post = f.site.last();
    EXPECT_EQ(post.jsonBody(), Json::parse(R"({"platform":"windows"})"));
    EXPECT_EQ(post.header("Authorization"), "Bearer token-ava");

    // Known for this member: no request, unless forced.
    EXPECT_TRUE(runTask(f.presence.ensureRegistered()));
    EXPECT_EQ(f.posts(), 1);
    EXPECT_TRUE(runTask(f.presence.ensureRegistered(true)));
    EXPECT_EQ(f.posts(), 2);

    // Another member registers for themselves.
    f.member = kBen;
    // The record known for Ava does not count for Ben, so this posts without `force`.
    EXPECT_TRUE(runTask(f.presence.ensureRegistered()));
    EXPECT_EQ(f.posts(), 3);
    EXPECT_EQ(f.site.last().header("Authorization"), "Bearer token-ben");
}

TEST(AppPresence, NoMemberOrNoPlatformAnswersFalseWithoutARequest) {
    PresenceFixture f;
    f.site.on("POST", kAppSeenPath, ok());
    f.member.reset();
    EXPECT_FALSE(runTask(f.presence.ensureRegistered()));

    // The member here is always signed in, which leaves the missing platform as the only reason
    // for false.
    AppPresence noPlatform(
        f.api, [] { return std::optional<QString>(kAva); }, std::nullopt, f.clock);
    EXPECT_FALSE(runTask(noPlatform.ensureRegistered()));
    // Both presences post through the same client, so this one count covers them both.
    EXPECT_EQ(f.posts(), 0);
}

TEST(AppPresence, RetriesFiveSecondsApartAndSucceedsOnTheThirdTry) {
    PresenceFixture f;
    // Answers are used in the order they are queued: 502, then 503, then the lasting success.
    f.site.onceThen("POST", kAppSeenPath, refused());
    f.site.onceThen("POST", kAppSeenPath, ScriptedResponse::json(503, R"({"error":"busy"})"));
    f.site.on("POST", kAppSeenPath, ok());

    const SharedFuture<bool> registration = share(f.presence.ensureRegistered());
    f.waitForRetryPause();
    EXPECT_EQ(f.posts(), 1);
    // 4999 ms of the 5000 ms pause: a try that came too early would show up as a second post once
    // the events are drained.
    f.clock.advance(AppPresence::kRetryDelay - 1ms);
    test::drainEvents();
    EXPECT_EQ(f.posts(), 1);
    f.clock.advance(1ms);
    f.waitForRetryPause();
    EXPECT_EQ(f.posts(), 2);
    f.clock.advance(AppPresence::kRetryDelay);
    EXPECT_TRUE(runTask(awaited(registration)));
    EXPECT_EQ(f.posts(), 3);

    // A success on a late try is remembered just like one on the first.
    EXPECT_TRUE(runTask(f.presence.ensureRegistered()));
    EXPECT_EQ(f.posts(), 3);
}

// Answers that are not {"ok": true} count as failed tries: after three, false, and the next call
// starts again from the first try.
TEST(AppPresence, AnAnswerWithoutOkTrueIsAFailedTry) {
    // All sent with status 200, so only the body can make the try fail: `ok` missing, false, a
    // string instead of a boolean, no object at all, and text that does not parse.
    for (const QByteArray& body :
         {QByteArray(R"({})"), QByteArray(R"({"ok":false})"), QByteArray(R"({"ok":"true"})"),
          QByteArray(R"([true])"), QByteArray("not json")}) {
        SCOPED_TRACE(body.toStdString());
        PresenceFixture f;
        f.site.on("POST", kAppSeenPath, ScriptedResponse::json(200, body));

        const SharedFuture<bool> registration = share(f.presence.ensureRegistered());
        // Three tries have two pauses between them; no pause follows the last, so waiting for a
        // third would time out.
        for (int pause = 0; pause < AppPresence::kTries - 1; ++pause) {
            f.waitForRetryPause();
            f.clock.advance(AppPresence::kRetryDelay);
        }
        EXPECT_FALSE(runTask(awaited(registration)));
        EXPECT_EQ(f.posts(), AppPresence::kTries);

        f.site.on("POST", kAppSeenPath, ok());
        EXPECT_TRUE(runTask(f.presence.ensureRegistered()));
        // 3 failed posts + 1 = 4: a failed registration is not remembered, and the new call
        // succeeds at its first try.
        EXPECT_EQ(f.posts(), AppPresence::kTries + 1);
    }
}

TEST(AppPresence, AMemberChangeCancelsThePostUnderWayAndRegistersTheNewMember) {
    PresenceFixture f;
    ScriptedResponse slow = ok();
    slow.delay = 10s; // never reached: the post is cancelled first
    f.site.onceThen("POST", kAppSeenPath, slow);
    f.site.on("POST", kAppSeenPath, ok());

    const SharedFuture<bool> forAva = share(f.presence.ensureRegistered());
    // The member may change only after Ava's post has reached the server, otherwise no post would
    // be under way to cancel.
    ASSERT_TRUE(processEventsUntil([&] { return f.posts() == 1; }, 5s));
    f.member = kBen;
    EXPECT_TRUE(runTask(f.presence.ensureRegistered()));
    // Ava's call ends at once, without success and without another try.
    EXPECT_FALSE(runTask(awaited(forAva), 2s));
    EXPECT_EQ(f.posts(), 2);
    EXPECT_EQ(f.site.last().header("Authorization"), "Bearer token-ben");
    // The cancelled post must not be taken for a failed try, which would leave a retry pause
    // pending.
    EXPECT_EQ(f.clock.pendingSleeps(), 0u);
}

TEST(AppPresence, ASignOutDuringTheRetryPauseEndsWithoutAnotherTry) {
    PresenceFixture f;
    f.site.onceThen("POST", kAppSeenPath, refused());
    f.site.on("POST", kAppSeenPath, ok());

    const SharedFuture<bool> registration = share(f.presence.ensureRegistered());
    f.waitForRetryPause();
    // Nothing tells the presence about the sign-out; it has to read the member again when the
    // pause ends.
    f.member.reset();
    f.clock.advance(AppPresence::kRetryDelay);
    EXPECT_FALSE(runTask(awaited(registration)));
    EXPECT_EQ(f.posts(), 1);

    // Signed in again: a fresh registration, not the old member's state.
    f.member = kAva;
    EXPECT_TRUE(runTask(f.presence.ensureRegistered()));
    EXPECT_EQ(f.posts(), 2);
}

TEST(AppPresenceProvider, PostsForTheSessionsMemberAndDisposingCancelsThePost) {
    test::ScriptedBackend backend;
    ScriptedHttpServer site;
    ScriptedResponse slow = ok();
    slow.delay = 10s;
    // The first post succeeds at once and later ones hang, so the forced registration is still
    // open when the container is disposed.
    site.onceThen("POST", kAppSeenPath, ok());
    site.on("POST", kAppSeenPath, slow);
    auto container = WindowOverrides().backend(backend.client).apiSiteUrl(site.url().toString()).container();

    const auto presence = container->read(appPresenceProvider);
    EXPECT_TRUE(runTask(presence->ensureRegistered()));
    ASSERT_EQ(site.requestsTo(kAppSeenPath).size(), 1);
    EXPECT_EQ(site.last().header("Authorization"), "Bearer access-1");

    // Without `force` the known record would answer at once and there would be no post to cancel.
    const SharedFuture<bool> forced = share(presence->ensureRegistered(true));
    ASSERT_TRUE(processEventsUntil([&] { return site.requestsTo(kAppSeenPath).size() == 2; }, 5s));
    container->dispose();
    // The limit of 2 s is far below the 10 s delay, so the answer comes from the disposal and not
    // from the server.
    EXPECT_FALSE(runTask(awaited(forced), 2s));
}

} // namespace
} // namespace dadav
