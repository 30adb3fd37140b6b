// SPDX-License-Identifier: GPL-3.0-or-later
// Every face-off call as it leaves the app, the answers that fail it, and what the providers keep.
#include "features/fights/fights_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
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

// Runs the face-off repository and its providers against scripted servers and checks both ends of
// a call: the request body that went out and the value or exception that came back. Reads are
// answered by `w.backend.server` at the RPC paths below, writes by `w.site` under `/api/fights`. A
// test scripts the answer first, then runs the task to its end, then looks at `last()`, which has
// to happen before another request replaces it. The provider test goes through the container
// instead and counts requests to tell a kept value from a fresh read.
const QString kList = u"/rest/v1/rpc/fights_list"_s;
const QString kDetail = u"/rest/v1/rpc/fight_detail"_s;
const QString kArguments = u"/rest/v1/rpc/list_fight_arguments"_s;

// The reference is taken through the handle that `read` returns, so it is good for as long as the
// window's container holds the repository. Keep `w` in the test's own scope for as long as the
// reference is used.
FightsRepository& repositoryOf(test::ScriptedWindow& w) {
    return *w.container->read(fightsRepositoryProvider);
}

TEST(FightsRepository, ReadsSendTheirParametersAndKeepTheServersOrder) {
    test::ScriptedWindow w;
    FightsRepository& fights = repositoryOf(w);
    w.backend.server.onceThen("POST", kList, ScriptedResponse::json(200, R"([{"id":"f2"},{"id":"f1"}])"));
    // The arguments run category, sort, state, while the body names them by key, so a swap of the
    // first two would show up as `p_sort` "steel". The limit of 24 and offset of 0 come from the
    // repository, not from this call.
    const std::vector<FightSummary> list = runTask(fights.list(u"steel"_s, u"close"_s, u"archived"_s));
    EXPECT_EQ(
        w.backend.server.last().jsonBody(),
        Json::parse(
            R"({"p_sort":"close","p_category":"steel","p_limit":24,"p_offset":0,"p_state":"archived"})"));
    // An ASSERT, because the next line indexes the vector and must not run on an empty one.
    ASSERT_EQ(list.size(), 2u);
    // The script answers f2 before f1, so a repository that sorted by id would fail here.
    EXPECT_EQ(list[0].id(), u"f2"_s);

    // Two rows come back and the first one is taken: `my_side` is "a" from f1, and the f9 row has
    // no effect.
    w.backend.server.onceThen("POST", kDetail,
                              ScriptedResponse::json(200, R"([{"id":"f1","my_side":"a"},{"id":"f9"}])"));
    EXPECT_EQ(runTask(fights.detail(u"f1"_s)).mySide(), u"a"_s);
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_fight_id":"f1"})"));
    // An empty array is well-formed JSON that holds no fight, so it is expected as a StateError
    // and not as the JsonFormatError that malformed rows give.
    w.backend.server.onceThen("POST", kDetail, ScriptedResponse::json(200, "[]"));
    EXPECT_THROW((void)runTask(fights.detail(u"f1"_s)), StateError);

    w.backend.server.onceThen("POST", kArguments, ScriptedResponse::json(200, R"([{"id":"g1","score":2}])"));
    const std::vector<FightArgument> arguments = runTask(fights.arguments(u"f1"_s));
    EXPECT_EQ(w.backend.server.last().jsonBody(), Json::parse(R"({"p_fight_id":"f1"})"));
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0].score(), 2);

    // A list without ids, or no list at all, fails as a whole.
    w.backend.server.on("POST", kList, ScriptedResponse::json(200, R"([{"id":"f1"},{"votes_a":1}])"));
    EXPECT_THROW((void)runTask(fights.list(u"all"_s, u"hot"_s, u"active"_s)), JsonFormatError);
    // A bare object where an array belongs, even though the object itself looks like a good
    // argument.
    w.backend.server.on("POST", kArguments, ScriptedResponse::json(200, R"({"id":"g1"})"));
    EXPECT_THROW((void)runTask(fights.arguments(u"f1"_s)), JsonFormatError);
}

