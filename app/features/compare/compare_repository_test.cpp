// SPDX-License-Identifier: GPL-3.0-or-later
// The repository against a scripted backend and web API: what each call sends, and the answers and
// refusals it reads.
#include "features/compare/compare_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;

// Runs the repository against scripted servers and checks both directions: the query or body that
// was sent, and what the repository makes of the answer. Each test scripts a route, runs the
// coroutine to its end with runTask, then inspects the last request received. Scripting a route
// again changes its answer for the calls that follow, so one test can cover success and refusal in
// turn. The backend and the web API have separate servers, which shows which of them a call went
// to.
const QString kPartner = u"22222222-2222-4222-8222-222222222222"_s;

// Member order matters, because members are built in the order declared: `api` needs the address
// of `web`, and `repo` needs both `backend` and `api`.
class CompareRepositoryTest : public ::testing::Test {
protected:
    // Looks only at the most recent backend request, so it must be read before the next call.
    // Values are decoded, which lets the tests compare plain filter text.
    QString param(const QString& key) const {
        return QUrlQuery(backend.server.last().query).queryItemValue(key, QUrl::FullyDecoded);
    }

    test::ScriptedBackend backend;
    test::ScriptedHttpServer web;
    // The session callback reports the same member as the scripted backend, so both clients agree
    // on who is signed in.
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(web.url().toString(), [] {
        return ApiSession{.userId = test::kScriptedMember, .accessToken = u"access-1"_s};
    });
    CompareRepository repo{backend.client, api};
};

TEST_F(CompareRepositoryTest, LatestAsksForEitherDirectionNewestFirst) {
    // The row leaves out partner_id and expires_at, so reading a Comparison must not depend on
    // them being there.
    backend.server.on("GET", u"/rest/v1/vault_comparisons"_s,
                      ScriptedResponse::json(200, R"([{"id":"c2","status":"active","initiator_id":")" +
                                                      kPartner.toUtf8() + R"("}])"));
    const std::optional<Comparison> found = runTask(repo.latest(kPartner));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), u"c2"_s);
    // The source lists the columns with spaces after the commas; the request carries them without.
    EXPECT_EQ(param(u"select"_s), u"id,status,initiator_id,partner_id,expires_at"_s);
    // Spells out the whole group, since its nesting carries the meaning: each "and" ties one
    // initiator to one partner.
    EXPECT_EQ(param(u"or"_s), u"(and(initiator_id.eq."_s + test::kScriptedMember + u",partner_id.eq."_s +
                                  kPartner + u"),and(initiator_id.eq."_s + kPartner + u",partner_id.eq."_s +
                                  test::kScriptedMember + u"))"_s);
    EXPECT_EQ(param(u"order"_s), u"created_at.desc.nullslast"_s);
    EXPECT_EQ(param(u"limit"_s), u"1"_s);

    backend.server.on("GET", u"/rest/v1/vault_comparisons"_s, ScriptedResponse::json(200, "[]"));
    EXPECT_FALSE(runTask(repo.latest(kPartner)));

    // An id that could break out of the group is refused before anything is sent.
    backend.server.clearRequests();
    // Spliced in as it stands, this text would close the inner group and open another. The empty
    // request list then proves that the check comes before sending.
    EXPECT_THROW((void)runTask(repo.latest(u"x),and(id.neq.0"_s)), ArgumentError);
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

TEST_F(CompareRepositoryTest, LatestNeedsAMember) {
    // An empty member id stands for being signed out. The partner id is well formed, so the
    // StateError can only come from the missing member.
    test::ScriptedBackend signedOut({.member = QString()});
    CompareRepository nobody(signedOut.client, api);
    EXPECT_THROW((void)runTask(nobody.latest(kPartner)), StateError);
}

TEST_F(CompareRepositoryTest, AnswerAndEndNameTheMembersRoleAndReadTheRowBack) {
    // The repository looks only at whether the list is empty, so one row with an id is enough to
    // count as changed.
    backend.server.on("PATCH", u"/rest/v1/vault_comparisons"_s,
                      ScriptedResponse::json(200, R"([{"id":"c1"}])"));
    runTask(repo.respond(u"c1"_s, true));
    EXPECT_EQ(param(u"id"_s), u"eq.c1"_s);
    EXPECT_EQ(param(u"partner_id"_s), u"eq."_s + test::kScriptedMember);
    EXPECT_EQ(param(u"status"_s), u"eq.pending"_s);
    // Comparing the whole body also proves that no other column is written. The time is the
    // scripted clock's, with six decimals.
    EXPECT_EQ(backend.server.last().jsonBody(),
              Json::parse(R"({"status":"active","responded_at":"2026-01-01T12:00:00.000000Z"})"));
    runTask(repo.respond(u"c1"_s, false));
    EXPECT_EQ(backend.server.last().jsonBody()["status"], "declined");

    runTask(repo.end(u"c1"_s));
    EXPECT_EQ(param(u"or"_s), u"(initiator_id.eq."_s + test::kScriptedMember + u",partner_id.eq."_s +
                                  test::kScriptedMember + u")"_s);
    // With no status condition, the same call can end an active comparison or cancel a pending
    // one.
    EXPECT_FALSE(QUrlQuery(backend.server.last().query).hasQueryItem(u"status"_s));
    EXPECT_EQ(backend.server.last().jsonBody(),
              Json::parse(R"({"status":"ended","ended_at":"2026-01-01T12:00:00.000000Z"})"));

    // No row changed: not the member's to answer or end.
    backend.server.on("PATCH", u"/rest/v1/vault_comparisons"_s, ScriptedResponse::json(200, "[]"));
    EXPECT_THROW(runTask(repo.respond(u"c1"_s, true)), StateError);
    EXPECT_THROW(runTask(repo.end(u"c1"_s)), StateError);
}

