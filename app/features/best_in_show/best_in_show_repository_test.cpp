// SPDX-License-Identifier: GPL-3.0-or-later
// The contest's reads and actions as they leave the app, the answers that fail them, and what the
// providers keep.
#include "features/best_in_show/best_in_show_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;

// Runs the repository and its providers against two scripted servers, one for the backend and one
// for the web API, and checks what was sent as well as what came back. The repository comes from
// the window's container, so the provider wiring is exercised too. Answers are scripted before the
// call that needs them, and last() is read straight after a call because it reports the latest
// request. The paths are spelled out again here, so changing one in the repository makes a test
// fail.
const QString kCurrent = u"/rest/v1/rpc/photo_contest_current"_s;
const QString kWinners = u"/rest/v1/rpc/photo_contest_winners_list"_s;
const QString kEnter = u"/api/contest/enter"_s;
const QString kVote = u"/api/contest/vote"_s;

// The shared_ptr from read() is gone once this returns, so the reference depends on the container
// still holding the repository. Use it only while `w` lives.
BestInShowRepository& repositoryOf(test::ScriptedWindow& w) {
    return *w.container->read(bestInShowRepositoryProvider);
}

TEST(BestInShowRepository, ReadsTheBallotAndWinnerPagesInTheServersOrder) {
    test::ScriptedWindow w;
    // e2 stands before e1 and 3 votes before 9, so sorting the ballot by id or by most votes would
    // break the index checks below.
    w.backend.server.onceThen("POST", kCurrent, ScriptedResponse::json(200, R"([
        {"entry_id":"e2","votes":3,"is_mine":true},{"entry_id":"e1","votes":9}])"));
    const std::vector<ContestEntry> ballot = runTask(repositoryOf(w).current());
    // A procedure without parameters is still posted with an empty JSON object as its body.
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::object());
    ASSERT_EQ(ballot.size(), 2u);
    EXPECT_EQ(ballot[0].entryId(), u"e2"_s);
    EXPECT_TRUE(ballot[0].isMine());
    EXPECT_EQ(ballot[1].votes(), 9);

    w.backend.server.onceThen("POST", kWinners,
                              ScriptedResponse::json(200, R"([{"week_start":"2026-11-30"}])"));
    const std::vector<ContestWinner> page = runTask(repositoryOf(w).winners(48));
    // The test passes only the offset; the limit of 24 is added by winners().
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_limit":24,"p_offset":48})"));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].weekStart(), u"2026-11-30"_s);
}

TEST(BestInShowRepository, AnAnswerThatIsNotAListOfReadableRowsFailsTheRead) {
    // An object instead of a list, null, a row that is no object, and a row with a wrongly typed
    // count. In the third body a good row comes first, which shows that no partial list is
    // returned.
    for (const QByteArray& body :
         {QByteArray(R"({"entry_id":"e1"})"), QByteArray("null"), QByteArray(R"([{"entry_id":"e1"},"e2"])"),
          QByteArray(R"([{"votes":"many"}])")}) {
        // A new window for each body keeps one case's scripted answers and recorded requests out
        // of the next.
        test::ScriptedWindow w;
        w.backend.server.on("POST", kCurrent, ScriptedResponse::json(200, body));
        w.backend.server.on("POST", kWinners, ScriptedResponse::json(200, body));
        EXPECT_THROW((void)runTask(repositoryOf(w).current()), JsonFormatError) << body.toStdString();
        EXPECT_THROW((void)runTask(repositoryOf(w).winners(0)), JsonFormatError) << body.toStdString();
    }
}

TEST(BestInShowRepository, ActionsSendTheirBodiesAndPassRefusalsOn) {
    test::ScriptedWindow w;
    w.site.on("POST", kEnter, ScriptedResponse::json(200, R"({"ok":true})"));
    w.site.on("DELETE", kEnter, ScriptedResponse::json(200, R"({"ok":true})"));
    w.site.on("POST", kVote, ScriptedResponse::json(200, R"({"ok":true})"));
    BestInShowRepository& repository = repositoryOf(w);

    runTask(repository.enter(u"k1"_s));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"knife_id":"k1"})"));
    // enter() is given only the knife's id; the member is identified by the token on the request.
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");
    runTask(repository.withdraw());
    EXPECT_EQ(w.site.last().method, "DELETE");
    // Entry and withdrawal use the same path, so the method and the empty body are what prove this
    // was a withdrawal.
    EXPECT_TRUE(w.site.last().body.isEmpty());
    runTask(repository.vote(u"e1"_s));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"entry_id":"e1"})"));

    // Takes the place of the 200 answer scripted above for the same path.
    w.site.on("POST", kVote, ScriptedResponse::json(403, R"({"error":"own_entry"})"));
    try {
        runTask(repository.vote(u"e1"_s));
        // Reached only if vote() returns normally. Without it, a swallowed refusal would skip both
        // checks in the handler and the test would pass.
        ADD_FAILURE() << "a refusal must throw";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.error(), u"own_entry"_s);
    }
    // A success that is no object is no refusal: the screens show their own sentence for it.
    w.site.on("POST", kVote, ScriptedResponse::json(200, "[]"));
    EXPECT_THROW(runTask(repository.vote(u"e1"_s)), JsonFormatError);
}

// Kept and newly read answers hold the same data here, so the number of requests per path is what
// tells them apart.
TEST(BestInShowProviders, PagesAreKeptPerKeyAndAnotherMemberReadsAgain) {
    test::ScriptedWindow w;
    w.backend.server.on("POST", kCurrent, ScriptedResponse::json(200, R"([{"entry_id":"e1"}])"));
    w.backend.server.on("POST", kWinners, ScriptedResponse::json(200, "[]"));
    // signOut() below sends a request of its own, which needs an answer too.
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));

    EXPECT_EQ(runTask(awaited(w.container->future(contestCurrentProvider))).size(), 1u);
    (void)runTask(awaited(w.container->future(contestWinnersProvider({24, 24}))));
    // The key lists limit, then offset, so {24, 24} is the second page.
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_limit":24,"p_offset":24})"));
    (void)runTask(awaited(w.container->future(contestWinnersProvider({24, 24}))));
    (void)runTask(awaited(w.container->future(contestCurrentProvider)));
    // Each provider has been asked twice by now, but only the first time led to a request.
    EXPECT_EQ(w.backend.server.requestsTo(kCurrent).size(), 1);
    EXPECT_EQ(w.backend.server.requestsTo(kWinners).size(), 1);

    // Signing out changes the member, so what both providers kept no longer counts: the same two
    // reads go out again and each count rises from 1 to 2.
    runTask(w.backend.client->auth().signOut());
    (void)runTask(awaited(w.container->future(contestCurrentProvider)));
    (void)runTask(awaited(w.container->future(contestWinnersProvider({24, 24}))));
    EXPECT_EQ(w.backend.server.requestsTo(kCurrent).size(), 2);
    EXPECT_EQ(w.backend.server.requestsTo(kWinners).size(), 2);
}

} // namespace
} // namespace dadav