TEST(FightsRepository, WritesGoToTheirPathsWithTheirBodies) {
    test::ScriptedWindow w;
    FightsRepository& fights = repositoryOf(w);
    w.site.on("POST", u"/api/fights"_s, ScriptedResponse::json(200, R"({"id":"f7"})"));
    // The padded names " M390" and "S30V " must arrive trimmed, and each trimmed name serves as
    // both `key` and `label`. The category is repeated as the `kind` of both sides. The result is
    // the id from the answer.
    EXPECT_EQ(runTask(fights.create(u"Edge retention"_s, u"steel"_s, u" M390"_s, u"S30V "_s)), u"f7"_s);
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"category":"steel","angle":"Edge retention",
        "side_a":{"kind":"steel","key":"M390","label":"M390"},
        "side_b":{"kind":"steel","key":"S30V","label":"S30V"}})"));
    (void)runTask(fights.create(std::nullopt, u"freeform"_s, u"a"_s, u"b"_s));
    // A missing angle is sent as an explicit null. `at` throws when the key is absent, so leaving
    // the key out would fail too.
    EXPECT_TRUE(w.site.last().jsonBody().at("angle").is_null());

    // Ids enter the path as one encoded segment.
    w.site.on("POST", u"/api/fights/f 1/vote"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(fights.vote(u"f 1"_s, u"b"_s));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"side":"b"})"));
    w.site.on("POST", u"/api/fights/f7/arguments"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(fights.postArgument(u"f7"_s, u"Stays sharp."_s));
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"body":"Stays sharp."})"));
    w.site.on("POST", u"/api/fights/arguments/g1/flag"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(fights.flagArgument(u"g1"_s));
    // Flagging posts an empty JSON object, unlike the upvote below, which posts no body at all.
    EXPECT_EQ(w.site.last().jsonBody(), Json::object());

    // An answer without `upvoted` is read as false and does not throw.
    const struct {
        QByteArray answer;
        bool upvoted;
    } upvotes[] = {{R"({"upvoted":true})", true}, {R"({"upvoted":false})", false}, {R"({})", false}};
    for (const auto& u : upvotes) {
        w.site.on("POST", u"/api/fights/arguments/g1/upvote"_s, ScriptedResponse::json(200, u.answer));
        EXPECT_EQ(runTask(fights.toggleUpvote(u"g1"_s)), u.upvoted) << u.answer.toStdString();
        EXPECT_TRUE(w.site.last().body.isEmpty());
    }
    // The slash would split the id into two path segments, so it is refused as a bad argument,
    // whereas the space in "f 1" above is accepted.
    EXPECT_THROW((void)runTask(fights.vote(u"f/1"_s, u"a"_s)), ArgumentError)
        << "nothing is sent past the segment";
}

TEST(FightsRepository, RefusalsAreApiExceptionsAndACreateWithoutIdIsNot) {
    test::ScriptedWindow w;
    FightsRepository& fights = repositoryOf(w);
    w.site.on("POST", u"/api/fights/f1/arguments"_s,
              ScriptedResponse::json(
                  409, R"({"error":"vote_first","message":"Vote for a side before you argue."})"));
    // A try block and not EXPECT_THROW, because the message has to be inspected: it must be the
    // readable `message` and not the `error` code "vote_first".
    try {
        runTask(fights.postArgument(u"f1"_s, u"x"_s));
        ADD_FAILURE() << "a refusal must throw";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), u"Vote for a side before you argue."_s);
    }
    // Three successful answers that carry no usable id: the key missing, a number in place of
    // text, and an array in place of an object. The status is 200, so the failure is one of format
    // and not a refusal.
    for (const QByteArray& answer : {QByteArray("{}"), QByteArray(R"({"id":7})"), QByteArray("[]")}) {
        w.site.on("POST", u"/api/fights"_s, ScriptedResponse::json(200, answer));
        EXPECT_THROW((void)runTask(fights.create(std::nullopt, u"brand"_s, u"a"_s, u"b"_s)), JsonFormatError)
            << answer.toStdString();
    }
}

TEST(FightsProviders, EachKeyIsKeptAndAnotherMemberReadsAgain) {
    test::ScriptedWindow w;
    w.backend.server.on("POST", kList, ScriptedResponse::json(200, R"([{"id":"f1"}])"));
    // This row has no id and is still accepted, unlike a list row, where a missing id fails the
    // load.
    w.backend.server.on("POST", kDetail, ScriptedResponse::json(200, R"([{"my_side":"a"}])"));
    // Signing out posts here, so it needs a scripted answer before `signOut` runs below.
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    const FightsListKey hot{u"all"_s, u"hot"_s, u"active"_s};
    const FightsListKey archived{u"brand"_s, u"new"_s, u"archived"_s};

    (void)runTask(awaited(w.container->future(fightsListProvider(hot))));
    (void)runTask(awaited(w.container->future(fightsListProvider(archived))));
    EXPECT_EQ(w.backend.server.last().jsonBody().at("p_state"), "archived");
    (void)runTask(awaited(w.container->future(fightsListProvider(hot))));
    EXPECT_EQ(runTask(awaited(w.container->future(fightDetailProvider(u"f1"_s)))).mySide(), u"a"_s);
    // Three list reads over two keys make two requests: the second read of `hot` is served from
    // what the provider kept.
    EXPECT_EQ(w.backend.server.requestsTo(kList).size(), 2);

    runTask(w.backend.client->auth().signOut());
    (void)runTask(awaited(w.container->future(fightsListProvider(hot))));
    (void)runTask(awaited(w.container->future(fightDetailProvider(u"f1"_s))));
    // Signing out drops what was kept for the earlier member. Reading `hot` again makes 2 + 1 = 3
    // list requests, and the detail goes from 1 to 2.
    EXPECT_EQ(w.backend.server.requestsTo(kList).size(), 3);
    EXPECT_EQ(w.backend.server.requestsTo(kDetail).size(), 2);
}

} // namespace
} // namespace dadav
