// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/home_preference.h"

#include "core/async/future.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;
using namespace std::chrono_literals;

// Tests the home choice from the pure key and path rules up to the repository over a scripted auth
// service. The start-up test drives a manual clock, so the time limit is checked without real
// waiting. The repository tests share a fixture whose session holds "community"; replies naming
// another home show whether a result came from the service or from the session.
const QString kUser = QStringLiteral("/auth/v1/user");

// The key is written out rather than taken from kPreferredHomeKey, so renaming the constant makes
// these tests fail.
Json metadata(const char* home) {
    return Json{{"preferred_home", home}};
}

// Wrong case, stray spaces, an underscore for the hyphen, and values that are not strings must all
// give "vault". The array and the object contain "friends" but are not searched for it.
TEST(HomePreference, OnlyAnExactKeyChoosesAHome) {
    struct Case {
        Json value;
        const char* key;
    };
    const Case cases[] = {
        {"vault", "vault"},
        {"carry-feed", "carry-feed"},
        {"community", "community"},
        {"friends", "friends"},
        {"Friends", "vault"},
        {" friends", "vault"},
        {"friends ", "vault"},
        {"carry_feed", "vault"},
        {"", "vault"},
        {3, "vault"},
        {Json(), "vault"},
        {Json::array({"friends"}), "vault"},
        {Json{{"key", "friends"}}, "vault"},
    };
    for (const Case& c : cases) {
        // Names the JSON value in a failure message, since the cases share the same assertion.
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(preferredHome(c.value), QString::fromUtf8(c.key));
    }
    EXPECT_EQ(preferredHomePath(metadata("carry-feed")), QStringLiteral("/community/carry-feed"));
    EXPECT_EQ(preferredHomePath(metadata("COMMUNITY")), QStringLiteral("/vault"));
    EXPECT_EQ(preferredHomePath(Json::object()), QStringLiteral("/vault"));
    EXPECT_EQ(preferredHomePath(std::nullopt), QStringLiteral("/vault"));
}

// The safety check itself is the route table's (app/routes, with its table of hostile values).
TEST(HomePreference, EntryTakesTheCheckedRequestedPlaceElseTheChosenHome) {
    EXPECT_EQ(entryDestination(QStringLiteral("/case/42?tab=comments#c9"), metadata("friends")),
              QStringLiteral("/case/42?tab=comments#c9"));
    EXPECT_EQ(entryDestination(std::nullopt, metadata("friends")), QStringLiteral("/community/friends"));
    EXPECT_EQ(entryDestination(std::nullopt, std::nullopt), QStringLiteral("/vault"));
}

// Covers a loader that answers, one that throws, and one that never finishes. The fallback says
// "community" and the first loader "friends", so the path tells which one was used.
TEST(HomePreference, StartupWaitsThreeSecondsForTheStoredChoiceThenTakesTheLocalOne) {
    test::ManualClock clock;
    auto fallback = [] { return Json("community"); };

    EXPECT_EQ(runTask(startupHomePath(
                  fallback, []() -> QCoro::Task<Json> { co_return Json("friends"); }, clock)),
              QStringLiteral("/community/friends"));
    EXPECT_EQ(runTask(startupHomePath(
                  fallback, []() -> QCoro::Task<Json> { throw StateError("Your account changed."); }, clock)),
              QStringLiteral("/community"));
    EXPECT_EQ(runTask(startupHomePath([] { return Json("Friends"); },
                                      []() -> QCoro::Task<Json> { throw StateError("down"); }, clock)),
              QStringLiteral("/vault"))
        << "a fallback outside the table reads as the vault";

    // Its future is never completed, so only the clock can end the wait.
    Completer<Json> never;
    std::optional<QString> path;
    // The coroutine reaches its captures through this closure, so the lambda is a named local that
    // outlives the suspended call, not a temporary.
    auto start = [&]() -> QCoro::Task<void> {
        path = co_await startupHomePath(
            fallback, [f = never.future()] { return test::awaited(f); }, clock);
    };
    (void)start();
    test::drainEvents();
    // 2999 ms leaves the wait open; the 1 ms added below reaches the 3000 ms limit and brings the
    // fallback's "community".
    clock.advance(2999ms);
    test::drainEvents();
    EXPECT_EQ(path, std::nullopt) << "still within the bound";
    clock.advance(1ms);
    test::drainEvents();
    EXPECT_EQ(path, QStringLiteral("/community"));
}