TEST_F(CompareRepositoryTest, CreateAndAssessGoThroughTheWebApi) {
    web.on("POST", u"/api/compare"_s, ScriptedResponse::json(200, R"({"id":"c9","status":"pending"})"));
    // The answer's extra status field is ignored; only the id is returned.
    EXPECT_EQ(runTask(repo.create(kPartner)), u"c9"_s);
    EXPECT_EQ(web.last().jsonBody(), Json::parse(R"({"partner_id":")" + kPartner.toStdString() + R"("})"));

    web.on("POST", u"/api/compare"_s,
           ScriptedResponse::json(403, R"({"error":"not_friends","message":"Only friends."})"));
    // try and catch are used instead of EXPECT_THROW because the exception's fields are checked
    // too. FAIL is reached only when create returns normally, and an exception of another type
    // escapes the handler and fails the test.
    try {
        (void)runTask(repo.create(kPartner));
        FAIL() << "a refusal passes through";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.error(), u"not_friends"_s);
    }
    // The status is 200 but the id is a number, so the failure comes from reading the answer and
    // not from the HTTP call.
    web.on("POST", u"/api/compare"_s, ScriptedResponse::json(200, R"({"id":7})"));
    EXPECT_THROW((void)runTask(repo.create(kPartner)), JsonFormatError);

    // A null winner_id and absent scores must still parse, since a tie has no winner.
    web.on("POST", u"/api/compare/c9/assess"_s,
           ScriptedResponse::json(200, R"({"assessment":{"winner_id":null,"verdict":"Even."}})"));
    const ComparisonAssessment verdict = runTask(repo.assess(u"c9"_s));
    EXPECT_EQ(verdict.verdict(), u"Even."_s);
    // The comparison is named by the path alone, so the POST carries no body.
    EXPECT_TRUE(web.last().body.isEmpty());
    web.on("POST", u"/api/compare/c9/assess"_s, ScriptedResponse::json(200, R"({"assessment":"soon"})"));
    EXPECT_THROW((void)runTask(repo.assess(u"c9"_s)), JsonFormatError);
}

TEST_F(CompareRepositoryTest, ReadsOfTheActiveComparison) {
    // An empty list is a normal answer here: the comparison has no verdict yet.
    backend.server.on("GET", u"/rest/v1/comparison_assessments"_s, ScriptedResponse::json(200, "[]"));
    EXPECT_FALSE(runTask(repo.latestAssessment(u"c1"_s)));
    EXPECT_EQ(param(u"comparison_id"_s), u"eq.c1"_s);
    EXPECT_EQ(param(u"order"_s), u"created_at.desc.nullslast"_s);
    EXPECT_EQ(param(u"limit"_s), u"1"_s);

    // The second row has no current_value, which must not make the list fail.
    backend.server.on("GET", u"/rest/v1/shared_knives_v"_s,
                      ScriptedResponse::json(200, R"([{"user_id":"a","current_value":5},{"user_id":"b"}])"));
    const std::vector<SharedKnife> items = runTask(repo.sharedKnives(u"a"_s, u"b"_s));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].userId(), u"b"_s);
    // Both members go into one "in" filter, each id quoted, so a single request covers both sides.
    EXPECT_EQ(param(u"user_id"_s), u"in.(\"a\",\"b\")"_s);
    EXPECT_EQ(param(u"select"_s), u"id,user_id,brand,model,blade_steel,handle_material,blade_length_mm,"
                                  u"current_value,cover_image_url,is_favorite"_s);
}

TEST_F(CompareRepositoryTest, PreferencesReadOverDefaultsAndSaveTheWholeTable) {
    backend.server.on("GET", u"/rest/v1/comparison_prefs"_s, ScriptedResponse::json(200, "[]"));
    // With no stored row, the result must equal the defaults as a whole, not just for a few keys.
    EXPECT_EQ(runTask(repo.preferences(test::kScriptedMember)), defaultComparisonPrefs());
    EXPECT_EQ(param(u"user_id"_s), u"eq."_s + test::kScriptedMember);

    // The 201 has an empty body, so a save must succeed without reading a row back.
    backend.server.on("POST", u"/rest/v1/comparison_prefs"_s, ScriptedResponse::json(201, ""));
    // Covers three kinds of key: known ones set by the member, known ones left out, and one that
    // is not in the table.
    runTask(repo.savePreferences(
        test::kScriptedMember,
        {{u"show_notes"_s, true}, {u"show_brand"_s, false}, {u"show_everything"_s, true}}));
    const Json row = backend.server.last().jsonBody().at(0);
    EXPECT_EQ(param(u"on_conflict"_s), u"user_id"_s);
    // 1 + 14 + 1 = 16, so a flag added to the table changes this number.
    EXPECT_EQ(row.size(), 16u); // user_id, the fourteen flags, updated_at
    // Holds only while Json keeps insertion order; sorted keys would put the show_ flags first.
    EXPECT_EQ(row.begin().key(), "user_id");
    EXPECT_EQ(row["show_notes"], true);
    EXPECT_EQ(row["show_brand"], false);
    EXPECT_EQ(row["show_model"], true);
    EXPECT_EQ(row["show_serial_number"], false);
    EXPECT_FALSE(row.contains("show_everything"));
    EXPECT_EQ(row["updated_at"], "2026-01-01T12:00:00.000000Z");

    backend.server.clearRequests();
    // The partner's id is well formed but is not the signed-in member's, so the save is refused
    // and no request goes out.
    EXPECT_THROW(runTask(repo.savePreferences(kPartner, {})), StateError);
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

} // namespace
} // namespace dadav
