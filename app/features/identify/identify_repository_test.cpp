// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's two follow-up calls against a scripted web API, and the wording of failures.
#include "features/identify/identify_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_errors.h"
#include "core/http/http_errors.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs the repository's two follow-up calls through a real ApiClient against an HTTP server
// scripted inside the test, so that both the request bodies and the way answers turn into
// exceptions are checked. A test scripts a route first, runs the coroutine to its end with
// runTask, and then looks at the last recorded request or at the status that was thrown. The
// wording checks at the end hand exceptions straight to identifyErrorMessage and need no server.
class IdentifyRepositoryTest : public ::testing::Test {
protected:
    test::ScriptedHttpServer web;
    // Stands between `web` and `repo` because members are initialised in this order: the client
    // needs the server's address, and the repository needs the client.
    std::shared_ptr<ApiClient> api =
        std::make_shared<ApiClient>(web.url().toString(), [] { return ApiSession{}; });
    IdentifyRepository repo{api};

    // The status of the failure of a cover permission call, or -1 when it succeeded.
    int syncStatus(bool consent) {
        // Only an ApiException is turned into a status. Another kind of exception leaves the
        // helper and fails the test, so it cannot pass for a refusal.
        try {
            test::runTask(
                repo.syncCoverContribution(u"k1"_s, consent, u"2026-03-01T10:00:00.123456+00:00"_s));
            return -1;
        } catch (const ApiException& e) {
            return e.status();
        }
    }
};

TEST_F(IdentifyRepositoryTest, SpecVotesPostTheItemAndIgnoreTheAnswer) {
    web.on("POST", u"/api/catalog/spec-votes"_s, test::ScriptedResponse::json(200, "[1,2]"));
    test::runTask(repo.submitSpecVotes(u"k1"_s));
    EXPECT_EQ(web.last().jsonBody(), Json::parse(R"({"knife_id":"k1"})"));

    web.on("POST", u"/api/catalog/spec-votes"_s,
           test::ScriptedResponse::json(500, R"({"error":"boom","message":"Votes are down."})"));
    EXPECT_THROW(test::runTask(repo.submitSpecVotes(u"k1"_s)), ApiException);
}

TEST_F(IdentifyRepositoryTest, CoverPermissionCountsOnlyWhenTheAnswerConfirmsWhatWasAsked) {
    struct Case {
        const char* answer;
        bool consent;
        int status; // -1: confirmed
    };
    // Each row is answered with HTTP 200, so a 503 here comes from the check of the body and not
    // from the server. The first two rows confirm a yes and a no. The others fail through a flag
    // that contradicts the request, an "ok" that is text, a time that is unreadable or absent, or
    // a body that is no object.
    const Case cases[] = {
        {R"({"ok":true,"consent":true,"contributed":true,"updated_at":"2026-03-01T10:00:01.5Z"})", true, -1},
        {R"({"ok":true,"consent":false,"contributed":false,"updated_at":"2026-03-01T10:00:01Z"})", false, -1},
        {R"({"ok":true,"consent":true,"contributed":false,"updated_at":"2026-03-01T10:00:01Z"})", true, 503},
        {R"({"ok":true,"consent":false,"contributed":false,"updated_at":"2026-03-01T10:00:01Z"})", true, 503},
        {R"({"ok":"true","consent":true,"contributed":true,"updated_at":"2026-03-01T10:00:01Z"})", true, 503},
        {R"({"ok":true,"consent":true,"contributed":true,"updated_at":"yesterday"})", true, 503},
        {R"({"ok":true,"consent":true,"contributed":true})", true, 503},
        {R"([true])", true, 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        web.on("POST", u"/api/vault/contribute-image"_s, test::ScriptedResponse::json(200, c.answer));
        EXPECT_EQ(syncStatus(c.consent), c.status);
    }
    // The last row asked with consent true, and that is the request seen here. The expected time
    // must go out with its microseconds and offset unchanged.
    EXPECT_EQ(
        web.last().jsonBody(),
        Json::parse(
            R"({"knife_id":"k1","consent":true,"expected_updated_at":"2026-03-01T10:00:00.123456+00:00"})"));
    // A refusal keeps its status: 409 tells the editor that the item changed.
    web.on("POST", u"/api/vault/contribute-image"_s,
           test::ScriptedResponse::json(409, R"({"error":"stale","message":"This item changed."})"));
    EXPECT_EQ(syncStatus(true), 409);
}

TEST(IdentifyErrorMessage, TransportFailuresFirstThenOwnTextsThenTheFallback) {
    const QString offline = u"Couldn't connect. Check your connection and try again."_s;
    const QString fallback = u"Something went wrong."_s;
    // The parameter is `auto` so that make_exception_ptr stores the error under its own type; a
    // common base type would slice it and the kinds could not be told apart.
    const auto of = [&](auto error) {
        return identifyErrorMessage(std::make_exception_ptr(error), fallback);
    };
    // Status 0 counts as no answer at all, so the connection text wins over the exception's own
    // "No answer."
    EXPECT_EQ(of(ApiException(0, u"network"_s, u"No answer."_s)), offline);
    EXPECT_EQ(of(HttpSocketException(1, u"refused"_s)), offline);
    EXPECT_EQ(of(HttpTimeoutException(HttpTimeoutException::Phase::Receive)), offline);
    EXPECT_EQ(of(StorageException(u"lost"_s, 0, u"SocketException"_s)), offline);
    EXPECT_EQ(of(ApiException(402, u"credits"_s, u"You're out of credits."_s)), u"You're out of credits."_s);
    EXPECT_EQ(of(StorageException(u"Object not found"_s, 404, u"404"_s)), u"Object not found"_s);
    EXPECT_EQ(of(u"A plain sentence."_s), u"A plain sentence."_s);
    // The text of a plain standard exception is not shown to the user; it gives the fallback, as a
    // null pointer does.
    EXPECT_EQ(of(std::runtime_error("internal")), fallback);
    EXPECT_EQ(identifyErrorMessage(nullptr, fallback), fallback);
}

} // namespace
} // namespace dadav