class HomePreferenceRepositoryTest : public ::testing::Test {
protected:
    // The session has to be stored before initialize() runs, which is why the backend below is
    // built with initialization off.
    void SetUp() override {
        backend.storeSession({.user = Json{{"user_metadata", metadata("community")}}});
        runTask(backend.client->auth().initialize());
    }

    // A user reply for the scripted service. The default id is the signed-in member's, so it
    // passes load's check on the returned user; another id makes load fail.
    [[nodiscard]] QByteArray user(const char* home, const QString& id = test::kScriptedMember) const {
        return QByteArray::fromStdString(
            Json{{"id", id.toStdString()}, {"user_metadata", metadata(home)}}.dump());
    }

    // Declared before the repository because members are built in this order and the repository
    // takes backend.client.
    test::ScriptedBackend backend{{.initialize = false}};
    HomePreferenceRepository repository{backend.client};
};

// The session says "community", so a result of "friends" can only come from the reply.
TEST_F(HomePreferenceRepositoryTest, LoadReadsTheAuthServiceAfreshForTheSameMemberOnly) {
    backend.server.onceThen("GET", kUser, ScriptedResponse::json(200, user("friends")));
    EXPECT_EQ(runTask(repository.load(test::kScriptedMember)), QStringLiteral("friends"));
    EXPECT_EQ(backend.server.last().header("Authorization"), "Bearer access-1");

    backend.server.onceThen("GET", kUser, ScriptedResponse::json(200, user("Friends")));
    EXPECT_EQ(runTask(repository.load(test::kScriptedMember)), QStringLiteral("vault"));

    // The session still matches here, but the reply carries another id, so load fails after the
    // request.
    backend.server.onceThen("GET", kUser,
                            ScriptedResponse::json(200, user("friends", QStringLiteral("someone-else"))));
    EXPECT_THROW(runTask(repository.load(test::kScriptedMember)), StateError);
    // Asking for another id fails at the first session check, before fetchUser, so the request
    // count must stay the same.
    const qsizetype sent = backend.server.requests().size();
    EXPECT_THROW(runTask(repository.load(QStringLiteral("someone-else"))), StateError);
    EXPECT_EQ(backend.server.requests().size(), sent) << "another member's choice is never asked for";
}

// The first start takes "friends" from the service. The second still gives "community", the
// session's copy, which shows that a start-up load does not overwrite that copy.
TEST_F(HomePreferenceRepositoryTest, StartOpensTheLocallyHeldHomeWhenTheAuthServiceIsUnreachable) {
    backend.server.onceThen("GET", kUser, ScriptedResponse::json(200, user("friends")));
    EXPECT_EQ(runTask(repository.startupPathForSignedIn()), QStringLiteral("/community/friends"));

    backend.faults.failRequests(true);
    EXPECT_EQ(runTask(repository.startupPathForSignedIn()), QStringLiteral("/community"));
}

// Follows the key from the request body to the session's copy, then covers an unknown key and a
// signed-out member.
TEST_F(HomePreferenceRepositoryTest, SaveStoresOneOfTheKeysAndTheSessionSeesItAtOnce) {
    backend.server.on("PUT", kUser, ScriptedResponse::json(200, user("carry-feed")));
    runTask(repository.save(QStringLiteral("carry-feed")));
    EXPECT_EQ(backend.server.last().jsonBody(), Json::parse(R"({"data":{"preferred_home":"carry-feed"}})"));
    // With requests failing, start-up has only the session's copy, so "carry-feed" here proves
    // that the save updated it from "community".
    backend.faults.failRequests(true);
    EXPECT_EQ(runTask(repository.startupPathForSignedIn()), QStringLiteral("/community/carry-feed"));
    backend.faults.failRequests(false);

    // The request body is what counts here: the scripted reply still says "carry-feed", while the
    // key sent must already be "vault".
    runTask(repository.save(QStringLiteral("Friends")));
    EXPECT_EQ(backend.server.last().jsonBody(), Json::parse(R"({"data":{"preferred_home":"vault"}})"));

    // Signed out, save throws, whereas startupPathForSignedIn returns no path instead of failing.
    runTask(backend.client->auth().signOut());
    EXPECT_THROW(runTask(repository.save(QStringLiteral("vault"))), StateError);
    EXPECT_EQ(runTask(repository.startupPathForSignedIn()), std::nullopt);
}

} // namespace
} // namespace dadav
